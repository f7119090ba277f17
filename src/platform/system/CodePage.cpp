#include "platform/system/CodePage.h"

#include <bit>

namespace platform {
namespace {

// Windows-1252 differs from ISO 8859-1 only in these 32 bytes. The five that it leaves unused keep their value.
constexpr char16_t kFirstSpecialByte = 0x80;
constexpr std::u16string_view kSpecialCharacters = u"€\x81‚ƒ„…†‡ˆ‰Š‹Œ\x8DŽ\x8F\x90‘’“”•–—˜™š›œ\x9DžŸ";
static_assert(kSpecialCharacters.size() == 32);

constexpr char32_t kReplacement = 0xFFFD;
constexpr char32_t kHighSurrogate = 0xD800;
constexpr char32_t kLowSurrogate = 0xDC00;
constexpr char32_t kSurrogatesEnd = 0xE000;
constexpr char32_t kFirstPaired = 0x10000;
constexpr char32_t kLastCharacter = 0x10FFFF;

template <class Char>
constexpr auto IsAscii = [](Char c) { return static_cast<std::make_unsigned_t<Char>>(c) < 0x80; };

bool IsSpecialByte(char32_t value)
{
    return value >= kFirstSpecialByte && value < kFirstSpecialByte + kSpecialCharacters.size();
}

bool IsSurrogate(char32_t value)
{
    return value >= kHighSurrogate && value < kSurrogatesEnd;
}

char32_t TakeUtf16(TextView& text)
{
    const char32_t first = text.front();
    text.remove_prefix(1);
    if (!IsSurrogate(first))
        return first;
    if (first >= kLowSurrogate || text.empty() || text.front() < kLowSurrogate || text.front() >= kSurrogatesEnd)
        return kReplacement;
    const char32_t second = text.front();
    text.remove_prefix(1);
    return kFirstPaired + ((first - kHighSurrogate) << 10) + (second - kLowSurrogate);
}

char32_t TakeUtf8(std::string_view& text)
{
    constexpr char32_t kLowestOfLength[] = {0, 0, 0x80, 0x800, kFirstPaired};
    const auto lead = static_cast<BYTE>(text.front());
    text.remove_prefix(1);
    const int length = std::countl_one(lead);
    if (length == 0)
        return lead;
    if (length == 1 || length > 4)
        return kReplacement;
    char32_t value = lead & (0x7FU >> length);
    for (int i = 1; i < length; ++i) {
        if (text.empty() || (text.front() & 0xC0) != 0x80)
            return kReplacement;
        value = value << 6 | (static_cast<BYTE>(text.front()) & 0x3FU);
        text.remove_prefix(1);
    }
    return value < kLowestOfLength[length] || value > kLastCharacter || IsSurrogate(value) ? kReplacement : value;
}

void AppendUtf8(std::string& text, char32_t value)
{
    if (value < 0x80) {
        text += static_cast<char>(value);
        return;
    }
    const int following = 1 + (value >= 0x800) + (value >= kFirstPaired);
    text += static_cast<char>(0xFF80U >> following | value >> (6 * following));
    for (int i = following - 1; i >= 0; --i)
        text += static_cast<char>(0x80 | (value >> (6 * i) & 0x3F));
}

} // namespace

std::u16string FromAnsi(std::string_view text)
{
    std::u16string wide = WidenBytes(text);
    for (char16_t& c : wide) {
        if (IsSpecialByte(c))
            c = kSpecialCharacters[c - kFirstSpecialByte];
    }
    return wide;
}

std::string ToAnsi(TextView text)
{
    std::string narrow(text.size(), '?');
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] <= 0xFF && !IsSpecialByte(text[i]))
            narrow[i] = static_cast<char>(text[i]);
        else if (const size_t index = kSpecialCharacters.find(text[i]); index != std::u16string_view::npos)
            narrow[i] = static_cast<char>(kFirstSpecialByte + index);
    }
    return narrow;
}

std::u16string FromUtf8(std::string_view text)
{
    // ASCII, which is most text, is copied without decoding.
    std::u16string wide = WidenBytes({text.begin(), std::ranges::find_if_not(text, IsAscii<char>)});
    text.remove_prefix(wide.size());
    wide.reserve(wide.size() + text.size());
    while (!text.empty()) {
        const char32_t value = TakeUtf8(text);
        if (value < kFirstPaired) {
            wide += static_cast<char16_t>(value);
        } else {
            wide += static_cast<char16_t>(kHighSurrogate + ((value - kFirstPaired) >> 10));
            wide += static_cast<char16_t>(kLowSurrogate + (value & 0x3FF));
        }
    }
    return wide;
}

std::string ToUtf8(TextView text)
{
    std::string narrow = LowBytes(std::u16string_view(text.begin(), std::ranges::find_if_not(text, IsAscii<char16_t>)));
    text.remove_prefix(narrow.size());
    narrow.reserve(narrow.size() + text.size());
    while (!text.empty())
        AppendUtf8(narrow, TakeUtf16(text));
    return narrow;
}

std::u16string WidenBytes(std::string_view bytes)
{
    std::u16string text(bytes.size(), u'\0');
    std::ranges::transform(bytes, text.begin(), [](char byte) { return static_cast<BYTE>(byte); });
    return text;
}

std::string LowBytes(TextView text)
{
    std::string bytes(text.size(), '\0');
    std::ranges::transform(text, bytes.begin(), [](char16_t c) { return static_cast<char>(c); });
    return bytes;
}

} // namespace platform
