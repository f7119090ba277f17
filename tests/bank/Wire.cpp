/*
 * Splits HBCI bytes into segments, groups and elements and builds segments from text. SegmentEnd
 * finds where a segment stops, ParseSegments cuts there, and the Segment constructor takes each
 * piece apart, with ReadBinary serving both so that they agree on binary data. Elements are stored
 * in Latin-1 as on the wire, while callers get and pass text in UTF-8. Malformed input throws
 * SyntaxError, whereas missing elements simply read as empty.
 */
#include "bank/Wire.h"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>

namespace testbank {
namespace {

constexpr std::string_view kSyntaxCharacters = "+:'?@";
constexpr auto kNone = std::string_view::npos;

// start is the first byte after the second @, so the length prefix is not part of the span.
struct BinarySpan
{
    std::size_t start;
    std::size_t size;
};

// Reads "@length@" at the position; none while the length or the data are incomplete.
std::optional<BinarySpan> ReadBinary(std::string_view bytes, std::size_t at)
{
    const auto close = bytes.find_first_not_of("0123456789", at + 1);
    // Digits up to the end of the input may be a length still under way, so this is no error yet.
    // The test also guards the access to bytes[close] below.
    if (close == kNone)
        return std::nullopt;
    const auto size = ParseNumber(bytes.substr(at + 1, close - at - 1));
    if (bytes[close] != '@' || !size)
        throw SyntaxError("an unescaped @ or a malformed binary length");
    const BinarySpan span{close + 1, static_cast<std::size_t>(*size)};
    // Subtracting keeps a huge length from overflowing the sum of start and size. "@3@abc" has
    // start 3 and size 3, which just fits.
    return span.size <= bytes.size() - span.start ? std::optional(span) : std::nullopt;
}

std::string Utf8(std::string_view latin1)
{
    std::string text;
    for (const char c : latin1) {
        const auto code = static_cast<unsigned char>(c);
        if (code < 0x80) {
            text += c;
        } else {
            // Two bytes suffice for Latin-1: 0xFC (ü) becomes 0xC3 0xBC.
            text += static_cast<char>(0xC0 | code >> 6);
            text += static_cast<char>(0x80 | (code & 0x3F));
        }
    }
    return text;
}

std::string Head(std::string_view type, int number, int version, int reference)
{
    return fmt::format("{}:{}:{}{}", type, number, version, reference ? fmt::format(":{}", reference) : "");
}

} // namespace

// Number 0 is a placeholder until Renumber. The finished text goes through the parsing
// constructor, so a body with bad escapes throws here as well.
Segment::Segment(std::string_view type, int version, std::string_view body, int reference)
    : Segment(fmt::format("{}{}{}'", Head(type, 0, version, reference), body.empty() ? "" : "+", body))
{}

Segment::Segment(std::string_view text) : m_text(text), m_groups(1, std::vector<Element>(1))
{
    // An incomplete segment gives no end, which also differs from the size, so this one test
    // covers missing, early and escaped terminators.
    if (SegmentEnd(text, 0) != text.size())
        throw SyntaxError("a segment does not end with its only unescaped '");
    for (std::size_t at = 0; at + 1 < text.size(); ++at) {
        // Fetched anew for each character, because adding a group or an element may move the
        // storage.
        Element& element = m_groups.back().back();
        if (text[at] == '+') {
            m_groups.emplace_back(1);
        } else if (text[at] == ':') {
            // Binary data must fill its element alone: after it only + or : may follow, and no @
            // may follow text.
            m_groups.back().emplace_back();
        } else if (element.binary || (text[at] == '@' && !element.value.empty())) {
            throw SyntaxError("text and binary data share an element");
        } else if (text[at] == '@') {
            // SegmentEnd has already read this span completely, so value finds one.
            const BinarySpan span = ReadBinary(text, at).value();
            element = {std::string(text.substr(span.start, span.size)), true};
            // Stops on the last data byte, as the loop adds one more. Signs such as + within the
            // data are thereby skipped.
            at = span.start + span.size - 1;
        } else {
            // Steps onto the escaped character, which is then added as plain text: "?+" yields
            // "+". The closing ' is known to be unescaped, so a character always follows.
            if (text[at] == '?' && kSyntaxCharacters.find(text[++at]) == kNone)
                throw SyntaxError("an unescaped ?");
            element.value += text[at];
        }
    }
    if (Type().empty() || !ParseNumber(Get(1, 2)) || !ParseNumber(Get(1, 3)))
        throw SyntaxError("a malformed segment head");
}

const Segment::Element& Segment::At(int group, int element) const
{
    static const Element absent;
    // Group 0 wraps to a huge index and counts as absent. The zero entries of the TAN layouts
    // depend on this.
    const auto g = static_cast<std::size_t>(group - 1);
    const auto e = static_cast<std::size_t>(element - 1);
    return g < m_groups.size() && e < m_groups[g].size() ? m_groups[g][e] : absent;
}

std::string Segment::Get(int group, int element) const
{
    const Element& found = At(group, element);
    return found.binary ? found.value : Utf8(found.value);
}

int Segment::GetNumber(int group, int element) const
{
    // A missing or non-numeric element cannot be told from a real 0; callers that care must use
    // ParseNumber.
    return static_cast<int>(ParseNumber(At(group, element).value).value_or(0));
}

bool Segment::IsBinary(int group, int element) const
{
    return At(group, element).binary;
}

void Segment::Renumber(int number, int reference)
{
    // The text and the parsed groups hold the same head twice, so both have to change together.
    m_text.replace(0, m_text.find_first_of("+'"), Head(Type(), number, Version(), reference));
    // A head without a reference has three elements; the fourth must exist before it is set.
    m_groups[0].resize(4);
    m_groups[0][1].value = std::to_string(number);
    m_groups[0][3].value = reference ? std::to_string(reference) : "";
}

// Returns the position after the closing ', or none while more bytes are needed. In "A?'B'" the
// escaped ' is skipped and the result is 5.
std::optional<std::size_t> SegmentEnd(std::string_view bytes, std::size_t start)
{
    for (auto at = bytes.find_first_of("'?@", start); at != kNone; at = bytes.find_first_of("'?@", at)) {
        // Binary data is jumped over as a whole, so a ' inside it does not end the segment.
        if (bytes[at] == '\'')
            return at + 1;
        if (bytes[at] == '?')
            at += 2;
        else if (const auto span = ReadBinary(bytes, at))
            at = span->start + span->size;
        else
            break;
    }
    return std::nullopt;
}

std::vector<Segment> ParseSegments(std::string_view bytes)
{
    std::vector<Segment> segments;
    // Empty input gives an empty list, while leftover bytes without a terminator are an error.
    for (std::size_t start = 0; start < bytes.size();) {
        const auto end = SegmentEnd(bytes, start);
        if (!end)
            throw SyntaxError("the last segment is incomplete");
        segments.emplace_back(bytes.substr(start, *end - start));
        start = *end;
    }
    return segments;
}

std::string JoinSegments(const std::vector<Segment>& segments)
{
    std::string bytes;
    for (const Segment& segment : segments)
        bytes += segment.Text();
    return bytes;
}

const Segment* FindSegment(const std::vector<Segment>& segments, std::string_view type)
{
    // Returns the first match, as a pointer into the vector that must not be used once the vector
    // changes.
    const auto found = std::ranges::find(segments, type, &Segment::Type);
    return found == segments.end() ? nullptr : &*found;
}

std::string Latin1(std::string_view text)
{
    // Only the lead bytes 0xC2 and 0xC3 encode characters up to 0xFF. 0xC3 0xBC turns back into
    // 0xFC, as the cast drops the higher bits.
    std::string bytes;
    for (std::size_t at = 0; at < text.size(); ++at) {
        const auto lead = static_cast<unsigned char>(text[at]);
        if (lead < 0x80)
            bytes += text[at];
        else if ((lead == 0xC2 || lead == 0xC3) && ++at < text.size())
            bytes += static_cast<char>(lead << 6 | (text[at] & 0x3F));
        else
            throw std::invalid_argument(fmt::format("not UTF-8 within Latin-1: {}", text));
    }
    return bytes;
}

// Takes UTF-8 but returns Latin-1 ready for the wire, so the result must not be converted again.
// "a+b" becomes "a?+b".
std::string Escaped(std::string_view text)
{
    std::string escaped;
    for (const char c : Latin1(text)) {
        if (kSyntaxCharacters.find(c) != kNone)
            escaped += '?';
        escaped += c;
    }
    return escaped;
}

std::string Binary(std::string_view bytes)
{
    // The length counts bytes, and the data goes in unescaped because the parser skips it by
    // length.
    return fmt::format("@{}@{}", bytes.size(), bytes);
}

std::optional<long long> ParseNumber(std::string_view text)
{
    long long number = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    // The whole text has to be a number: empty text, "12a", "-0" and values too large for long
    // long all give none, while "007" gives 7.
    if (error != std::errc() || end != text.data() + text.size() || text.starts_with('-'))
        return std::nullopt;
    return number;
}

} // namespace testbank
