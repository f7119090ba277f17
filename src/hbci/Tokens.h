// The separators that give a segment its structure, and the position in the segment that they lead to.
#pragma once

#include "hbci/Error.h"
#include "hbci/Format.h"

#include <limits>

namespace qvHBCI {

inline constexpr char kElementSeparator = '+';
inline constexpr char kGroupSeparator = ':';
inline constexpr char kSegmentEnd = '\'';
inline constexpr char kEscape = '?';
inline constexpr char kBinaryMark = '@';

// The formats of the segment head.
inline constexpr DEFormat kSegmentTypeFormat = {fnxFormatAlphanumeric, {0, 6}};
inline constexpr DEFormat kHeadNumberFormat = {fnxFormatNumeric, {0, 3}};

constexpr bool IsSeparator(char byte)
{
    return byte == kElementSeparator || byte == kGroupSeparator || byte == kSegmentEnd;
}

constexpr bool IsHbciSpecialChar(char byte)
{
    return IsSeparator(byte) || byte == kEscape || byte == kBinaryMark;
}

// The text of a value without the escapes that it has on the wire: each escape stands before the character it keeps.
inline std::string Unescaped(std::string_view text)
{
    std::string plain;
    plain.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == kEscape && ++i == text.size())
            break;
        plain += text[i];
    }
    return plain;
}

// Holds separators back until a value follows them, so that a group and a segment end with their last value.
class TokenWriter
{
public:
    // Room for most segments, which would otherwise grow the text several times on their way.
    TokenWriter() { m_text.reserve(kUsualSegmentSize); }

    Position Where() const { return m_position; }

    void NextElement(LONGLONG steps = 1)
    {
        if (steps == 0)
            return;
        m_heldElementSeparators += static_cast<size_t>(steps);
        m_heldGroupSeparators = 0;
        m_position = {Advanced(m_position.dataElement, steps), 1};
    }

    void NextMember(LONGLONG steps = 1)
    {
        m_heldGroupSeparators += static_cast<size_t>(steps);
        m_position.groupElement = Advanced(m_position.groupElement, steps);
    }

    // Writes the held separators, and gives the text to append a value to. Most values follow a single separator,
    // which is added as a character rather than as a run of them.
    std::string& Flush()
    {
        AppendHeld(m_heldElementSeparators, kElementSeparator);
        AppendHeld(m_heldGroupSeparators, kGroupSeparator);
        return m_text;
    }

    std::string End() && { return std::move(m_text += kSegmentEnd); }

private:
    void AppendHeld(size_t& held, char separator)
    {
        if (held == 1)
            m_text += separator;
        else if (held > 1)
            m_text.append(held, separator);
        held = 0;
    }

    static LONG Advanced(LONG position, LONGLONG steps)
    {
        return static_cast<LONG>(std::min<LONGLONG>(position + steps, std::numeric_limits<LONG>::max()));
    }

    static constexpr size_t kUsualSegmentSize = 128;

    std::string m_text;
    Position m_position = {1, 1};
    size_t m_heldElementSeparators = 0;
    size_t m_heldGroupSeparators = 0;
};

// A group or a segment may end early: a separator of a higher level stands for the expected one, and stays in the text.
// The steps answer false when something else is there.
class TokenReader
{
public:
    explicit TokenReader(std::string_view text, Position position = {1, 1}) : m_rest(text), m_position(position) {}

    Position Where() const { return m_position; }
    // For reading a value off its front.
    std::string_view& Rest() { return m_rest; }

    char Peek() const
    {
        if (m_rest.empty())
            throw Error(kStatusUnknown, m_position, Detail::ReadFailed);
        return m_rest.front();
    }

    bool AtSegmentEnd() const { return Peek() == kSegmentEnd; }
    bool AtElementEnd() const { return Peek() == kElementSeparator || AtSegmentEnd(); }
    bool AtMemberEnd() const { return IsSeparator(Peek()); }

    bool NextElement()
    {
        if (!AtElementEnd())
            return false;
        Skip(kElementSeparator);
        m_position = {m_position.dataElement + 1, 1};
        return true;
    }

    bool NextMember()
    {
        if (!AtMemberEnd())
            return false;
        Skip(kGroupSeparator);
        ++m_position.groupElement;
        return true;
    }

private:
    void Skip(char separator) { m_rest.remove_prefix(m_rest.starts_with(separator) ? 1 : 0); }

    std::string_view m_rest;
    Position m_position = {1, 1};
};

} // namespace qvHBCI
