// Small functions that many rooms share.
#pragma once

#include "qvcom/qvCOM.h"

#include <iosfwd>

// The file name of the host program without folder and extension, mapped to ASCII.
BString ExeBaseName();
// Replaces each character by a printable ASCII character that is like it.
std::u16string MapToAscii(TextView text);

// The customer's field; when that is empty, the medium's parameter. Either object may be null.
BString GetCustomerOrSecurityParameter(const IPtr<IFNXCustomer>& customer, const IPtr<IFNXSecurity>& security,
                                       TextView name);

// The user's current or temporary key of the type "S", "D" or "V" that has this version; else fnxInvalidKeyID.
FNXKeyIDs SelectUserKeyID(const IPtr<IFNXSecurity>& security, TextView keyType, LONG keyVersion);

// Takes blanks, tabs and line breaks off the stream; true when that has reached its end.
bool SkipWhitespace(std::istream& input);

// The number of replacements; what was inserted is not searched again. -1 for a search text that is empty or equal to
// its replacement.
LONG ReplaceAll(std::u16string& text, TextView search, TextView replacement);

// Reads white space, one sign and the digits that follow; 0 without any. A number too large gives the nearest LONG.
LONG ParseLong(TextView text);
