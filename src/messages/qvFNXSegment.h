// One HBCI segment. One that was read keeps its text byte for byte and parses the body when a value is first touched;
// one that was changed forms its text anew when it is next saved.
#pragma once

#include "frame/PersistentObject.h"
#include "hbci/SegmentText.h"
#include "qvcom/Upcalls.h" // Declares CreateSegment.

#include <span>

class SegmentPayload;

class FNXSegment final : public frame::IFNXPersistentObjectImpl<CLSID_FNXSegment, IFNXSegment3, IFNXTransmogrify>
{
public:
    ULONG Release() override;

    HRESULT put_Item(VARIANT vGroup, VARIANT vElement, VARIANT vValue) override;
    HRESULT get_Item(VARIANT vGroup, VARIANT vElement, VARIANT* pvValue) override;
    HRESULT SetValue(BSTR sGroupName, LONG lGroupPos, BSTR sElementName, LONG lElementPos, VARIANT vValue) override;
    HRESULT put_Type(BSTR sType) override;
    HRESULT get_Type(BSTR* psType) override;
    HRESULT put_Version(LONG lVersion) override;
    HRESULT get_Version(LONG* plVersion) override;
    HRESULT put_SeqNo(LONG lSeqNo) override;
    HRESULT get_SeqNo(LONG* plSeqNo) override;
    HRESULT put_RefSeqNo(LONG lRefSeqNo) override;
    HRESULT get_RefSeqNo(LONG* plRefSeqNo) override;
    HRESULT GetXML(BSTR* psXML) override;
    HRESULT PutXML(BSTR sXML) override;
    HRESULT Verify() override;

    // Reads one segment, and leaves what follows it in the stream.
    void LoadFrom(std::istream& input) override;
    void SaveTo(std::ostream& output) override;

    // Reads one segment off the front of the bytes.
    void TakeFrom(std::string_view& bytes);
    // Gives a new segment its type and version, as put_Type and put_Version would.
    void StartAs(TextView type, LONG version);
    // Formed if need be, and valid until the segment changes or is asked again.
    std::string_view Text();

private:
    friend class SegmentPayload;

    friend class SegmentSetter;

    void Put(Variant value, qvHBCI::Key group, qvHBCI::Key element);
    void PutGroup(std::span<Variant> values, size_t count, qvHBCI::Key group);
    bool HasValue(const IDispatch* object) const;
    void Reset();
    void HoldText(std::string text);
    void ParseSegmentText();
    const qvHBCI::ValueStore& EnsureElementsParsed();
    void BeginChange();
    template <class Field, class Value>
    HRESULT ChangeHead(Field& field, Value value);
    std::shared_ptr<const qvHBCI::Syntax> ObtainSyntax() const;

    qvHBCI::SegmentHead m_head;
    std::string m_text;     // Empty when none is held.
    size_t m_bodyStart = 0; // In the text that was read, until its body is parsed.
    // Values that were read are named after the elements of the description, which they keep.
    std::shared_ptr<const qvHBCI::Syntax> m_readBy;
    qvHBCI::ValueStore m_values;
    bool m_isParsed = true;    // False while only the text knows the values.
    bool m_hasPayload = false; // A payload changes without telling, so no text that was formed from it is used twice.
    std::atomic<SegmentPayload*> m_holder = nullptr; // The payload that holds this segment.
};

// The first segment of the bytes, as loading a new segment from a stream would give it.
IPtr<IFNXSegment> SegmentFromBytes(std::string_view bytes);

// Sets values as put_Item does, at positions that the library's own code knows. One of our segments takes each value
// over as it is, without the copies and conversions of a call through the interface; a host's gets that call.
class SegmentSetter
{
public:
    explicit SegmentSetter(IFNXSegment* segment);

    void Put(Variant value, LONG group, LONG element = 1) const;
    // The values go to the elements of the group in their order, but for those that are empty, and are moved from.
    void PutGroup(std::span<Variant> values, LONG group) const;
    // Room for this many groups, for a segment that has none yet.
    void ReserveGroups(size_t count) const;

private:
    IFNXSegment* m_segment;
    FNXSegment* m_own; // Null for a host's segment.
};

// The same for a single value.
void PutSegmentItem(IFNXSegment* segment, Variant value, LONG group, LONG element = 1);

// What saving the segment to a stream would write. It may be an object of the host's.
std::string SegmentBytes(IFNXSegment* segment, bool clearDirty = false);
