#include "hbci/qvFNXSegmentWrapper.h"

#include "qvcom/Upcalls.h"

qvFNXSegmentWrapper::qvFNXSegmentWrapper(TextView type, LONG version)
{
    try {
        m_segment = CreateSegment(type, version);
    } catch (const platform::ComError& failure) {
        throw qvCOM::Error(failure.Code(),
                           Format(u"Could not Create Segment: {} Version: {}", type, static_cast<ULONG>(version)));
    }
}

BString qvFNXSegmentWrapper::GetType() const
{
    return Call(m_segment, &IFNXSegment::get_Type);
}

void qvFNXSegmentWrapper::SetType(TextView type) const
{
    Call(m_segment, &IFNXSegment::put_Type, type);
}

LONG qvFNXSegmentWrapper::GetVersion() const
{
    return Call(m_segment, &IFNXSegment::get_Version);
}

void qvFNXSegmentWrapper::SetVersion(LONG version) const
{
    Call(m_segment, &IFNXSegment::put_Version, version);
}

LONG qvFNXSegmentWrapper::GetSeqNo() const
{
    return Call(m_segment, &IFNXSegment::get_SeqNo);
}

void qvFNXSegmentWrapper::SetSeqNo(LONG seqNo) const
{
    Call(m_segment, &IFNXSegment::put_SeqNo, seqNo);
}

LONG qvFNXSegmentWrapper::GetRefSeqNo() const
{
    return Call(m_segment, &IFNXSegment::get_RefSeqNo);
}

void qvFNXSegmentWrapper::SetRefSeqNo(LONG refSeqNo) const
{
    Call(m_segment, &IFNXSegment::put_RefSeqNo, refSeqNo);
}

Variant qvFNXSegmentWrapper::GetItem(const Variant& group, const Variant& element) const
{
    return Call(m_segment, &IFNXSegment::get_Item, group, element);
}

bool qvFNXSegmentWrapper::HasItem(const Variant& group, const Variant& element) const
{
    return !GetItem(group, element).IsEmpty();
}

BString qvFNXSegmentWrapper::GetString(const Variant& group, const Variant& element) const
{
    return GetItem(group, element).ToBString();
}

LONG qvFNXSegmentWrapper::GetLong(const Variant& group, const Variant& element) const
{
    return GetItem(group, element).ToLong();
}

bool qvFNXSegmentWrapper::GetBool(const Variant& group, const Variant& element) const
{
    return GetItem(group, element).ToBool();
}

void qvFNXSegmentWrapper::SetItem(const Variant& value, const Variant& group, const Variant& element) const
{
    Call(m_segment, &IFNXSegment::put_Item, group, element, value);
}

void qvFNXSegmentWrapper::SetString(TextView text, const Variant& group, const Variant& element) const
{
    SetItem(BString(text), group, element);
}

void qvFNXSegmentWrapper::SetLong(LONG number, const Variant& group, const Variant& element) const
{
    SetItem(number, group, element);
}

void qvFNXSegmentWrapper::SetDate(qvCOM::Date date, const Variant& group, const Variant& element) const
{
    SetItem(date, group, element);
}

void qvFNXSegmentWrapper::Save(IStream* stream) const
{
    Call(Query<IPersistStream>(m_segment), &IPersistStream::Save, stream, FALSE);
}
