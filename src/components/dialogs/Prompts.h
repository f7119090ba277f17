// The requests that are answered by asking the user. Each takes the root elements of the request and of the answer, and
// tells whether the user has answered; without a terminal nobody has.
#pragma once

#include "platform/xml/Dom.h"

namespace dialogs {

// Asks for the PIN, opens the customer's security medium with it, and hands that to the library.
bool Authenticate(const xml::Node& request, const xml::Node& answer);

bool QueryTan(const xml::Node& request, const xml::Node& answer);

} // namespace dialogs
