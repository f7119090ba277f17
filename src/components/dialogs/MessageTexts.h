// The text of every message key of the library.
#pragma once

#include "platform/xml/Dom.h"

namespace dialogs {

// Adds the element StringTable, with one child for each key, in the user's language.
void AppendStringTable(const xml::Node& answer);

} // namespace dialogs
