#include "foundation/SegmentTrace.h"

#include "foundation/Hex.h"

#include <optional>

namespace {

constexpr size_t kNone = TextView::npos;

// Groups and elements count from 1; the marker starts group 1.
struct SecretField
{
    std::u16string_view marker;
    int group;
    int element;
    std::u16string_view version = {}; // Empty for every version.
};

constexpr SecretField kSecretFields[] = {
    {u"HNSHA:", 4, 1}, // PIN
    {u"HNSHA:", 4, 2}, // TAN
    {u"DKPAE:", 2, 1}, // New PIN
    {u"HKPAE:", 2, 1}, // New PIN
    {u"XKIDT:", 3, 2}, // PIN
    // The TANs with which a TAN list or a generator is activated or synchronised.
    {u"DKTLF:", 2, 1},
    {u"HKTLF:", 2, 1},
    {u"HKTSY:", 3, 1},
    {u"HKTAU:", 7, 1, u"1"},
    {u"HKTAU:", 11, 1, u"2"},
    {u"HKTAU:", 12, 1, u"3"},
};

// Several times the longest of those segments. It keeps a text that is full of markers from costing quadratic time.
constexpr size_t kMaxSecretSegmentLength = 4096;

struct BinaryBlock
{
    size_t start;  // Of the data.
    size_t length; // As declared, but at most that of the whole text.
};

// The block whose "@<length>@" starts at `position`.
std::optional<BinaryBlock> BlockAt(TextView text, size_t position)
{
    size_t length = 0;
    size_t end = position + 1;
    for (; end < text.size() && platform::IsDigit(text[end]); ++end)
        length = std::min(length * 10 + static_cast<size_t>(text[end] - u'0'), text.size());
    if (end == position + 1 || end == text.size() || text[end] != u'@')
        return std::nullopt;
    return BinaryBlock{end + 1, length};
}

bool IsDelimiterAt(TextView text, size_t position)
{
    return position < text.size() && TextView(u"'+:").find(text[position]) != kNone;
}

// The delimiter that ends the group (wanted is "+") or the element (":") in which `position` lies. None when the text
// ends first or a binary block is malformed.
size_t ScanToDelimiter(TextView text, size_t position, char16_t wanted)
{
    while (position < text.size()) {
        const char16_t c = text[position];
        if (c == u'\'' || c == u'+' || c == wanted)
            return position;
        if (c == u'@') {
            const auto block = BlockAt(text, position);
            if (!block || !IsDelimiterAt(text, block->start + block->length))
                return kNone;
            position = block->start + block->length;
        } else {
            position += c == u'?' ? 2 : 1;
        }
    }
    return kNone;
}

size_t StepOver(TextView text, size_t position, char16_t separator, int count)
{
    for (; count > 0; --count) {
        position = ScanToDelimiter(text, position, separator);
        if (position == kNone || text[position] != separator)
            return kNone;
        ++position;
    }
    return position;
}

size_t FindDataElement(TextView segment, int group, int element)
{
    return StepOver(segment, StepOver(segment, 0, u'+', group - 1), u':', element - 1);
}

bool HasVersion(TextView segment, std::u16string_view version)
{
    constexpr int kVersionElement = 3;
    const size_t start = FindDataElement(segment, 1, kVersionElement);
    const size_t end = ScanToDelimiter(segment, start, u':');
    return version.empty() || (end != kNone && segment.substr(start, end - start) == version);
}

// Fields are looked for in the original, so that the asterisks of a false marker cannot hide a true one.
std::u16string Masked(TextView text)
{
    std::u16string masked(text);
    for (const SecretField& field : kSecretFields) {
        for (size_t head = text.find(field.marker); head != kNone; head = text.find(field.marker, head + 1)) {
            const TextView segment = text.substr(head, kMaxSecretSegmentLength);
            const size_t start = FindDataElement(segment, field.group, field.element);
            if (const size_t end = ScanToDelimiter(segment, start, u':');
                end != kNone && HasVersion(segment, field.version))
                masked.replace(head + start, end - start, end - start, u'*');
        }
    }
    return masked;
}

bool IsControlByte(char16_t c)
{
    const auto byte = static_cast<BYTE>(c);
    return byte < ' ' && byte != '\r' && byte != '\n';
}

std::u16string WithReadableBlocks(TextView text)
{
    std::u16string result;
    for (size_t position = text.find(u'@'); position != kNone; position = text.find(u'@')) {
        const BinaryBlock block = BlockAt(text, position).value_or(BinaryBlock{position + 1, 0});
        const TextView data = text.substr(block.start, block.length);
        result += text.substr(0, block.start - 1);
        if (std::ranges::any_of(data, IsControlByte))
            result.append(u"H@").append(WideToHex(data).View());
        else
            result.append(u"@").append(data);
        text.remove_prefix(block.start + data.size());
    }
    return result.append(text);
}

} // namespace

std::u16string SegmentTraceText(TextView segment)
{
    return WithReadableBlocks(Masked(segment));
}
