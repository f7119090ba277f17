// The catalogue that the build has embedded in the library: a text of "[section]" and "key=value" lines, which is
// indexed when it is first needed.
#pragma once

#include "hbci/ParsedDescriptions.h"

#include <optional>

namespace qvHBCI {

// The lookups are exact. `key` is the type, a colon and the version: "HKSAL:5".
std::optional<LONG> BuiltInSegmentVersion(TextView type, LONG hbciVersion);
std::optional<std::u16string> BuiltInDescription(TextView key);
std::u16string BuiltInTitle(TextView type);

// Parsed when first asked for, and then shared. Null when there is no such description.
std::shared_ptr<const DescriptionElements> BuiltInElements(TextView key);
std::shared_ptr<const Syntax> BuiltInSyntax(TextView key);

} // namespace qvHBCI
