// Where the reader or the writer of a segment stands in its description, for the names of values and for errors.
#pragma once

#include "hbci/Error.h"
#include "hbci/Syntax.h"

namespace qvHBCI {

struct Occurrence
{
    const SyntaxNode* node = nullptr;
    LONG number = 1;

    // The element's name followed by the number; empty without an element.
    std::u16string Name() const;
    // The same in a buffer that can be used again.
    TextView Name(std::u16string& buffer) const;
};

// The error with the names of the element and, inside a group, of the member.
Error ErrorAt(LONG hbciCode, Detail detail, Position position, Occurrence element, Occurrence member = {});

// The same for the failure of a value, whose detail follows from its return code.
Error ValueErrorAt(const Error& failure, Position position, Occurrence element, Occurrence member);

} // namespace qvHBCI
