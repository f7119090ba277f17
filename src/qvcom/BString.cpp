/*
 * Creates, compares, edits and parses BSTR text. BSTR allocations pass through Allocated, so a
 * failure is thrown and a null pointer can stand for empty text. Left, Right and the trims lead to
 * Mid, which builds the new text before it replaces the old one. Views and pointers taken before
 * such an edit are then invalid.
 */
#include "qvcom/BString.h"

#include "platform/system/CodePage.h"
#include "qvcom/qvCOMException.h"

#include <limits>

namespace qvCOM {
namespace {

BSTR Allocated(BSTR text)
{
    if (!text)
        ThrowHR(E_OUTOFMEMORY);
    return text;
}

// A length beyond UINT ends as a failed allocation. A null `text` with a length reserves
// characters without setting them.
BSTR NewString(const char16_t* text, size_t length)
{
    if (length == 0)
        return nullptr;
    return Allocated(length <= std::numeric_limits<UINT>::max() ? SysAllocStringLen(text, static_cast<UINT>(length))
                                                                : nullptr);
}

std::u16string_view LeadingDigits(TextView text)
{
    return text.substr(0, text.find_first_not_of(u"0123456789"));
}

} // namespace

BString::BString(std::u16string_view text) : m_text(NewString(text.data(), text.size())) {}

BString::BString(std::string_view bytes) : m_text(Allocate(bytes.size()))
{
    // The cast to BYTE prevents sign extension where char is signed: 0xE4 becomes 0x00E4, not
    // 0xFFE4.
    std::ranges::transform(bytes, m_text, [](char byte) { return static_cast<BYTE>(byte); });
}

BString BString::Attach(BSTR text)
{
    BString owner;
    owner.m_text = text;
    return owner;
}

// Counts bytes, so embedded NULs and an odd last byte survive. A non-null empty string stays
// non-null, unlike in NewString.
BSTR BString::Copy(BSTR text)
{
    return text ? Allocated(SysAllocStringByteLen(reinterpret_cast<const char*>(text), SysStringByteLen(text)))
                : nullptr;
}

BSTR BString::Allocate(size_t length)
{
    return NewString(nullptr, length);
}

BSTR* BString::Receive()
{
    clear();
    return &m_text;
}

// An exhausted `other` counts as NUL, and the loop ends at this string's terminator at the latest.
// "ab" against "ABC" gives 0 - 'c', which is negative.
int BString::Compare(TextView other) const
{
    const char16_t* own = CStr();
    for (size_t i = 0;; ++i) {
        const int difference = platform::ToLower(own[i]) - (i < other.size() ? platform::ToLower(other[i]) : 0);
        if (difference != 0 || own[i] == u'\0')
            return difference;
    }
}

int BString::CompareOrdinal(const BString& other) const
{
    if (!m_text || !other.m_text)
        return int{m_text != nullptr} - int{other.m_text != nullptr};
    return View().compare(other.View());
}

BString& BString::Resize(size_t length)
{
    // Characters beyond the old length stay unset until the caller fills them.
    BString resized = Attach(Allocate(length));
    std::ranges::copy(View().substr(0, length), resized.m_text);
    return *this = std::move(resized);
}

BString& BString::Append(TextView text)
{
    // `text` may be a part of this string, so the old one must stay until it has been copied.
    BString joined = Attach(Allocate(Length() + text.size()));
    std::ranges::copy(text, std::ranges::copy(View(), joined.m_text).out);
    return *this = std::move(joined);
}

BString& BString::Append(std::string_view bytes)
{
    return Append(BString(bytes));
}

BString& BString::MakeUpper()
{
    std::ranges::transform(View(), m_text, platform::ToUpper<char16_t>);
    return *this;
}

BString& BString::Left(size_t count)
{
    return count < Length() ? Mid(0, count) : *this;
}

BString& BString::Right(size_t count)
{
    return count < Length() ? Mid(Length() - count, count) : *this;
}

BString& BString::Mid(size_t start, size_t count)
{
    // substr throws for a start past the end, hence the clamp; it shortens an excessive count
    // itself.
    return *this = View().substr(std::min(start, Length()), count);
}

BString& BString::TrimLeft()
{
    return Right(Length() - std::min(View().find_first_not_of(u' '), Length()));
}

BString& BString::TrimRight()
{
    // The length 2 keeps the NUL in the set. If nothing else is in the text, npos + 1 is 0, which
    // empties it.
    return Left(View().find_last_not_of(std::u16string_view(u" \0", 2)) + 1);
}

void BString::erase(size_t first, size_t last)
{
    // The tail must be copied before Left replaces the text. erase(1, 3) on "abcdef" joins "a" and
    // "def"; a reversed range removes nothing.
    BString tail = View().substr(std::min(std::max(first, last), Length()));
    Left(first).Append(tail);
}

ULONG BString::ParseLeadingNumber() const
{
    ULONG number = 0;
    for (const char16_t digit : LeadingDigits(View()))
        number = number * 10 + static_cast<ULONG>(digit - u'0');
    return number;
}

ULONG BString::ParseLeadingNumber(bool remove)
{
    const ULONG number = ParseLeadingNumber();
    // Cuts by the number of digits, not by the value: "007x" gives 7 and leaves "x".
    if (remove)
        Right(Length() - LeadingDigits(View()).size());
    return number;
}

std::string BString::CopyToChars() const
{
    return platform::LowBytes(View());
}

BString detail::FormatPacked(fmt::basic_string_view<char16_t> format, fmt::basic_format_args<FormatContext> arguments)
{
    return fmt::vformat(format, arguments);
}

unsigned HexDigitValueA(char character)
{
    const char lower = platform::ToLower(character);
    if (lower >= 'a' && lower <= 'f')
        return static_cast<unsigned>(lower - 'a' + 10);
    return platform::IsDigit(character) ? static_cast<unsigned>(character - '0') : 0;
}

// Stops at a NUL or after `maxDigits`. Any other character that is no digit still takes a place as
// 0: "1G2" gives 0x102.
unsigned ParseHexNumberA(std::string_view text, size_t maxDigits)
{
    unsigned number = 0;
    for (const char digit : text.substr(0, std::min(maxDigits, text.find('\0'))))
        number = number << 4 | HexDigitValueA(digit);
    return number;
}

LPOLESTR DuplicateCoTaskMemString(TextView text)
{
    return platform::AllocateTaskString(text);
}

} // namespace qvCOM
