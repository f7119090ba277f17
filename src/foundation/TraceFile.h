// The file behind the trace log. It is never truncated, and whenever it is empty it gets the list of the product's
// modules first.
#pragma once

#include <string_view>

// Appends the bytes in one piece. They are lost when the file cannot be written, and when they come from the request
// that fetches the module list.
void WriteTrace(std::string_view bytes) noexcept;
