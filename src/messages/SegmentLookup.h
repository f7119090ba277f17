// Reading one data element of a segment, and finding a segment in a bank's parameter data.
#pragma once

#include "qvcom/qvCOM.h"

// Group and element are each a name or a position from 1, where group 1 is the segment head. An element that is unknown
// or has no value gives the empty text or 0; a value that cannot be converted throws.
BString GetSegmentString(const IPtr<IFNXSegment>& segment, const Variant& group, const Variant& element);
LONG GetSegmentLong(const IPtr<IFNXSegment>& segment, const Variant& group, const Variant& element);

// The first segment of exactly this type that has the highest version up to the limit; empty when there is none. A
// limit of 0 or less is no limit.
IPtr<IFNXSegment> FindBankSegment(const IPtr<IFNXBankData>& bankData, TextView type, LONG highestVersion = 0);
