// Exact decimal numbers, the common ground of every numeric conversion, so that an amount never passes through a
// double. Texts have the German form: a decimal comma and no digit grouping.
#pragma once

#include "platform/automation/Text.h"

namespace platform {

__extension__ using Int128 = __int128;

// The value is `digits` times ten to the power `exponent`. Failures throw DISP_E_TYPEMISMATCH or DISP_E_OVERFLOW.
struct Number
{
    Int128 digits = 0;
    int exponent = 0;

    static Number From(CY amount);
    static Number From(const DECIMAL& amount);
    // Keeps only the digits that the type can be trusted with, so that 0.1 is one tenth.
    static Number From(double value, int significantDigits);
    static Number Parse(TextView text);

    // Rounded half to even.
    Int128 ToInteger(Int128 lowest, Int128 highest) const;
    CY ToCurrency() const;
    DECIMAL ToDecimal() const;
    double ToDouble() const;
    // Without trailing zeros, and without a comma for a whole number.
    std::u16string ToText() const;
};

} // namespace platform
