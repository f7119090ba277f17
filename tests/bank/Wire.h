// The HBCI wire syntax as the test bank reads and writes it. Wire bytes are Latin-1; every other text is UTF-8.
#pragma once

#include <cstddef>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace testbank {

struct SyntaxError : std::runtime_error
{
    using std::runtime_error::runtime_error;
};

class Segment
{
public:
    // The body is the wire text between the head's "+" and the closing "'".
    Segment(std::string_view type, int version, std::string_view body, int reference = 0);

    // Reads the wire text of exactly one segment.
    explicit Segment(std::string_view text);

    const std::string& Type() const { return m_groups[0][0].value; }
    int Number() const { return GetNumber(1, 2); }
    int Version() const { return GetNumber(1, 3); }
    int Reference() const { return GetNumber(1, 4); }
    const std::string& Text() const { return m_text; }

    // Groups and elements count from 1, and group 1 is the head. An absent element is empty, or 0 as a number.
    std::string Get(int group, int element = 1) const;
    int GetNumber(int group, int element = 1) const;
    bool IsBinary(int group, int element = 1) const;
    int GroupCount() const { return static_cast<int>(m_groups.size()); }

    void Renumber(int number, int reference);

private:
    struct Element
    {
        std::string value;
        bool binary = false;
    };

    const Element& At(int group, int element) const;

    std::string m_text;
    std::vector<std::vector<Element>> m_groups;
};

// The position behind the segment that begins at start, or none while that segment is incomplete.
std::optional<std::size_t> SegmentEnd(std::string_view bytes, std::size_t start);

std::vector<Segment> ParseSegments(std::string_view bytes);
std::string JoinSegments(const std::vector<Segment>& segments);

// The first segment of the type, or null.
const Segment* FindSegment(const std::vector<Segment>& segments, std::string_view type);

std::string Latin1(std::string_view text);
std::string Escaped(std::string_view text);
std::string Binary(std::string_view bytes);

// The whole text as a decimal number without sign, or none.
std::optional<long long> ParseNumber(std::string_view text);

} // namespace testbank
