// The owner of one BSTR, which is the library's text type, and formatting into one.
#pragma once

#include "platform/automation/Text.h"

#include <compare>
#include <utility>

#include <fmt/xchar.h>

namespace qvCOM {

using platform::TextView;

// Comparing a BString IGNORES CASE, since most of them are names; compare `View()` for an exact answer. 8-bit text is
// widened byte by byte, so a literal with umlauts must be a u"" literal.
class BString
{
public:
    BString() = default;
    BString(const BString& other) : m_text(Copy(other.m_text)) {}
    BString(BString&& other) noexcept : m_text(other.Detach()) {}
    BString(BSTR text) : m_text(Copy(text)) {}
    BString(const char16_t* text) : BString(TextView(text)) {}
    BString(const std::u16string& text) : BString(TextView(text)) {}
    BString(std::u16string_view text);
    explicit BString(std::string_view bytes);
    ~BString() { SysFreeString(m_text); }

    BString& operator=(BString other) noexcept
    {
        std::swap(m_text, other.m_text);
        return *this;
    }

    // Takes a BSTR over without copying it.
    static BString Attach(BSTR text);
    // An exact copy of all bytes; null stays null.
    static BSTR Copy(BSTR text);
    // Room for `length` characters; null for none.
    static BSTR Allocate(size_t length);

    BSTR Get() const { return m_text; }
    BSTR Detach() { return std::exchange(m_text, nullptr); }
    // For an out parameter: the string is emptied first. For an in/out parameter, use Address.
    BSTR* Receive();
    BSTR* Address() { return &m_text; }

    TextView View() const { return m_text; }
    operator TextView() const { return m_text; }
    // Never null.
    const char16_t* CStr() const { return View().data(); }
    size_t Length() const { return SysStringLen(m_text); }
    bool IsEmpty() const { return CStr()[0] == u'\0'; }

    // Without case, up to the first NUL.
    int Compare(TextView other) const;
    // Exact, over the whole length; null is less than the empty text.
    int CompareOrdinal(const BString& other) const;

    template <std::convertible_to<TextView> Text>
    bool operator==(const Text& other) const
    {
        return Compare(other) == 0;
    }

    template <std::convertible_to<TextView> Text>
    std::weak_ordering operator<=>(const Text& other) const
    {
        return Compare(other) <=> 0;
    }

    // These edit in place. Each Append copies the whole string; build long texts in a std::u16string.
    BString& Resize(size_t length);
    BString& Append(TextView text);
    BString& Append(std::string_view bytes);
    template <class... Arguments>
    BString& AppendFormat(fmt::basic_format_string<char16_t, std::type_identity_t<Arguments>...> format,
                          Arguments&&... arguments);
    BString& MakeUpper();
    BString& Left(size_t count);
    BString& Right(size_t count);
    BString& Mid(size_t start, size_t count);
    BString& TrimLeft();  // Blanks.
    BString& TrimRight(); // Blanks and NULs.
    BString& Trim() { return TrimRight().TrimLeft(); }
    void erase(size_t first, size_t last);
    void clear() { *this = {}; }

    // The position of the character; the length when it does not occur.
    size_t Find(char16_t character) const { return std::min(View().find(character), Length()); }
    // The value of the leading digits; 0 without any.
    ULONG ParseLeadingNumber() const;
    ULONG ParseLeadingNumber(bool remove);
    // The low byte of each character.
    std::string CopyToChars() const;

private:
    BSTR m_text = nullptr;
};

namespace detail {

using FormatContext = fmt::buffer_context<char16_t>;

// Out of line, because fmt's library has only the 8-bit form compiled, and each file would compile this one again.
BString FormatPacked(fmt::basic_string_view<char16_t> format, fmt::basic_format_args<FormatContext> arguments);

const auto& Formattable(const auto& value)
{
    return value;
}

inline std::u16string_view Formattable(const BString& text)
{
    return text.View();
}

} // namespace detail

// Format(u"Segment {} in Version {}", type, version). The arguments are numbers and UTF-16 texts.
template <class... Arguments>
BString Format(fmt::basic_format_string<char16_t, std::type_identity_t<Arguments>...> format, Arguments&&... arguments)
{
    return detail::FormatPacked(format,
                                fmt::make_format_args<detail::FormatContext>(detail::Formattable(arguments)...));
}

// As Format(u"{}", number), without reading a format string: some numbers are made texts for every message.
inline BString NumberText(std::integral auto number)
{
    const fmt::format_int digits(number);
    return BString(std::string_view(digits.data(), digits.size()));
}

template <class... Arguments>
BString& BString::AppendFormat(fmt::basic_format_string<char16_t, std::type_identity_t<Arguments>...> format,
                               Arguments&&... arguments)
{
    return Append(Format(format, std::forward<Arguments>(arguments)...));
}

// 0 for a character that is no hexadecimal digit.
unsigned HexDigitValueA(char character);
unsigned ParseHexNumberA(std::string_view text, size_t maxDigits);

// A copy in task memory, which the receiver frees.
LPOLESTR DuplicateCoTaskMemString(TextView text);

} // namespace qvCOM

template <>
struct fmt::formatter<qvCOM::BString, char16_t> : formatter<basic_string_view<char16_t>, char16_t>
{
    auto format(const qvCOM::BString& text, auto& context) const
    {
        return formatter<basic_string_view<char16_t>, char16_t>::format({text.CStr(), text.Length()}, context);
    }
};
