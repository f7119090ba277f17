// UTF-16 text as the whole system passes it around: a view that understands BSTRs, and comparison without case.
#pragma once

#include <tellerwork/Automation.h>

#include <algorithm>
#include <array>
#include <limits>
#include <string>
#include <string_view>

namespace platform {

// The parameter type for text. A `char16_t*` is taken for a BSTR, so it has its stored length and may be null; a
// `const char16_t*` is a literal and ends at its NUL. Comparing views is exact.
class TextView : public std::u16string_view
{
public:
    constexpr TextView() = default;
    constexpr TextView(std::u16string_view text) : std::u16string_view(text) {}
    constexpr TextView(const char16_t* text) : std::u16string_view(text ? text : u"") {}
    TextView(const std::u16string& text) : std::u16string_view(text) {}
    TextView(BSTR text) : std::u16string_view(text ? text : u"", SysStringLen(text)) {}
};

// Only the letters A to Z have a case here.
template <class Char>
constexpr Char ToLower(Char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<Char>(c + ('a' - 'A')) : c;
}

template <class Char>
constexpr Char ToUpper(Char c)
{
    return c >= 'a' && c <= 'z' ? static_cast<Char>(c - ('a' - 'A')) : c;
}

template <class Char>
constexpr bool IsDigit(Char c)
{
    return c >= '0' && c <= '9';
}

inline bool EqualsNoCase(TextView a, TextView b)
{
    return std::ranges::equal(a, b, {}, ToLower<char16_t>, ToLower<char16_t>);
}

inline bool EqualsNoCase(std::string_view a, std::string_view b)
{
    return std::ranges::equal(a, b, {}, ToLower<char>, ToLower<char>);
}

// Orders the keys of a map that ignores case.
struct LessNoCase
{
    using is_transparent = void;

    bool operator()(TextView a, TextView b) const
    {
        return std::ranges::lexicographical_compare(a, b, {}, ToLower<char16_t>, ToLower<char16_t>);
    }

    bool operator()(std::string_view a, std::string_view b) const
    {
        return std::ranges::lexicographical_compare(a, b, {}, ToLower<char>, ToLower<char>);
    }
};

constexpr size_t kNoCaseHashBasis = 14695981039346656037ULL;

// FNV-1a of the characters in lower case. It goes on from the hash of the text in front, so that a text hashes as its
// pieces do one after the other.
template <class Text>
constexpr size_t NoCaseHash(const Text& text, size_t hash = kNoCaseHashBasis)
{
    constexpr size_t kPrime = 1099511628211ULL;
    for (const auto c : text)
        hash = (hash ^ ToLower(static_cast<char16_t>(c))) * kPrime;
    return hash;
}

// Hashes and matches the keys of an unordered map that ignores case.
struct HashNoCase
{
    using is_transparent = void;

    size_t operator()(TextView text) const { return NoCaseHash(text); }
};

struct EqualNoCase
{
    using is_transparent = void;

    bool operator()(TextView a, TextView b) const { return EqualsNoCase(a, b); }
};

// Appends the digits of the number with zeros in front up to the width, as "{:0N}" gives them, without reading a format
// string: numbers in fixed widths are written for every message.
template <class Text>
void AppendZeroPadded(Text& text, unsigned number, size_t width)
{
    using Char = typename Text::value_type;
    constexpr unsigned kBase = 10;
    std::array<Char, std::numeric_limits<unsigned>::digits10 + 1> digits{};
    if (width > digits.size())
        text.append(width - digits.size(), Char{'0'});
    const auto* const widest = digits.end() - std::min(width, digits.size());
    auto* first = digits.end();
    do {
        *--first = static_cast<Char>('0' + number % kBase);
        number /= kBase;
    } while (number != 0 || first > widest);
    text.append(first, static_cast<size_t>(digits.end() - first));
}

// The text without the blanks, tabs and line breaks around it.
template <class Char>
constexpr std::basic_string_view<Char> Trimmed(std::basic_string_view<Char> text)
{
    constexpr Char kWhitespace[] = {' ', '\t', '\r', '\n', 0};
    text.remove_prefix(std::min(text.find_first_not_of(kWhitespace), text.size()));
    return text.substr(0, text.find_last_not_of(kWhitespace) + 1);
}

// Takes everything up to the next separator off `text`, and the separator too.
template <class Char>
constexpr std::basic_string_view<Char> TakeUntil(std::basic_string_view<Char>& text, Char separator)
{
    const auto head = text.substr(0, text.find(separator));
    text.remove_prefix(std::min(head.size() + 1, text.size()));
    return head;
}

// A new BSTR for the caller to free. Throws E_OUTOFMEMORY.
BSTR AllocateString(TextView text);

// A copy with a terminator in task memory, for the caller to free. Throws E_OUTOFMEMORY.
LPOLESTR AllocateTaskString(TextView text);

} // namespace platform
