// Finds the ends of segments in bytes that may arrive in pieces. It knows the escape character and binary data, and
// nothing of what a segment means.
#pragma once

#include <tellerwork/Automation.h>

#include <optional>
#include <span>
#include <string>

// One segment exactly as it travels. Type and number stay empty until the segment is whole, or if its head is
// unreadable.
struct SegmentRecord
{
    std::string bytes;
    std::string type;
    LONG number = 0;

    static SegmentRecord Of(std::string bytes);
};

std::string Join(std::span<const SegmentRecord> records);

class SegmentScanner
{
public:
    // How many of the bytes belong to the current segment, its closing apostrophe included. Nothing when a binary
    // length is malformed or overflows; the scanner then refuses all further input, since it has lost its place.
    std::optional<size_t> ScanData(std::string_view bytes);

    bool IsBetweenSegments() const { return m_state == State::BetweenSegments; }

    // Of the binary data that the current segment has announced, those that are still to come.
    size_t PendingBinaryBytes() const { return m_state == State::BinaryData ? m_pendingBytes : 0; }

    // From now on all input is refused, as after a malformed binary length.
    void Refuse() { m_state = State::Failed; }

private:
    enum class State
    {
        BetweenSegments,
        Text,
        Escaped,
        BinaryLength,
        BinaryData,
        Failed
    };

    // Each takes at least one byte off `rest`.
    void ScanText(std::string_view& rest);
    void ScanBinaryLength(std::string_view& rest);
    void ScanBinaryData(std::string_view& rest);

    State m_state = State::BetweenSegments;
    size_t m_pendingBytes = 0;
};
