// The tree that says how the body of a segment is read and written. It is plain data that never changes, so threads
// share it.
#pragma once

#include "hbci/Description.h"

#include <span>

namespace qvHBCI {

// A plain element, a group (DEG) at the top level, or an inner group (GDG) of plain elements inside such a group.
struct SyntaxNode
{
    std::u16string name;
    DEFormat format;
    Limits count;
    std::u16string objectClass; // The ProgID of the object that holds the bytes of a "bin" element.
    Variant defaultValue;
    std::vector<SyntaxNode> members;
};

struct Syntax
{
    // Throws for a list that is no well-formed description.
    explicit Syntax(std::span<const ElementDescription> description);

    // The top level, without the segment head.
    std::vector<SyntaxNode> elements;
};

// Whether a segment may lack this top-level element although its description demands it.
bool IsExemptFromMinCount(TextView segmentType, const SyntaxNode& element);

} // namespace qvHBCI
