// Typed access to a segment for the library's own code. Every failure throws, and an empty wrapper throws E_POINTER.
//
// Groups count from 1, the head being group 1. Elements count from 1 inside their group, and a plain data element is
// element 1 of a group of its own. A name ends in the occurrence number: "SEPADescriptor1". In a segment that was read,
// a value has both addresses; one that was put is found only under the kind of address that it was put with.
#pragma once

#include "qvcom/qvCOM.h"

// Copies share the segment.
class qvFNXSegmentWrapper
{
public:
    qvFNXSegmentWrapper() = default;
    // Stays empty for null, and for an object that is no segment.
    qvFNXSegmentWrapper(IUnknown* object) : m_segment(TryQuery<IFNXSegment>(object)) {}
    template <class T>
    qvFNXSegmentWrapper(const IPtr<T>& object) : m_segment(TryQuery<IFNXSegment>(object))
    {}
    // A new segment. `version` is a segment version or an HBCI version, as for CreateSegment.
    qvFNXSegmentWrapper(TextView type, LONG version);

    IFNXSegment* Get() const { return m_segment.Get(); }
    const IPtr<IFNXSegment>& Segment() const { return m_segment; }
    explicit operator bool() const { return static_cast<bool>(m_segment); }

    BString GetType() const;
    void SetType(TextView type) const;
    // Without case.
    bool IsType(TextView type) const { return GetType() == type; }
    LONG GetVersion() const;
    void SetVersion(LONG version) const;
    LONG GetSeqNo() const;
    void SetSeqNo(LONG seqNo) const;
    LONG GetRefSeqNo() const;
    void SetRefSeqNo(LONG refSeqNo) const;

    // Each address is a position or a name. The result is empty when the segment has no such value.
    Variant GetItem(const Variant& group, const Variant& element = 1) const;
    Variant GetItemAt(LONG group, LONG element = 1) const { return GetItem(group, element); }
    bool HasItem(const Variant& group, const Variant& element = 1) const;
    // An absent value gives the empty text, 0 and false.
    BString GetString(const Variant& group, const Variant& element = 1) const;
    LONG GetLong(const Variant& group, const Variant& element = 1) const;
    bool GetBool(const Variant& group, const Variant& element = 1) const;

    void SetItem(const Variant& value, const Variant& group, const Variant& element) const;
    void SetGroupItem(const Variant& value, const Variant& group) const { SetItem(value, group, 1); }
    void SetString(TextView text, const Variant& group, const Variant& element = 1) const;
    void SetLong(LONG number, const Variant& group, const Variant& element = 1) const;
    void SetDate(qvCOM::Date date, const Variant& group, const Variant& element = 1) const;

    // Leaves the segment's modified flag as it is.
    void Save(IStream* stream) const;

private:
    IPtr<IFNXSegment> m_segment;
};
