// Conversions between UTF-16 and 8-bit text. None of them fails: what cannot be converted becomes U+FFFD or "?".
#pragma once

#include "platform/automation/Text.h"

namespace platform {

// The ANSI code page is Windows-1252.
std::u16string FromAnsi(std::string_view text);
std::string ToAnsi(TextView text);

std::u16string FromUtf8(std::string_view text);
std::string ToUtf8(TextView text);

// One character per byte and back, without a code page: how bytes travel in a text.
std::u16string WidenBytes(std::string_view bytes);
std::string LowBytes(TextView text);

} // namespace platform
