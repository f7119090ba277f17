// UTF-16 text as the whole system passes it around: a view that understands BSTRs, and comparison without case.
#pragma once

#include <tellerwork/Automation.h>

#include <algorithm>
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

// Hashes and matches the keys of an unordered map that ignores case.
struct HashNoCase
{
    using is_transparent = void;

    size_t operator()(TextView text) const
    {
        constexpr size_t kOffsetBasis = 14695981039346656037ULL;
        constexpr size_t kPrime = 1099511628211ULL;
        size_t hash = kOffsetBasis;
        for (const char16_t c : text)
            hash = (hash ^ ToLower(c)) * kPrime;
        return hash;
    }
};

struct EqualNoCase
{
    using is_transparent = void;

    bool operator()(TextView a, TextView b) const { return EqualsNoCase(a, b); }
};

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
