// Moves segments and other persistent objects between streams, message buffers and new segment objects. The objects may
// be the host's own. Every failure throws.
#pragma once

#include "qvcom/qvCOM.h"

IPtr<IFNXSegment> CreateSegmentFromStream(const IPtr<IStream>& stream);
// Leaves the object's modified flag as it is.
void SaveObjectToStream(const IPtr<IStream>& stream, IUnknown* object);

// Inserts the object's stream form before the record at `position`; kEndOfBuffer appends.
void WriteObjectToMessageBuffer(const IPtr<IFNXMessageBuffer>& buffer, IUnknown* object, LONG position);
// An index below 0 counts from the end.
IPtr<IFNXSegment> ReadSegmentFromMessageBuffer(LONG index, const IPtr<IFNXMessageBuffer>& buffer);

// What a buffer knows of a record without reading it as a segment.
struct RecordInfo
{
    BString type;
    LONG number = 0;
    LONG size = 0;
};

RecordInfo GetRecordInfo(LONG index, const IPtr<IFNXMessageBuffer>& buffer);
void EraseRecord(LONG index, const IPtr<IFNXMessageBuffer>& buffer);
