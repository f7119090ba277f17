// The texts for the user. The library has none of its own: it knows keys such as "FNXErrSyntax", and the host's string
// table knows the rest.
#pragma once

#include "qvcom/qvCOM.h"

// Never fails. It may call the host, so hold no lock.
BString LoadMessageText(std::string_view key);
