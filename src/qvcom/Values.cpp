/*
 * Converts amounts and dates between their automation types and text, and throws where a value
 * cannot be represented. Amounts go through Number, which holds digits and a power of ten, and
 * leave with a comma. Date parsing walks text and pattern in step: DateFields picks the SYSTEMTIME
 * field for each letter, digits accumulate there, and FromSystemTime converts the result.
 */
#include "qvcom/Values.h"

#include "platform/automation/Dates.h"
#include "platform/automation/Number.h"
#include "qvcom/Variant.h"

#include <stdexcept>

using platform::Number;

namespace qvCOM {
namespace {

// Any 28 digits fit the 96-bit integer of a DECIMAL; 29 digits may not.
constexpr size_t kMaxDecimalDigits = 28;

BString WithComma(const Number& number)
{
    const std::u16string text = number.ToText();
    return text.find(u',') == std::u16string::npos ? text + u',' : text;
}

// True for empty text, which is why Parse accepts a missing whole part or fraction.
bool IsDigits(std::u16string_view text)
{
    return std::ranges::all_of(text, platform::IsDigit<char16_t>);
}

// Finds the field that each letter of a pattern stands for. M is the month or the minute by what came before it.
class DateFields
{
public:
    explicit DateFields(SYSTEMTIME& time) : m_time(time), m_fieldOfM(&m_ignored) {}

    // Y and D make a following M the month, H and S make it the minute. In "YYYY-MM-DD HH:MM" the
    // first MM is thus the month and the second the minute. An M before any of them goes to
    // `m_ignored`. Null means that the character is a separator.
    WORD* Next(char letter)
    {
        switch (platform::ToUpper(letter)) {
        case 'Y':
            return Choose(m_time.wYear, m_time.wMonth);
        case 'D':
            return Choose(m_time.wDay, m_time.wMonth);
        case 'H':
            return Choose(m_time.wHour, m_time.wMinute);
        case 'S':
            return Choose(m_time.wSecond, m_time.wMinute);
        case 'M':
            return m_fieldOfM;
        default:
            return nullptr;
        }
    }

private:
    WORD* Choose(WORD& field, WORD& fieldOfM)
    {
        m_fieldOfM = &fieldOfM;
        return &field;
    }

    SYSTEMTIME& m_time;
    WORD m_ignored = 0;
    WORD* m_fieldOfM;
};

Date FromSystemTime(const SYSTEMTIME& time)
{
    DATE date = 0;
    if (!SystemTimeToVariantTime(&time, &date))
        throw Exception(E_INVALIDARG);
    return Date(date);
}

} // namespace

BString Currency::ToString() const
{
    return WithComma(Number::From(m_value));
}

Currency Currency::operator+(Currency other) const
{
    CY sum{};
    // Adds the raw units: 1,5 + 2,25 is 15000 + 22500 = 37500, or 3,75. The builtin reports an
    // overflow, where a plain signed addition would be undefined.
    if (__builtin_add_overflow(m_value.int64, other.m_value.int64, &sum.int64))
        throw std::overflow_error("overflow while adding two qvCOM::Currency values");
    return sum;
}

Decimal::Decimal(const VARIANT& value) : m_value(Variant::Converted(value, VT_DECIMAL).decVal) {}

Decimal Decimal::Parse(TextView text)
{
    std::u16string_view fraction = text;
    std::u16string_view whole = platform::TakeUntil(fraction, u',');
    if (!IsDigits(whole) || !IsDigits(fraction))
        throw Exception(DISP_E_TYPEMISMATCH);
    // Outer zeros go first, so that they do not count against the limit. If there are only zeros,
    // both searches give npos, and each part becomes empty.
    whole.remove_prefix(std::min(whole.find_first_not_of(u'0'), whole.size()));
    fraction = fraction.substr(0, fraction.find_last_not_of(u'0') + 1);
    if (whole.size() + fraction.size() > kMaxDecimalDigits)
        throw Exception(DISP_E_TYPEMISMATCH);

    // "0012,50" has become "12" and "5" here, which gives the digits 125 and the exponent -1.
    Number number{0, -static_cast<int>(fraction.size())};
    for (const std::u16string_view digits : {whole, fraction}) {
        for (const char16_t digit : digits)
            number.digits = number.digits * 10 + (digit - u'0');
    }
    return number.ToDecimal();
}

BString Decimal::ToString() const
{
    return WithComma(Number::From(m_value));
}

Date Date::Now()
{
    return FromSystemTime(platform::LocalTime());
}

Date Date::Parse(TextView text, std::string_view pattern)
{
    // Without this check, empty text under a pattern of time letters would pass as midnight.
    if (text.empty())
        throw Exception(E_INVALIDARG);
    SYSTEMTIME time{};
    // A pattern without a day or year starts from day zero of the DATE type, 30 December 1899, at
    // midnight. The zeroed structure has no valid month or day to convert.
    if (pattern.find_first_of("YyDd") == std::string_view::npos)
        VariantTimeToSystemTime(0, &time);

    DateFields fields(time);
    // Stops at the shorter of the two, so surplus text is ignored. Under "YYYY", "2024" grows as
    // 2, 20, 202, 2024. Text under a separator is not compared with it.
    for (size_t i = 0; i < std::min(text.size(), pattern.size()); ++i) {
        if (WORD* field = fields.Next(pattern[i])) {
            if (!platform::IsDigit(text[i]))
                throw Exception(E_INVALIDARG);
            *field = static_cast<WORD>(*field * 10 + (text[i] - u'0'));
        }
    }
    return FromSystemTime(time);
}

SYSTEMTIME Date::GetSystemTime() const
{
    SYSTEMTIME time{};
    if (!VariantTimeToSystemTime(m_value, &time))
        throw Exception(E_INVALIDARG);
    return time;
}

BString Date::Format(TextView pattern) const
{
    if (!platform::IsValidDate(m_value))
        throw Exception(E_INVALIDARG);
    return platform::FormatDate(m_value, pattern);
}

} // namespace qvCOM
