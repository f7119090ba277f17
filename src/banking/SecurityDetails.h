// What the library knows of each kind of security medium. A customer names its kind in the field
// SecurityMediaDetailID; ids and the names of details are compared with case.
#pragma once

#include "qvcom/qvCOM.h"

inline constexpr LONG kUnknownMediaType = -1;

// Empty when there is no such kind, or it lacks the detail.
BString _GetSecurityDetail(TextView id, TextView name);

bool _DetailCanChangePin(TextView id);
bool _DetailCanChangeKey(TextView id);
bool _DetailCanUpgradeKey(TextView id);
bool _DetailCanUpdateBankKeys(TextView id);

// A value of FNXSecurityMediaTypes by the beginning of the id, or kUnknownMediaType.
LONG _MediaTypeFromName(TextView id);

// The component that serves the kind; empty when there is none.
BString GetSecurityProgIDForMediaType(TextView id);
