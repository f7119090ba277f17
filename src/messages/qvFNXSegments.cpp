#include "messages/qvFNXSegments.h"

#include "frame/ClassCreators.h"
#include "hbci/Protocol.h"
#include "messages/qvFNXSegment.h"
#include "qvcom/qvCOMStream.h"

namespace {

void CheckHeadNumber(LONG number)
{
    if (number < 0 || number > kMaxHeadNumber)
        throw qvCOM::Exception(E_INVALIDARG);
}

// True when nothing else is left.
bool SkipWhitespace(std::string_view& bytes)
{
    bytes.remove_prefix(std::min(bytes.find_first_not_of(" \t\r\n"), bytes.size()));
    return bytes.empty();
}

} // namespace

HRESULT FNXSegments::Add(IFNXSegment* piSegment, LONG lBeforeIndex)
{
    return Guarded([&] {
        if (!piSegment)
            throw qvCOM::Exception(E_POINTER);
        Items().Insert(Query<IFNXSegment>(piSegment), lBeforeIndex);
    });
}

HRESULT FNXSegments::Remove(LONG lIndex)
{
    return Guarded([&] { Items().Remove(lIndex); });
}

HRESULT FNXSegments::Clear()
{
    return Guarded([&] { Items().clear(); });
}

// A search that fails answers "not found" as well.
template <class Search>
HRESULT FNXSegments::Searching(LONG* index, Search search)
{
    return Returning(index, [&] {
        *index = frame::kNoPosition;
        return search();
    });
}

HRESULT FNXSegments::FindSegment(IFNXSegment* piSegment, LONG* plIndex)
{
    return Searching(plIndex, [&] { return Items().Find([&](const auto& item) { return item.Get() == piSegment; }); });
}

HRESULT FNXSegments::FindSegmentType(BSTR sType, LONG lVersion, LONG* plIndex)
{
    return Searching(plIndex, [&] {
        if (!sType)
            throw qvCOM::Exception(E_INVALIDARG);
        CheckHeadNumber(lVersion);
        return PositionOfType(sType, lVersion);
    });
}

HRESULT FNXSegments::FindSegmentSeqNo(LONG lSeqNo, LONG* plIndex)
{
    return Searching(plIndex, [&] {
        CheckHeadNumber(lSeqNo);
        return Items().Find([&](const auto& item) { return Call(item, &IFNXSegment::get_SeqNo) == lSeqNo; });
    });
}

void FNXSegments::LoadFrom(std::istream& input)
{
    Items().clear();
    ReadSegmentStream(qvCOM::ReadToEnd(input), [&](IPtr<IFNXSegment> segment) { Items().Insert(std::move(segment)); });
}

void FNXSegments::SaveTo(std::ostream& output)
{
    WriteSegmentStream(output, Items());
}

LONG FNXSegments::PositionOfType(TextView type, LONG version) const
{
    LONG highestVersion = 0;
    LONG positionOfHighest = frame::kNoPosition;
    for (LONG position = 0; position < std::ssize(Items()); ++position) {
        const auto& segment = Items().At(position);
        if (Call(segment, &IFNXSegment::get_Type).View() != type)
            continue;
        const LONG found = Call(segment, &IFNXSegment::get_Version);
        if (version != kHighestVersion) {
            if (version == kAnyVersion || version == found)
                return position;
        } else if (found > highestVersion) {
            highestVersion = found;
            positionOfHighest = position;
        }
    }
    return positionOfHighest;
}

void ReadSegmentStream(std::string_view bytes, const std::function<void(IPtr<IFNXSegment>)>& take)
{
    while (!SkipWhitespace(bytes)) {
        auto segment = frame::Make<FNXSegment>();
        segment->TakeFrom(bytes);
        take(std::move(segment));
    }
}

void WriteSegmentStream(std::ostream& output, std::span<const IPtr<IFNXSegment>> segments)
{
    for (const auto& segment : segments)
        output << SegmentBytes(segment.Get(), true);
}

frame::NewObject NewFNXSegments()
{
    return frame::New<FNXSegments>();
}
