// GUIDs in their registry form: upper-case hexadecimal digits in braces.
#pragma once

#include "platform/automation/Text.h"

#include <optional>

namespace platform {

std::u16string FormatGuid(const GUID& guid);
std::optional<GUID> ParseGuid(TextView text);

// A random GUID.
GUID NewGuid();

} // namespace platform
