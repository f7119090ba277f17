#include "platform/automation/Number.h"

#include "platform/automation/ComError.h"

#include <array>
#include <charconv>
#include <cmath>
#include <limits>

namespace platform {
namespace {

constexpr int kCurrencyScale = 4;
constexpr int kMaxDecimalScale = 28;
// Int128 reaches about 1.7 * 10^38, so any 37-digit number fits, and so does twice a remainder in
// Scaled.
constexpr int kMaxDigits = 37;
// Far outside the range of every target type, and small enough that one more decimal step in
// TakeExponent can't overflow an int.
constexpr int kMaxExponent = 9999;
constexpr Int128 kMaxDecimal = (Int128{1} << 96) - 1;

constexpr Int128 PowerOfTen(int exponent)
{
    Int128 power = 1;
    while (exponent-- > 0)
        power *= 10;
    return power;
}

// Below this, one more digit always fits.
constexpr Int128 kDigitLimit = PowerOfTen(kMaxDigits - 1);

Int128 Magnitude(Int128 value)
{
    return value < 0 ? -value : value;
}

// The number in units of ten to the power -scale, rounded half to even.
Int128 Scaled(const Number& number, int scale)
{
    // Works on the magnitude so that both signs round alike: -2.5 gives -2 and -3.5 gives -4.
    Int128 value = Magnitude(number.digits);
    int shift = number.exponent + scale;
    // Stops at once for zero, which has no digits to shift and so never overflows, whatever its
    // exponent.
    for (; shift > 0 && value != 0; --shift) {
        if (value >= kDigitLimit)
            throw ComError(DISP_E_OVERFLOW);
        value *= 10;
    }
    // Parsed numbers stay below 10^37 and decimals below 2^96, so dividing by 10^38 or more leaves
    // less than a half. Leaving here also keeps PowerOfTen within Int128.
    if (shift < -kMaxDigits)
        return 0;
    if (shift < 0) {
        const Int128 divisor = PowerOfTen(-shift);
        // Comparing twice the rest with the divisor finds the half without fractions. For 35 with
        // shift -1 the rest is 5, twice that equals 10, and the odd 3 goes up to 4; for 25 the
        // even 2 stays.
        const Int128 twiceTheRest = value % divisor * 2;
        value /= divisor;
        if (twiceTheRest > divisor || (twiceTheRest == divisor && value % 2 == 1))
            ++value;
    }
    return number.digits < 0 ? -value : value;
}

// Removes one character if it matches. `wanted` must be in lower case, because only the text is
// converted.
bool Take(std::u16string_view& text, char16_t wanted)
{
    const bool found = !text.empty() && ToLower(text.front()) == wanted;
    text.remove_prefix(found ? 1 : 0);
    return found;
}

bool TakeMinus(std::u16string_view& text)
{
    // At most one sign is taken: in "+-5" the minus stays behind, and Parse then fails for want of
    // digits.
    return !Take(text, u'+') && Take(text, u'-');
}

std::u16string_view TakeDigits(std::u16string_view& text)
{
    const auto digits = text.substr(0, text.find_first_not_of(u"0123456789"));
    text.remove_prefix(digits.size());
    return digits;
}

int TakeExponent(std::u16string_view& text)
{
    if (!Take(text, u'e'))
        return 0;
    const bool negative = TakeMinus(text);
    const auto digits = TakeDigits(text);
    // An 'e' must be followed by digits, so "12e" is a type mismatch and not 12.
    if (digits.empty())
        throw ComError(DISP_E_TYPEMISMATCH);
    int exponent = 0;
    for (const char16_t digit : digits)
        exponent = std::min(exponent * 10 + (digit - u'0'), kMaxExponent);
    return negative ? -exponent : exponent;
}

std::string DigitsOf(Int128 magnitude)
{
    std::string digits;
    // Runs at least once, so zero gives "0" and not an empty text.
    do {
        digits += static_cast<char>('0' + static_cast<int>(magnitude % 10));
        magnitude /= 10;
    } while (magnitude != 0);
    std::ranges::reverse(digits);
    return digits;
}

} // namespace

Number Number::From(CY amount)
{
    // A CY counts ten-thousandths: 12345 stands for 1.2345.
    return {amount.int64, -kCurrencyScale};
}

Number Number::From(const DECIMAL& amount)
{
    const Int128 magnitude = Int128{amount.Hi32} << 64 | amount.Lo64;
    return {amount.sign & DECIMAL_NEG ? -magnitude : magnitude, -amount.scale};
}

Number Number::From(double value, int significantDigits)
{
    if (!std::isfinite(value))
        throw ComError(DISP_E_OVERFLOW);
    std::array<char, 32> buffer{};
    // With 15 significant digits 0.1 is printed as "0.1", which Parse turns into digits 1 and
    // exponent -1. Large values come out like "1e+20", a form that Parse also reads.
    char* end = std::to_chars(buffer.begin(), buffer.end(), value, std::chars_format::general, significantDigits).ptr;
    std::u16string text(buffer.begin(), end);
    std::ranges::replace(text, u'.', u',');
    return Parse(text);
}

Number Number::Parse(TextView text)
{
    std::u16string_view rest = Trimmed(text);
    const bool negative = TakeMinus(rest);
    const auto whole = TakeDigits(rest);
    const auto fraction = Take(rest, u',') ? TakeDigits(rest) : std::u16string_view();
    Number number{0, TakeExponent(rest)};
    // Something must stand before or after the comma, so "5," and ",5" pass and "," fails. Any
    // rest, such as a grouping dot, fails as well.
    if ((whole.empty() && fraction.empty()) || !rest.empty())
        throw ComError(DISP_E_TYPEMISMATCH);

    // Digits beyond the precision of every target type are dropped.
    for (const char16_t digit : whole) {
        // A dropped digit of the whole part still counts as a place, so the exponent rises. A
        // dropped digit of the fraction changes nothing.
        if (number.digits < kDigitLimit)
            number.digits = number.digits * 10 + (digit - u'0');
        else
            ++number.exponent;
    }
    for (const char16_t digit : fraction) {
        if (number.digits < kDigitLimit) {
            number.digits = number.digits * 10 + (digit - u'0');
            --number.exponent;
        }
    }
    return {negative ? -number.digits : number.digits, number.exponent};
}

Int128 Number::ToInteger(Int128 lowest, Int128 highest) const
{
    const Int128 value = Scaled(*this, 0);
    if (value < lowest || value > highest)
        throw ComError(DISP_E_OVERFLOW);
    return value;
}

CY Number::ToCurrency() const
{
    using Limits = std::numeric_limits<LONGLONG>;
    // Raising the exponent by four turns the amount into ten-thousandths before it is rounded:
    // 1.23455 becomes 12345.5 and then 12346.
    return {static_cast<LONGLONG>(Number{digits, exponent + kCurrencyScale}.ToInteger(Limits::min(), Limits::max()))};
}

DECIMAL Number::ToDecimal() const
{
    // Gives up decimal places until the magnitude fits 96 bits. Digits 10^29 with exponent -2 are
    // too large at scale 2 but fit as 10^28 at scale 1. Each pass rounds the original number, so
    // rounding errors don't add up.
    for (int scale = std::clamp(-exponent, 0, kMaxDecimalScale); scale >= 0; --scale) {
        const Int128 value = Scaled(*this, scale);
        if (const Int128 magnitude = Magnitude(value); magnitude <= kMaxDecimal) {
            return {.wReserved = 0,
                    .scale = static_cast<BYTE>(scale),
                    .sign = value < 0 ? DECIMAL_NEG : BYTE{0},
                    .Hi32 = static_cast<ULONG>(magnitude >> 64),
                    .Lo64 = static_cast<ULONGLONG>(magnitude)};
        }
    }
    throw ComError(DISP_E_OVERFLOW);
}

double Number::ToDouble() const
{
    const std::string text = DigitsOf(Magnitude(digits)) + 'e' + std::to_string(exponent);
    double value = 0;
    // With an exponent of zero or less the digits can't exceed a double, so a failure means a
    // value too small, and `value` stays 0.
    if (std::from_chars(text.data(), text.data() + text.size(), value).ec != std::errc() && exponent > 0)
        throw ComError(DISP_E_OVERFLOW);
    return digits < 0 ? -value : value;
}

std::u16string Number::ToText() const
{
    if (digits == 0)
        return u"0";
    std::string text = DigitsOf(Magnitude(digits));
    if (exponent >= 0) {
        text.append(static_cast<size_t>(exponent), '0');
    } else {
        const auto places = static_cast<size_t>(-exponent);
        // Makes sure a digit stands before the comma: 5 with exponent -3 becomes "0005" and then
        // "0,005".
        if (text.size() <= places)
            text.insert(0, places + 1 - text.size(), '0');
        text.insert(text.size() - places, 1, ',');
        // The comma is already in place and stops the trimming, so the zeros of the whole part
        // survive: "10,0" becomes "10," and then "10".
        text.erase(text.find_last_not_of('0') + 1);
        if (text.ends_with(','))
            text.pop_back();
    }
    return (digits < 0 ? u"-" : u"") + std::u16string(text.begin(), text.end());
}

} // namespace platform
