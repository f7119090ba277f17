// The formats of data elements, and the notation in which descriptions give them: "an(..35)", "dat", "DEG(4)".
#pragma once

#include "hbci/Error.h"
#include "qvcom/qvCOM.h"

#include <utility>

namespace qvHBCI {

// As a maximum length or count, this means that there is none.
inline constexpr LONG kUnbounded = 0x200000;

struct Limits
{
    LONG min = 0;
    LONG max = 0;

    // Reads "n", "..n", "m..n", "m..", "..", "M", "K" or "O" off the front of the text. Anything else is 0..0.
    static Limits Take(std::u16string_view& notation);
};

struct DEFormat
{
    FNXFormatType type = fnxFormatUnknown;
    // In characters, or in bytes for a binary format. For a group, the number of its direct members.
    Limits length;

    static DEFormat Parse(std::u16string_view notation);

    bool IsGroup() const { return type == fnxFormatDEG || type == fnxFormatGDG; }
    // The type of the values that are read. Throws for a format that does not exist.
    VARTYPE ValueType() const;
    // The HBCI return code for a value of this length; 0 when it fits. Inline, as the reader checks every value.
    LONG CheckLength(size_t actual) const
    {
        if (std::cmp_less(actual, length.min))
            return actual == 0 ? kEmptyContent : kTooShort;
        return length.max != kUnbounded && std::cmp_greater(actual, length.max) ? kTooLong : 0;
    }
};

// What hosts are shown for a format: "alphanumeric", "yes/no", or else "unknown".
TextView FormatDisplayName(FNXFormatType type);

} // namespace qvHBCI
