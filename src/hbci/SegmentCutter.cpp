#include "hbci/SegmentCutter.h"

#include "hbci/Tokens.h"
#include "qvcom/qvCOMStream.h"

#include <charconv>

namespace qvHBCI {
namespace {

constexpr char kHexadecimalMark = 'H';
constexpr size_t kMaxBinaryLength = std::numeric_limits<LONG>::max();

bool EndsPlainRun(char byte)
{
    return byte == kSegmentEnd || byte == kEscape || byte == kBinaryMark;
}

void RequireInput(bool isThere)
{
    if (!isThere)
        throw qvCOM::Exception(E_FAIL);
}

class MemorySource
{
public:
    explicit MemorySource(std::string_view& bytes) : m_rest(bytes) {}

    // Most segments end at the first segment end, which no escape or binary block holds.
    void Reserve(std::string& text) const { text.reserve(std::min(m_rest.find(kSegmentEnd), m_rest.size()) + 1); }

    // Up to and including the byte that ends the run.
    void AppendRun(std::string& text)
    {
        Append(text, static_cast<size_t>(std::ranges::find_if(m_rest, EndsPlainRun) - m_rest.begin()) + 1);
    }

    void Append(std::string& text, size_t count)
    {
        RequireInput(count <= m_rest.size());
        text += m_rest.substr(0, count);
        m_rest.remove_prefix(count);
    }

private:
    std::string_view& m_rest;
};

class StreamSource
{
public:
    explicit StreamSource(std::streambuf& buffer) : m_buffer(buffer) {}

    // The bytes may not have arrived yet.
    void Reserve(std::string& /*text*/) const {}

    void AppendRun(std::string& text)
    {
        do {
            const auto byte = m_buffer.sbumpc();
            RequireInput(byte != std::streambuf::traits_type::eof());
            text += static_cast<char>(byte);
        } while (!EndsPlainRun(text.back()));
    }

    // In blocks, so that memory is taken for bytes that have arrived and not for a length that was only announced.
    void Append(std::string& text, size_t count)
    {
        while (count > 0) {
            const size_t block = std::min(count, qvCOM::kStreamBufferSize);
            text.resize(text.size() + block);
            const auto read = m_buffer.sgetn(&text[text.size() - block], static_cast<std::streamsize>(block));
            RequireInput(std::cmp_equal(read, block));
            count -= block;
        }
    }

private:
    std::streambuf& m_buffer;
};

char AppendByte(auto& source, std::string& text)
{
    source.Append(text, 1);
    return text.back();
}

// Also appends the byte that follows the digits.
size_t AppendBinaryLength(auto& source, std::string& text)
{
    if (!platform::IsDigit(AppendByte(source, text)))
        throw Error(kInvalidSyntax);
    size_t length = 0;
    do {
        length = length * 10 + static_cast<size_t>(text.back() - '0');
        if (length > kMaxBinaryLength)
            throw Error(kInvalidSyntax);
    } while (platform::IsDigit(AppendByte(source, text)));
    return length;
}

void AppendBinaryBlock(auto& source, std::string& text)
{
    const size_t length = AppendBinaryLength(source, text);
    const bool isHexadecimal = text.back() == kHexadecimalMark;
    if (isHexadecimal) {
        text.pop_back();
        AppendByte(source, text);
    }
    if (text.back() != kBinaryMark)
        throw Error(kInvalidSyntax);

    if (!isHexadecimal) {
        source.Append(text, length);
        return;
    }
    std::string digits;
    source.Append(digits, 2 * length);
    for (size_t i = 0; i < digits.size(); i += 2)
        text += static_cast<char>(qvCOM::HexDigitValueA(digits[i]) << 4 | qvCOM::HexDigitValueA(digits[i + 1]));
}

// Where a binary block that begins at `mark` ends; the end of the text for one that is broken off.
size_t AfterBinaryBlock(std::string_view text, size_t mark)
{
    size_t length = 0;
    const auto [lengthEnd, failure] = std::from_chars(text.data() + mark + 1, text.data() + text.size(), length);
    const size_t rest = static_cast<size_t>(text.data() + text.size() - lengthEnd);
    if (failure != std::errc() || rest == 0 || *lengthEnd != kBinaryMark || length >= rest)
        return text.size();
    return text.size() - rest + length;
}

// Counted as the reader of the body counts them, and only when cutting has failed.
Position PositionAtEnd(std::string_view text)
{
    Position position = {1, 1};
    for (size_t i = 0; i < text.size(); ++i) {
        switch (text[i]) {
        case kEscape:
            ++i;
            break;
        case kElementSeparator:
            position = {position.dataElement + 1, 1};
            break;
        case kGroupSeparator:
            ++position.groupElement;
            break;
        case kBinaryMark:
            i = AfterBinaryBlock(text, i);
            break;
        default:
            break;
        }
    }
    return position;
}

std::string Cut(auto source)
{
    std::string text;
    source.Reserve(text);
    try {
        for (source.AppendRun(text); text.back() != kSegmentEnd; source.AppendRun(text)) {
            if (text.back() == kEscape)
                AppendByte(source, text);
            else
                AppendBinaryBlock(source, text);
        }
    } catch (const Error& failure) {
        throw Error(failure.HbciCode(), PositionAtEnd(text));
    }
    return text;
}

// The length of a segment that holds no binary block, its end included; 0 for any other, and for one that is broken
// off. It searches as memchr does, many bytes at a step, and goes over the bytes once.
size_t PlainSegmentLength(std::string_view bytes)
{
    constexpr size_t kNone = std::string_view::npos;
    size_t checked = 0; // No binary mark is in front of this.
    size_t escapes = 0; // The next escape is at this place or after it.
    for (size_t end = bytes.find(kSegmentEnd); end != kNone;) {
        if (bytes.substr(checked, end - checked).find(kBinaryMark) != kNone)
            return 0;
        checked = end;
        const size_t escape = bytes.substr(0, end).find(kEscape, escapes);
        if (escape == kNone)
            return end + 1;
        escapes = escape + 2;
        // The end was escaped.
        if (escapes > end)
            end = bytes.find(kSegmentEnd, escapes);
    }
    return 0;
}

} // namespace

// Most segments hold no binary block, and are taken in one piece once their end is found.
std::string CutSegment(std::string_view& bytes)
{
    if (const size_t length = PlainSegmentLength(bytes)) {
        std::string text(bytes.substr(0, length));
        bytes.remove_prefix(length);
        return text;
    }
    return Cut(MemorySource(bytes));
}

std::string CutSegment(std::istream& input)
{
    RequireInput(!input.fail());
    return Cut(StreamSource(*input.rdbuf()));
}

} // namespace qvHBCI
