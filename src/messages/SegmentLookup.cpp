#include "messages/SegmentLookup.h"

BString GetSegmentString(const IPtr<IFNXSegment>& segment, const Variant& group, const Variant& element)
{
    return Call(segment, &IFNXSegment::get_Item, group, element).ToBString();
}

LONG GetSegmentLong(const IPtr<IFNXSegment>& segment, const Variant& group, const Variant& element)
{
    return Call(segment, &IFNXSegment::get_Item, group, element).ToLong();
}

IPtr<IFNXSegment> FindBankSegment(const IPtr<IFNXBankData>& bankData, TextView type, LONG highestVersion)
{
    const IPtr<IFNXSegments> segments = Call(bankData, &IFNXBankData::get_Segments);
    const LONG count = Call(segments, &IFNXSegments::get_Count);
    IPtr<IFNXSegment> best;
    LONG bestVersion = 0;
    for (LONG index = 0; index < count; ++index) {
        IPtr<IFNXSegment> segment = Call(segments, &IFNXSegments::get_Item, index);
        // A segment that has no type yet is no failure; it just is not the one.
        if (BString found; FAILED(segment->get_Type(found.Receive())) || found.View() != type)
            continue;
        LONG version = 0;
        segment->get_Version(&version);
        if ((highestVersion <= 0 || version <= highestVersion) && (!best || version > bestVersion)) {
            best = std::move(segment);
            bestVersion = version;
        }
    }
    return best;
}
