// Finds the end of a segment without knowing its description. A binary block in the hexadecimal form of the trace,
// "@2H@4142", comes out in the plain form. Input that ends too soon is E_FAIL.
#pragma once

#include <iosfwd>
#include <string>

namespace qvHBCI {

// Each takes the text of one segment, its end included, and leaves what follows.
std::string CutSegment(std::string_view& bytes);
std::string CutSegment(std::istream& input);

} // namespace qvHBCI
