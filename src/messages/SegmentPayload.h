// The base of an object that travels as a value of a segment, may change while it is there, and holds that segment in
// turn. Whoever holds either of the two can reach the other; when nobody else holds one, both end.
#pragma once

#include "qvcom/qvCOM.h"

class FNXSegment;

class SegmentPayload
{
public:
    SegmentPayload(const SegmentPayload&) = delete;
    SegmentPayload& operator=(const SegmentPayload&) = delete;

    // The body of Release for a segment that a payload holds.
    static ULONG ReleaseSegment(FNXSegment& segment);

protected:
    SegmentPayload() = default;
    virtual ~SegmentPayload();

    const IPtr<IFNXSegment>& Segment() const { return m_segment; }
    // Null lets the segment go. Only the library's own segments help to end the pair.
    void HoldSegment(IPtr<IFNXSegment> segment);

    // The body of the class's Release.
    ULONG ReleasePayload();

private:
    // The pointer that the segment has as its value.
    virtual IDispatch* AsValue() = 0;
    // Release without regard to the segment.
    virtual ULONG DropReference() = 0;

    ULONG ReferenceCount();
    bool IsLastReferenceToPair();
    IPtr<IFNXSegment> Untie();

    IPtr<IFNXSegment> m_segment;
    FNXSegment* m_tiedSegment = nullptr; // The same object, while it points back at this one.
};
