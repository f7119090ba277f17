#include "hbci/Format.h"

#include "hbci/Error.h"

#include <array>
#include <limits>
#include <optional>

namespace qvHBCI {
namespace {

struct FormatRow
{
    std::u16string_view name;
    FNXFormatType type;
    VARTYPE valueType;
    Limits length;
    std::u16string_view displayName;
};

// The notation has to give the length.
constexpr Limits kGiven = {0, 0};

constexpr FormatRow kFormats[] = {
    {u"an", fnxFormatAlphanumeric, VT_BSTR, kGiven, u"alphanumeric"},
    {u"txt", fnxFormatText, VT_BSTR, kGiven, u"text"},
    {u"dta", fnxFormatDTAText, VT_BSTR, kGiven, u"DTAText"},
    {u"num", fnxFormatNumeric, VT_I4, kGiven, u"numeric"},
    {u"dig", fnxFormatDigits, VT_BSTR, kGiven, u"digits"},
    {u"float", fnxFormatFloat, VT_DECIMAL, kGiven, u"float"},
    {u"bin", fnxFormatObject, VT_DISPATCH, kGiven, u"object"},
    {u"vec", fnxFormatByteVector, qvCOM::kByteArrayType, kGiven, u"byte vector"},
    {u"hex", fnxFormatHexString, VT_BSTR, kGiven, u"hex string"},
    {u"yn", fnxFormatYesNo, VT_BOOL, {1, 1}, u"yes/no"},
    {u"jn", fnxFormatYesNo, VT_BOOL, {1, 1}, u"yes/no"},
    {u"dat", fnxFormatDate, VT_DATE, {8, 8}, u"date"},
    {u"vdat", fnxFormatVirtualDate, VT_BSTR, {8, 8}, u"virtual date"},
    {u"tim", fnxFormatTime, VT_BSTR, {6, 6}, u"time"},
    {u"id", fnxFormatID, VT_BSTR, {1, 30}, u"Id"},
    {u"ctr", fnxFormatCountryCode, VT_I4, {3, 3}, u"country code"},
    {u"cur", fnxFormatCurrency, VT_BSTR, {3, 3}, u"currency"},
    {u"val", fnxFormatValue, VT_DECIMAL, {1, 15}, u"value"},
    {u"wrt", fnxFormatValue, VT_DECIMAL, {1, 15}, u"value"},
    {u"DEG", fnxFormatDEG, VT_EMPTY, kGiven, u"DEG"},
    {u"GDG", fnxFormatGDG, VT_EMPTY, kGiven, u"GDG"},
    {u"uc", fnxFormatUnicode, VT_BSTR, kGiven, u"unicode"},
    {u"rawtxt", fnxFormatRawText, VT_BSTR, kGiven, u"raw text"},
};

// The first row of each type, by its number: the writer asks for the value type of every value that it writes.
constexpr auto kRowsByType = [] {
    std::array<const FormatRow*, fnxFormatRawText + 1> rows{};
    for (const FormatRow& row : kFormats) {
        if (const auto number = static_cast<size_t>(row.type); !rows[number])
            rows[number] = &row;
    }
    return rows;
}();

const FormatRow* RowOf(FNXFormatType type)
{
    const auto number = static_cast<size_t>(type);
    return number < kRowsByType.size() ? kRowsByType[number] : nullptr;
}

bool IsSet(Limits limits)
{
    return limits.min != 0 || limits.max != 0;
}

bool TakePrefix(std::u16string_view& text, std::u16string_view prefix)
{
    const bool isThere = text.starts_with(prefix);
    if (isThere)
        text.remove_prefix(prefix.size());
    return isThere;
}

std::optional<LONG> TakeNumber(std::u16string_view& text)
{
    if (text.empty() || !platform::IsDigit(text.front()))
        return std::nullopt;
    LONGLONG number = 0;
    for (; !text.empty() && platform::IsDigit(text.front()); text.remove_prefix(1)) {
        number = number * 10 + (text.front() - u'0');
        if (number > std::numeric_limits<LONG>::max())
            ThrowMalformedDescription();
    }
    return static_cast<LONG>(number);
}

} // namespace

Limits Limits::Take(std::u16string_view& notation)
{
    if (TakePrefix(notation, u"M"))
        return {1, 1};
    if (TakePrefix(notation, u"K") || TakePrefix(notation, u"O"))
        return {0, 1};
    const LONG min = TakeNumber(notation).value_or(0);
    if (TakePrefix(notation, u".."))
        return {min, TakeNumber(notation).value_or(kUnbounded)};
    if (notation.starts_with(u'.'))
        ThrowMalformedDescription();
    return {min, min};
}

DEFormat DEFormat::Parse(std::u16string_view notation)
{
    const bool hasLength = notation.find(u'(') != std::u16string_view::npos;
    const auto* row = std::ranges::find(kFormats, platform::TakeUntil(notation, u'('), &FormatRow::name);
    const Limits given = Limits::Take(notation);
    if (row == std::end(kFormats) || (hasLength && notation != u")") || IsSet(given) == IsSet(row->length))
        ThrowMalformedDescription();
    return {row->type, IsSet(given) ? given : row->length};
}

VARTYPE DEFormat::ValueType() const
{
    const FormatRow* row = RowOf(type);
    if (!row)
        ThrowMalformedDescription();
    return row->valueType;
}

TextView FormatDisplayName(FNXFormatType type)
{
    const FormatRow* row = RowOf(type);
    return row ? row->displayName : u"unknown";
}

} // namespace qvHBCI
