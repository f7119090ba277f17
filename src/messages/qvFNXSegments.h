// An ordered collection of segments, and the segment stream: their texts one after the other, with any whitespace
// between them.
#pragma once

#include "frame/Collection.h"
#include "frame/PersistentObject.h"

#include <functional>
#include <span>

// The library's own code reaches the entries through Items(), and never stores an empty one.
class FNXSegments
    : public frame::FNXCollectionBase<frame::IFNXPersistentObjectImpl<CLSID_FNXSegments, IFNXSegments>, IFNXSegment>
{
public:
    // As the version in a search by type: the first entry of any version, and the first of the highest.
    static constexpr LONG kAnyVersion = 0;
    static constexpr LONG kHighestVersion = 999;

    HRESULT Add(IFNXSegment* piSegment, LONG lBeforeIndex) final;
    HRESULT Remove(LONG lIndex) final;
    HRESULT Clear() final;
    HRESULT FindSegment(IFNXSegment* piSegment, LONG* plIndex) final;
    HRESULT FindSegmentType(BSTR sType, LONG lVersion, LONG* plIndex) final;
    HRESULT FindSegmentSeqNo(LONG lSeqNo, LONG* plIndex) final;

    void LoadFrom(std::istream& input) final;
    void SaveTo(std::ostream& output) final;

    // The type is compared exactly. Gives frame::kNoPosition when there is no such entry.
    LONG PositionOfType(TextView type, LONG version = kAnyVersion) const;

private:
    template <class Search>
    HRESULT Searching(LONG* index, Search search);
};

// As a member of its owner: `ContainedSegments m_segments{*this};`.
using ContainedSegments = frame::Contained<FNXSegments>;

// Hands each segment of a stream to `take`, so that those before a fault are not lost. Their bodies are not parsed yet,
// and they count as modified.
void ReadSegmentStream(std::string_view bytes, const std::function<void(IPtr<IFNXSegment>)>& take);

// Clears the modified flag of each segment.
void WriteSegmentStream(std::ostream& output, std::span<const IPtr<IFNXSegment>> segments);
