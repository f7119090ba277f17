// Bytes as hexadecimal text, which is how keys, digests and parameter data travel in a BSTR.
#pragma once

#include "qvcom/qvCOM.h"

// Two upper-case digits for each byte.
BString QVBinToHex(std::string_view bytes);
// The same for the low byte of each character.
BString WideToHex(TextView text);

// Exactly `length` bytes. Leading "00" pairs do not count; a shorter value gets zeros in front, and a longer one loses
// its end. An odd last character is ignored, and a character that is no digit counts as 0.
std::string QVHexToBin(TextView text, size_t length);

// One byte for each pair.
inline std::string QVHexToBin(TextView text)
{
    return QVHexToBin(text, text.size() / 2);
}
