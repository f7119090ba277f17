// One value to and from its form in HBCI text. A value that does not fit its format throws a qvHBCI::Error that has
// only the return code, since the caller knows where in the segment it stands.
#pragma once

#include "hbci/Format.h"
#include "hbci/Tokens.h"
#include "hbci/ValueStore.h"

#include <limits>
#include <optional>

namespace qvHBCI {

// The value in the type of the format. The empty text is no value, except in a format for texts.
Variant CoerceValue(const Variant& value, const DEFormat& format);

inline bool IsBinary(const DEFormat& format)
{
    return format.type == fnxFormatObject || format.type == fnxFormatByteVector || format.type == fnxFormatHexString ||
           format.type == fnxFormatUnicode;
}

// True when WriteValue takes the value as it stands: one of the type of the format, or a whole number for a format of
// texts, which is written as the text that coercing it would give, without a BSTR made for it on the way. Inline, as
// the writer asks for every value.
inline bool NeedsNoCoercion(const Variant& value, const DEFormat& format)
{
    const VARTYPE type = format.ValueType();
    return value.vt == type || (value.vt == VT_I4 && type == VT_BSTR && !IsBinary(format));
}

// Appends a coerced value, or one that needs no coercion: a text with its special characters escaped, or "@", a byte
// count, "@" and the bytes.
void WriteValue(std::string& output, const Variant& value, const DEFormat& format);

// Takes a value off the front of the text, which is left at the separator that follows.
Variant ReadValue(std::string_view& text, const DEFormat& format, TextView objectClass = {});

inline bool IsNumeric(const DEFormat& format)
{
    return format.type == fnxFormatNumeric || format.type == fnxFormatCountryCode;
}

// The value of digits that are known to fit a LONG, as the reader has checked them.
template <class Char>
LONG ValueOfDigits(std::basic_string_view<Char> digits)
{
    constexpr LONG kBase = 10;
    LONG value = 0;
    for (const Char digit : digits)
        value = value * kBase + (digit - Char{'0'});
    return value;
}

// Whether the digits make a number that a LONG holds.
bool FitsLong(std::string_view digits);

// Most numbers are a few digits that fit their format, up to a separator. For a number format, takes such a number off
// the front in its wire form, as ReadValue would read it; nothing, and the text untouched, for anything else, which is
// left to ReadValue, which also gives the failure. Inline, as the reader takes every number here.
inline std::optional<WireText> TakeNumberText(std::string_view& text, const DEFormat& format)
{
    // Fewer digits than the largest LONG has always fit.
    constexpr size_t kMaxSafeDigits = std::numeric_limits<LONG>::digits10;
    if (!IsNumeric(format))
        return std::nullopt;
    const size_t length = static_cast<size_t>(std::ranges::find_if_not(text, platform::IsDigit<char>) - text.begin());
    if (length == 0 || length == text.size() || !IsSeparator(text[length]) || format.CheckLength(length) != 0)
        return std::nullopt;
    const std::string_view digits = text.substr(0, length);
    if (length > kMaxSafeDigits && !FitsLong(digits))
        return std::nullopt;
    text.remove_prefix(length);
    return WireText{digits, false, true};
}

// Whether the value of a text in the format is the text as it stands. Inline, as the reader asks for every value.
inline bool IsVerbatim(const DEFormat& format)
{
    switch (format.type) {
    case fnxFormatNumeric:
    case fnxFormatCountryCode:
    case fnxFormatFloat:
    case fnxFormatValue:
    case fnxFormatDate:
    case fnxFormatYesNo:
    case fnxFormatDTAText:
    case fnxFormatObject:
    case fnxFormatByteVector:
    case fnxFormatHexString:
    case fnxFormatUnicode:
        return false;
    default:
        return true;
    }
}

// For a format whose value is the text as it stands, takes the text off the front in its wire form and checks it as
// ReadValue does. Empty bytes are no value.
WireText TakeVerbatimText(std::string_view& text, const DEFormat& format);

// From a text without escapes. A binary format has no text form, and gives no value.
Variant ValueFromText(std::string_view text, const DEFormat& format);

// What stands for an occurrence that was left out in front of others: a new object, the empty text or no value.
Variant BlankValue(const DEFormat& format, TextView objectClass);

// The text as an element of the format "dta" is written.
BString ConvertToDTACharset(TextView text);

} // namespace qvHBCI
