#include "messages/SegmentScanner.h"

#include "platform/automation/Text.h"

#include <charconv>
#include <limits>

namespace {

constexpr size_t kMaxTypeLength = 6;
constexpr size_t kMaxNumberLength = 3;
constexpr size_t kMaxBinaryLength = std::numeric_limits<LONG>::max();

// Takes a field of the segment head and its colon off `head`, if the colon comes in time.
std::optional<std::string_view> TakeHeadField(std::string_view& head, size_t maxLength)
{
    if (head.substr(0, maxLength + 1).find(':') == std::string_view::npos)
        return std::nullopt;
    return platform::TakeUntil(head, ':');
}

} // namespace

SegmentRecord SegmentRecord::Of(std::string bytes)
{
    SegmentRecord record;
    record.bytes = std::move(bytes);
    std::string_view head = record.bytes;
    if (const auto type = TakeHeadField(head, kMaxTypeLength)) {
        record.type = *type;
        if (const auto number = TakeHeadField(head, kMaxNumberLength))
            std::from_chars(number->data(), number->data() + number->size(), record.number);
    }
    return record;
}

std::string Join(std::span<const SegmentRecord> records)
{
    std::string bytes;
    for (const SegmentRecord& record : records)
        bytes += record.bytes;
    return bytes;
}

std::optional<size_t> SegmentScanner::ScanData(std::string_view bytes)
{
    std::string_view rest = bytes;
    while (!rest.empty() && m_state != State::Failed) {
        if (m_state == State::Escaped) {
            rest.remove_prefix(1);
            m_state = State::Text;
        } else if (m_state == State::BinaryLength) {
            ScanBinaryLength(rest);
        } else if (m_state == State::BinaryData) {
            ScanBinaryData(rest);
        } else {
            ScanText(rest);
        }
        if (IsBetweenSegments())
            break;
    }
    if (m_state == State::Failed)
        return std::nullopt;
    return bytes.size() - rest.size();
}

void SegmentScanner::ScanText(std::string_view& rest)
{
    const auto* const special = std::ranges::find_if(rest, [](char c) { return c == '\'' || c == '?' || c == '@'; });
    if (special == rest.end()) {
        m_state = State::Text;
        rest = {};
        return;
    }
    if (*special == '\'')
        m_state = State::BetweenSegments;
    else
        m_state = *special == '?' ? State::Escaped : State::BinaryLength;
    rest = {special + 1, rest.end()};
}

void SegmentScanner::ScanBinaryLength(std::string_view& rest)
{
    const char c = rest.front();
    rest.remove_prefix(1);
    if (c == '@') {
        m_state = m_pendingBytes > 0 ? State::BinaryData : State::Text;
    } else if (platform::IsDigit(c)) {
        m_pendingBytes = m_pendingBytes * 10 + static_cast<size_t>(c - '0');
        if (m_pendingBytes > kMaxBinaryLength)
            m_state = State::Failed;
    } else {
        m_state = State::Failed;
    }
}

void SegmentScanner::ScanBinaryData(std::string_view& rest)
{
    const size_t count = std::min(m_pendingBytes, rest.size());
    rest.remove_prefix(count);
    m_pendingBytes -= count;
    if (m_pendingBytes == 0)
        m_state = State::Text;
}
