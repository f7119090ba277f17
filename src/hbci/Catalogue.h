// The syntax catalogue: which segment version an HBCI version uses, and what a segment of a type and version holds. A
// description that a host has added hides one in the registry, which hides the built-in one. Any thread may ask.
#pragma once

#include "hbci/Syntax.h"

#include <optional>

namespace qvHBCI {

// A longer type is E_INVALIDARG in the lookups.
inline constexpr size_t kMaxSegmentTypeLength = 6;

// `hbciVersion` is 200, 201, 210, 220 or 300.
std::optional<LONG> FindSegmentVersion(TextView type, LONG hbciVersion);

// Null when the segment is not described. A built-in description is parsed only once.
std::shared_ptr<const Syntax> FindSyntax(TextView type, LONG version);

// The same as an object for hosts. An added description is the very object that was added; any other is a new one.
IPtr<IFNXSyntaxSegment> FindSyntaxSegment(TextView type, LONG version);

// The added descriptions, known by their type without case and their version.
void AddSyntaxSegment(const IPtr<IFNXSyntaxSegment>& segment);
bool RemoveSyntaxSegment(TextView type, LONG version);
void ClearSyntaxSegments();

} // namespace qvHBCI
