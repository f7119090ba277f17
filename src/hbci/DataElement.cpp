#include "hbci/DataElement.h"

#include "foundation/Hex.h"
#include "frame/PersistentObject.h"
#include "hbci/Error.h"
#include "hbci/Tokens.h"
#include "platform/system/CodePage.h"

#include <array>
#include <charconv>
#include <climits>
#include <stdexcept>

namespace qvHBCI {
namespace {

constexpr size_t kDateLength = 8;
constexpr size_t kCountryCodeLength = 3;
constexpr WORD kFirstRealYear = 1000;
constexpr WORD kMonthsInYear = 12;
constexpr WORD kMaxDaysInMonth = 31;
constexpr char16_t kLastWireCharacter = u'\u00FF';

// The DTA character set keeps the umlauts where ASCII has brackets. The letters are in Latin-1.
constexpr std::string_view kDtaCodes = "[\\]~[\\]";
constexpr std::string_view kDtaUmlauts = "\xC4\xD6\xDC\xDF\xE4\xF6\xFC";
constexpr std::string_view kDtaPunctuation = " .,&-+*%/$";

[[noreturn]] void ThrowLengthFailure(LONG code)
{
    throw Error(code);
}

// Inline, with the throw apart, as every value is checked.
void RequireLength(size_t length, const DEFormat& format)
{
    if (const LONG code = format.CheckLength(length)) [[unlikely]]
        ThrowLengthFailure(code);
}

void RequireValid(bool isValid)
{
    if (!isValid)
        throw Error(kInvalidSyntax);
}

char Translated(char c, std::string_view from, std::string_view to)
{
    const size_t place = from.find(c);
    return place != std::string_view::npos ? to[place] : c;
}

char ToDtaCharset(char c)
{
    c = platform::ToUpper(c);
    if ((c >= 'A' && c <= 'Z') || platform::IsDigit(c) || kDtaPunctuation.find(c) != std::string_view::npos)
        return c;
    const char code = Translated(c, kDtaUmlauts, kDtaCodes);
    return code != c ? code : '.';
}

Variant AsObjectValue(const IPtr<IUnknown>& object)
{
    const auto dispatch = TryQuery<IDispatch>(object);
    return dispatch ? Variant(dispatch) : Variant(object);
}

// A text of a few digits has the number that its conversion would give. Most numbers that are put as texts are such.
std::optional<LONG> NumberOfDigits(TextView text)
{
    // Fewer digits than the largest LONG has always fit.
    constexpr size_t kMaxSafeDigits = std::numeric_limits<LONG>::digits10;
    if (text.empty() || text.size() > kMaxSafeDigits || !std::ranges::all_of(text, platform::IsDigit<char16_t>))
        return std::nullopt;
    return ValueOfDigits<char16_t>(text);
}

bool IsCompactDate(TextView text)
{
    return text.size() == kDateLength && std::ranges::all_of(text, platform::IsDigit<char16_t>);
}

// A character is one byte on the wire. Its low byte alone would be another character, or a separator.
bool IsWritable(std::u16string_view text)
{
    return std::ranges::all_of(text, [](char16_t c) { return c <= kLastWireCharacter; });
}

// The part of a text that is written, each character of which goes as one byte.
std::u16string_view WrittenPart(std::u16string_view text, FNXFormatType type)
{
    if (type != fnxFormatRawText) {
        constexpr char16_t kPadding[] = {u' ', u'\0'};
        text = text.substr(0, text.find_last_not_of(kPadding, TextView::npos, std::size(kPadding)) + 1);
        text.remove_prefix(std::min(text.find_first_not_of(u' '), text.size()));
    }
    return text;
}

// The bytes that are escaped on the wire, as a table: the writer looks at every byte of a text.
constexpr std::array<bool, UCHAR_MAX + 1> kIsSpecial = [] {
    std::array<bool, UCHAR_MAX + 1> special{};
    for (int byte = 0; byte <= UCHAR_MAX; ++byte)
        special[static_cast<size_t>(byte)] = IsHbciSpecialChar(static_cast<char>(byte));
    return special;
}();

// Writes the characters over the bytes that follow, one byte each, in one pass that also checks them. False when a
// character does not fit the wire; `hasSpecial` tells whether a byte needs an escape.
template <class Narrow>
bool Narrowed(std::u16string_view text, char* bytes, Narrow narrow, bool& hasSpecial)
{
    char16_t widest = 0;
    bool special = false;
    for (const char16_t c : text) {
        widest |= c;
        const char byte = narrow(c);
        special |= kIsSpecial[static_cast<BYTE>(byte)];
        *bytes++ = byte;
    }
    hasSpecial = special;
    return widest <= kLastWireCharacter;
}

// Appends the text with its special characters escaped. Few texts hold one, so they are first written as they stand.
void AppendText(std::string& output, std::u16string_view text, FNXFormatType type)
{
    const size_t start = output.size();
    output.resize(start + text.size());
    char* bytes = output.data() + start;
    bool hasSpecial = false;
    const auto asByte = [](char16_t c) { return static_cast<char>(c); };
    const auto asDtaByte = [](char16_t c) { return ToDtaCharset(static_cast<char>(c)); };
    const bool isWritable = type == fnxFormatDTAText ? Narrowed(text, bytes, asDtaByte, hasSpecial)
                                                     : Narrowed(text, bytes, asByte, hasSpecial);
    if (!isWritable) {
        output.resize(start);
        throw Error(kInvalidSyntax);
    }
    if (!hasSpecial)
        return;
    const std::string written = output.substr(start);
    output.resize(start);
    for (const char byte : written) {
        if (kIsSpecial[static_cast<BYTE>(byte)])
            output += kEscape;
        output += byte;
    }
}

void AppendTextOfDate(std::string& output, DATE date)
{
    SYSTEMTIME time{};
    if (!VariantTimeToSystemTime(date, &time))
        throw std::runtime_error("DateDE: Cannot convert to SystemTime!");
    platform::AppendZeroPadded(output, time.wYear, 4);
    platform::AppendZeroPadded(output, time.wMonth, 2);
    platform::AppendZeroPadded(output, time.wDay, 2);
}

// HBCI numbers have no sign, so no reader would take one.
std::string Unsigned(std::string number)
{
    RequireValid(!number.starts_with('-'));
    return number;
}

// Numbers, dates and flags are written straight into the output, which saves a text for each of them.
void AppendTextOf(std::string& output, const Variant& value, FNXFormatType type)
{
    switch (value.vt) {
    case VT_I4:
        // A number in a format for texts stands as its conversion to text would give it, with any sign.
        if (type != fnxFormatNumeric && type != fnxFormatCountryCode) {
            const fmt::format_int digits(value.lVal);
            output.append(digits.data(), digits.size());
            return;
        }
        RequireValid(value.lVal >= 0);
        platform::AppendZeroPadded(output, static_cast<unsigned>(value.lVal),
                                   type == fnxFormatCountryCode ? kCountryCodeLength : 1);
        return;
    case VT_DECIMAL:
        output += Unsigned(qvCOM::Decimal(value.decVal).ToString().CopyToChars());
        return;
    case VT_DATE:
        AppendTextOfDate(output, value.date);
        return;
    case VT_BOOL:
        output += value.boolVal != VARIANT_FALSE ? 'J' : 'N';
        return;
    default:
        throw qvCOM::Exception(DISP_E_TYPEMISMATCH);
    }
}

std::string LittleEndianBytes(TextView text)
{
    std::string bytes;
    for (const char16_t unit : text)
        bytes += {static_cast<char>(unit), static_cast<char>(unit >> CHAR_BIT)};
    return bytes;
}

std::u16string FromLittleEndianBytes(std::string_view bytes)
{
    if (bytes.size() % 2 != 0)
        throw Error(kInvalidContent);
    std::u16string text;
    for (size_t i = 0; i < bytes.size(); i += 2)
        text += static_cast<char16_t>(static_cast<BYTE>(bytes[i]) | static_cast<BYTE>(bytes[i + 1]) << CHAR_BIT);
    return text;
}

std::string BytesOf(const Variant& value, FNXFormatType type)
{
    switch (type) {
    case fnxFormatObject:
        return frame::SaveObjectToBytes(value.punkVal, false);
    case fnxFormatByteVector:
        return std::string(value.ToByteArray().Bytes());
    case fnxFormatHexString:
        return QVHexToBin(value.bstrVal);
    default:
        return LittleEndianBytes(value.bstrVal);
    }
}

// Digits only, in one pass: from_chars stops at the first byte that is no digit, and a leading digit rules out a sign.
LONG ParseNumber(std::string_view text)
{
    LONG number = 0;
    RequireValid(!text.empty() && platform::IsDigit(text.front()) &&
                 std::from_chars(text.begin(), text.end(), number) == std::from_chars_result{text.end(), std::errc()});
    return number;
}

qvCOM::Date ParseDate(std::string_view text)
{
    RequireValid(text.size() == kDateLength);
    SYSTEMTIME time{};
    time.wYear = static_cast<WORD>(ParseNumber(text.substr(0, 4)));
    time.wMonth = static_cast<WORD>(ParseNumber(text.substr(4, 2)));
    time.wDay = static_cast<WORD>(ParseNumber(text.substr(6, 2)));
    RequireValid(time.wMonth >= 1 && time.wMonth <= kMonthsInYear && time.wDay >= 1 && time.wDay <= kMaxDaysInMonth);

    DATE date = 0;
    RequireValid(time.wYear < kFirstRealYear || SystemTimeToVariantTime(&time, &date));
    return qvCOM::Date(date);
}

BString ParseDtaText(std::string_view text)
{
    std::string letters(text);
    for (char& c : letters)
        c = Translated(c, kDtaCodes, kDtaUmlauts);
    return BString(letters);
}

// Gives the bytes of "@3@abc".
std::string_view TakeBinary(std::string_view& text, const DEFormat& format)
{
    RequireValid(text.starts_with(kBinaryMark));
    ULONG count = 0;
    const auto [countEnd, failure] = std::from_chars(text.begin() + 1, text.end(), count);
    if (failure != std::errc())
        throw Error(kStatusUnknown);
    RequireLength(count, format);

    const std::string_view rest(countEnd, text.end());
    RequireValid(rest.starts_with(kBinaryMark));
    if (count >= rest.size())
        throw Error(kStatusUnknown);
    text = rest.substr(count + size_t{1});
    return rest.substr(1, count);
}

Variant ReadBinary(std::string_view& text, const DEFormat& format, TextView objectClass)
{
    const std::string_view bytes = TakeBinary(text, format);
    if (bytes.empty())
        return BlankValue(format, objectClass);

    switch (format.type) {
    case fnxFormatObject: {
        Variant object = BlankValue(format, objectClass);
        frame::LoadObjectFromBytes(object.punkVal, bytes);
        return object;
    }
    case fnxFormatByteVector:
        return qvCOM::Array(bytes);
    case fnxFormatHexString:
        return QVBinToHex(bytes);
    default:
        return FromLittleEndianBytes(bytes);
    }
}

// The bytes that end a run of plain characters, as a table: the reader looks at every byte of a segment.
constexpr std::array<bool, UCHAR_MAX + 1> kEndsRun = [] {
    std::array<bool, UCHAR_MAX + 1> ends{};
    for (const char c : {kElementSeparator, kGroupSeparator, kSegmentEnd, kEscape})
        ends[static_cast<BYTE>(c)] = true;
    return ends;
}();

// Takes the characters up to the next separator or escape.
std::string_view TakeRun(std::string_view& text)
{
    const auto* end = std::ranges::find_if(text, [](char c) { return kEndsRun[static_cast<BYTE>(c)]; });
    if (end == text.end())
        throw Error(kStatusUnknown);
    const std::string_view run(text.begin(), end);
    text.remove_prefix(run.size());
    return run;
}

// Takes a text up to the next separator, escapes included, and gives its length without them.
WireText TakeWireText(std::string_view& text, size_t& length)
{
    const std::string_view start = text;
    length = TakeRun(text).size();
    bool hasEscapes = false;
    while (text.front() == kEscape) {
        const std::string_view escape = text.substr(0, 2);
        text.remove_prefix(escape.size());
        length += escape.size() - 1 + TakeRun(text).size();
        hasEscapes = true;
    }
    return {start.substr(0, start.size() - text.size()), hasEscapes};
}

Variant ReadText(std::string_view& text, const DEFormat& format)
{
    if (const std::optional<WireText> number = TakeNumberText(text, format))
        return ValueOfDigits(number->bytes);
    size_t length = 0;
    const WireText wire = TakeWireText(text, length);
    return ValueFromText(wire.hasEscapes ? std::string_view(Unescaped(wire.bytes)) : wire.bytes, format);
}

} // namespace

Variant CoerceValue(const Variant& value, const DEFormat& format)
{
    const VARTYPE type = format.ValueType();
    if (value.IsEmpty() || value.vt == type)
        return value;
    if (value.vt == VT_BSTR && TextView(value.bstrVal).empty())
        return {};
    if (const auto number = type == VT_I4 && value.vt == VT_BSTR ? NumberOfDigits(value.bstrVal) : std::nullopt)
        return *number;
    if (format.type == fnxFormatObject)
        return AsObjectValue(value.ToUnknown());
    if (format.type == fnxFormatDate && value.vt == VT_BSTR && IsCompactDate(value.bstrVal))
        return qvCOM::Date::ParseYYYYMMDD(value.bstrVal);
    return Variant::Converted(value, type);
}

void WriteValue(std::string& output, const Variant& value, const DEFormat& format)
{
    if (IsBinary(format)) {
        const std::string bytes = BytesOf(value, format.type);
        RequireLength(bytes.size(), format);
        const fmt::format_int count(bytes.size());
        output.append(1, kBinaryMark).append(count.data(), count.size()).append(1, kBinaryMark).append(bytes);
        return;
    }
    if (value.vt == VT_BSTR) {
        // Most values are texts. They go from their characters straight to the output, with no copy in between.
        const std::u16string_view text = WrittenPart(TextView(value.bstrVal), format.type);
        // A character that the wire cannot carry is the failure, whatever the length.
        if (const LONG code = format.CheckLength(text.size())) [[unlikely]] {
            RequireValid(IsWritable(text));
            ThrowLengthFailure(code);
        }
        AppendText(output, text, format.type);
        return;
    }
    // Numbers, dates and flags hold no special character.
    const size_t start = output.size();
    AppendTextOf(output, value, format.type);
    // A value of the wrong length leaves the output as it found it, as a text does.
    if (const LONG code = format.CheckLength(output.size() - start)) {
        output.resize(start);
        throw Error(code);
    }
}

bool FitsLong(std::string_view digits)
{
    LONG number = 0;
    return std::from_chars(digits.begin(), digits.end(), number).ec == std::errc();
}

Variant ReadValue(std::string_view& text, const DEFormat& format, TextView objectClass)
{
    return IsBinary(format) ? ReadBinary(text, format, objectClass) : ReadText(text, format);
}

WireText TakeVerbatimText(std::string_view& text, const DEFormat& format)
{
    size_t length = 0;
    const WireText wire = TakeWireText(text, length);
    if (length > 0)
        RequireLength(length, format);
    return wire;
}

Variant ValueFromText(std::string_view text, const DEFormat& format)
{
    if (text.empty())
        return {};
    RequireLength(text.size(), format);

    switch (format.type) {
    case fnxFormatNumeric:
    case fnxFormatCountryCode:
        return ParseNumber(text);
    case fnxFormatFloat:
    case fnxFormatValue:
        return qvCOM::Decimal::Parse(BString(text));
    case fnxFormatDate:
        return ParseDate(text);
    case fnxFormatYesNo:
        RequireValid(text == "J" || text == "N");
        return text == "J";
    case fnxFormatDTAText:
        return ParseDtaText(text);
    default:
        return IsBinary(format) ? Variant() : Variant(text);
    }
}

Variant BlankValue(const DEFormat& format, TextView objectClass)
{
    if (format.type == fnxFormatObject)
        return AsObjectValue(CreateInstance<IUnknown>(objectClass));
    return format.ValueType() == VT_BSTR && format.length.min == 0 ? Variant(u"") : Variant();
}

BString ConvertToDTACharset(TextView text)
{
    std::string bytes = platform::LowBytes(text);
    std::ranges::transform(bytes, bytes.begin(), ToDtaCharset);
    return BString(bytes);
}

} // namespace qvHBCI
