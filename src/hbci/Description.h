// The description of a segment as a flat list of elements, in which a group is followed by its members. Its text form
// gives each as "name|default|format|count" and a delimiter.
#pragma once

#include "hbci/Format.h"

#include <vector>

namespace qvHBCI {

// Every list begins with the segment head: a group and its four members.
inline constexpr size_t kHeadElementCount = 5;

struct ElementDescription
{
    std::u16string name;
    DEFormat format;
    Limits count;
    std::u16string delimiter;
    std::u16string objectClass;
    std::u16string defaultValue;
};

// The elements of the segment head, then those of the text. Throws for a malformed text.
std::vector<ElementDescription> ParseDescription(std::u16string_view text);

} // namespace qvHBCI
