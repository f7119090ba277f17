// Base64, without line breaks.
#pragma once

#include <optional>
#include <string>

namespace platform {

std::string ToBase64(std::string_view bytes);

// White space is skipped and the padding may be missing. Any other character gives no result, or throws E_INVALIDARG.
std::optional<std::string> TryFromBase64(std::string_view text);
std::string FromBase64(std::string_view text);

} // namespace platform
