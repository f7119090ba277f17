// The texts of a pain document: names, identifiers, amounts, dates and truth values.
#pragma once

#include "qvcom/qvCOM.h"

// Every character outside the SEPA character set becomes a blank.
std::u16string FilterSepaCharacters(TextView text);

// 34 random characters.
std::u16string NewMessageId();

// Checks the length and the check digits. Case does not count, and blanks are not allowed.
bool IsIBANValid(TextView iban);

// With a decimal point and at least two decimals.
std::u16string FormatSepaAmount(qvCOM::Currency amount);
// The empty text is zero, and nothing is rounded. Throws DISP_E_TYPEMISMATCH or DISP_E_OVERFLOW.
qvCOM::Currency ParseSepaAmount(TextView text);

// These throw E_INVALIDARG.
BString FormatSepaDate(DATE date);
qvCOM::Date ParseSepaDate(TextView text);

constexpr TextView FormatSepaFlag(VARIANT_BOOL flag)
{
    return flag == VARIANT_TRUE ? u"true" : u"false";
}

constexpr bool ParseSepaFlag(TextView text)
{
    return text == u"true";
}
