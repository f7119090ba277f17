// The text of one segment, such as "HKSAL:3:5+1234567::280:10020030+N'", to and from its head and values. Faults are
// thrown as qvHBCI::Error.
#pragma once

#include "hbci/Syntax.h"
#include "hbci/ValueStore.h"

#include <optional>

namespace qvHBCI {

struct SegmentHead
{
    std::optional<BString> type;
    std::optional<LONG> seqNo;
    std::optional<LONG> version;
    std::optional<LONG> refSeqNo;
};

SegmentHead ReadSegmentHead(std::string_view text);
ValueStore ReadSegmentBody(std::string_view text, const Syntax& syntax);

// The same in two steps, for a segment that reads its head at once and its body when it is first asked for a value.
// The body of a segment of this type begins where its head ends.
SegmentHead ReadSegmentHead(std::string_view text, size_t& bodyStart);
ValueStore ReadSegmentBody(std::string_view text, size_t bodyStart, TextView type, const Syntax& syntax);

std::string WriteSegment(const SegmentHead& head, const ValueStore& values, const Syntax& syntax);

} // namespace qvHBCI
