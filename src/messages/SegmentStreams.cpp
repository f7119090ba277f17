#include "messages/SegmentStreams.h"

#include "messages/qvFNXMessageBuffer.h"
#include "messages/qvFNXSegment.h"

namespace {

// The end of the range that holds just this record.
LONG EndAfter(LONG index)
{
    return index == kLastRecord || index == kEndOfBuffer ? kEndOfBuffer : index + 1;
}

IPtr<IStream> OpenStream(const IPtr<IFNXMessageBuffer>& buffer, LONG begin, LONG end, LONG mode)
{
    return Query<IStream>(Call(buffer, &IFNXMessageBuffer::CreateStream, begin, end, mode));
}

} // namespace

IPtr<IFNXSegment> CreateSegmentFromStream(const IPtr<IStream>& stream)
{
    IPtr<IFNXSegment> segment = frame::Make<FNXSegment>();
    Call(Query<IPersistStream>(segment), &IPersistStream::Load, stream);
    return segment;
}

void SaveObjectToStream(const IPtr<IStream>& stream, IUnknown* object)
{
    Call(Query<IPersistStream>(object), &IPersistStream::Save, stream, FALSE);
}

void WriteObjectToMessageBuffer(const IPtr<IFNXMessageBuffer>& buffer, IUnknown* object, LONG position)
{
    // Our own segment goes into our own buffer without a stream between them, which would copy its text twice. Its
    // text is always one whole segment: it was cut as one, or written as one.
    auto* const ownBuffer = frame::ImplementationOf<FNXMessageBuffer>(buffer.Get());
    auto* const ownSegment = object ? frame::ImplementationOf<FNXSegment>(object) : nullptr;
    if (!ownBuffer || !ownSegment)
        return SaveObjectToStream(OpenStream(buffer, position, kEndOfBuffer, kBufferWriteMode), object);
    const size_t place = ownBuffer->WritePosition(position);
    ownBuffer->InsertSegment(place, ownSegment->Text());
}

IPtr<IFNXSegment> ReadSegmentFromMessageBuffer(LONG index, const IPtr<IFNXMessageBuffer>& buffer)
{
    if (const auto* own = frame::ImplementationOf<FNXMessageBuffer>(buffer.Get()))
        return SegmentFromBytes(own->RecordAt(index).bytes);
    return CreateSegmentFromStream(OpenStream(buffer, index, EndAfter(index), kBufferReadMode));
}

RecordInfo GetRecordInfo(LONG index, const IPtr<IFNXMessageBuffer>& buffer)
{
    RecordInfo info;
    Call(buffer, &IFNXMessageBuffer::SegmentInfo, index, info.type.Address(), &info.number, &info.size);
    return info;
}

void EraseRecord(LONG index, const IPtr<IFNXMessageBuffer>& buffer)
{
    Call(buffer, &IFNXMessageBuffer::EraseSegments, index, EndAfter(index));
}
