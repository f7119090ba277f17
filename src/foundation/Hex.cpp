/*
 * Converts between bytes and hexadecimal text, with one template writing the digits for both
 * narrow and wide input.
 */
#include "foundation/Hex.h"

namespace {

constexpr unsigned kRadix = 16;

template <class Char>
BString HexOfLowBytes(std::basic_string_view<Char> text)
{
    constexpr std::u16string_view kDigits = u"0123456789ABCDEF";
    BString hex = BString::Attach(BString::Allocate(2 * text.size()));
    char16_t* digit = hex.Get();
    for (const Char c : text) {
        // Drops the high byte of a wide character and keeps a signed char from giving a negative
        // index.
        const auto byte = static_cast<BYTE>(c);
        *digit++ = kDigits[byte / kRadix];
        *digit++ = kDigits[byte % kRadix];
    }
    return hex;
}

unsigned DigitValue(char16_t c)
{
    return qvCOM::HexDigitValueA(static_cast<char>(c));
}

} // namespace

BString QVBinToHex(std::string_view bytes)
{
    return HexOfLowBytes(bytes);
}

BString WideToHex(TextView text)
{
    return HexOfLowBytes<char16_t>(text);
}

std::string QVHexToBin(TextView text, size_t length)
{
    while (text.starts_with(u"00"))
        text.remove_prefix(2);
    std::string bytes(length, '\0');
    // Right-aligns the value: "0001AB" with length 4 shrinks to "01AB", starts at index 2 and
    // gives 00 00 01 AB.
    for (size_t i = length - std::min(text.size() / 2, length); i < length; ++i) {
        bytes[i] = static_cast<char>(DigitValue(text[0]) * kRadix + DigitValue(text[1]));
        text.remove_prefix(2);
    }
    return bytes;
}
