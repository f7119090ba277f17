// The encoding in which PIN/TAN servers exchange messages.
#pragma once

#include <optional>
#include <string>

namespace transport {

std::string ToBase64(std::string_view bytes);

// White space is skipped and the padding may be missing. Any other character gives no result.
std::optional<std::string> FromBase64(std::string_view text);

} // namespace transport
