/*
 * Holds one HBCI segment as text, as parsed values or both, and converts between the two only when
 * needed. Loading keeps the text and reads just the head; the body is parsed when a value is first
 * read or changed. A change has to begin with BeginChange, which parses what is still unread and
 * drops the text, so that Text writes it anew. Type and version select the syntax for both
 * directions and must be set before either. SegmentSetter and SegmentBytes work directly on this
 * class and use COM or the saved form for other segments.
 */
#include "messages/qvFNXSegment.h"

#include "frame/ClassCreators.h"
#include "hbci/Catalogue.h"
#include "hbci/Protocol.h"
#include "hbci/SegmentCutter.h"
#include "messages/SegmentPayload.h"
#include "messages/Transmogrifier.h"
#include "platform/automation/Variants.h"

#include <ostream>

using qvHBCI::Key;

namespace {

constexpr LONG kFirstHbciVersion = 200;
constexpr LONG kDefaultHbciVersion = 201;
constexpr size_t kMaxVerifyTextLength = 80;

// A key needs a name or a position. Position 0 means that none was given and is accepted only
// beside a name.
Key CheckedKey(TextView name, LONG position)
{
    if (name.empty() && position == 0)
        throw qvCOM::Exception(E_INVALIDARG);
    return {name, position};
}

// A name in the key is still the caller's.
Key KeyOf(const VARIANT& argument)
{
    // An argument may be a reference to another VARIANT, so the reference is followed before the
    // type is tested. Types other than the three below are refused, VT_EMPTY among them.
    const VARIANT address = platform::Dereferenced(argument);
    switch (address.vt) {
    case VT_I2:
        return CheckedKey({}, address.iVal);
    case VT_I4:
        return CheckedKey({}, address.lVal);
    case VT_BSTR:
        return CheckedKey(address.bstrVal, 0);
    default:
        throw qvCOM::Exception(E_INVALIDARG);
    }
}

LONG LookupSegmentVersion(TextView type, LONG hbciVersion)
{
    if (const auto version = qvHBCI::FindSegmentVersion(type, hbciVersion))
        return *version;
    throw qvCOM::Error(E_INVALIDARG,
                       Format(u"HBCI Segment {} wurde für HBCI Version: {} nicht gefunden.", type, hbciVersion));
}

// The one number has two meanings. Below 200 it is already a segment version and is used as it is,
// so 5 stays 5. From 200 on it is an HBCI version, for which the segment version is looked up, and
// 0 stands for HBCI version 201.
LONG SegmentVersionFor(TextView type, LONG version)
{
    if (version == 0)
        return LookupSegmentVersion(type, kDefaultHbciVersion);
    if (version < kFirstHbciVersion)
        return version;
    // FinTS 4.0 messages are converted from those of 3.0.
    return LookupSegmentVersion(type, version >= kFinTS4Version ? kHbci300 : version);
}

} // namespace

ULONG FNXSegment::Release()
{
    // With m_holder set, the payload code handles the release, otherwise the plain reference count
    // does.
    return m_holder ? SegmentPayload::ReleaseSegment(*this) : ReleaseReference();
}

HRESULT FNXSegment::put_Item(VARIANT vGroup, VARIANT vElement, VARIANT vValue)
{
    return Guarded([&] {
        BeginChange();
        // KeyOf would refuse an empty element. Here it means that the value stands for the whole
        // group, and it is stored under kOnlyValue.
        const bool hasElement = platform::Dereferenced(vElement).vt != VT_EMPTY;
        Put(Variant(vValue), KeyOf(vGroup), hasElement ? KeyOf(vElement) : qvHBCI::kOnlyValue);
    });
}

HRESULT FNXSegment::get_Item(VARIANT vGroup, VARIANT vElement, VARIANT* pvValue)
{
    return Returning(pvValue, [&] { return EnsureElementsParsed().Get(KeyOf(vGroup), KeyOf(vElement)); });
}

HRESULT FNXSegment::SetValue(BSTR sGroupName, LONG lGroupPos, BSTR sElementName, LONG lElementPos, VARIANT vValue)
{
    return Guarded([&] {
        BeginChange();
        Put(Variant(vValue), CheckedKey(sGroupName, lGroupPos), CheckedKey(sElementName, lElementPos));
    });
}

HRESULT FNXSegment::put_Type(BSTR sType)
{
    return ChangeHead(m_head.type, sType);
}

HRESULT FNXSegment::get_Type(BSTR* psType)
{
    return Returning(psType, [&] {
        // The type has no default, so reading it before it is set fails. Version and both numbers
        // read as 0 in that case.
        if (!m_head.type)
            throw qvCOM::Exception(DISP_E_TYPEMISMATCH);
        return *m_head.type;
    });
}

HRESULT FNXSegment::put_Version(LONG lVersion)
{
    return ChangeHead(m_head.version, lVersion);
}

HRESULT FNXSegment::get_Version(LONG* plVersion)
{
    return Returning(plVersion, [&] { return m_head.version.value_or(0); });
}

HRESULT FNXSegment::put_SeqNo(LONG lSeqNo)
{
    return ChangeHead(m_head.seqNo, lSeqNo);
}

HRESULT FNXSegment::get_SeqNo(LONG* plSeqNo)
{
    return Returning(plSeqNo, [&] { return m_head.seqNo.value_or(0); });
}

HRESULT FNXSegment::put_RefSeqNo(LONG lRefSeqNo)
{
    return ChangeHead(m_head.refSeqNo, lRefSeqNo);
}

HRESULT FNXSegment::get_RefSeqNo(LONG* plRefSeqNo)
{
    return Returning(plRefSeqNo, [&] { return m_head.refSeqNo.value_or(0); });
}

HRESULT FNXSegment::GetXML(BSTR* psXML)
{
    return Returning(psXML, [&] { return Transmogrifier::GetXML(*this); });
}

HRESULT FNXSegment::PutXML(BSTR sXML)
{
    return Guarded([&] {
        // The old content is dropped before the XML is read, so it does not come back when the XML
        // is refused.
        Reset();
        Transmogrifier::PutXML(sXML, *this);
    });
}

HRESULT FNXSegment::Verify()
{
    return Guarded([&] {
        try {
            // If there is no current text, it is written from the head and the values here, so
            // values that do not fit the syntax show up in this call.
            Text();
        } catch (const platform::ComError& failure) {
            BString text = Format(u"VerifySegment failed for Segment: {} Version {}", m_head.type.value_or(BString()),
                                  m_head.version.value_or(0));
            // The code of the failure is kept, but its text gives way to one that names the
            // segment, cut to 80 characters.
            throw qvCOM::Error(failure.Code(), text.Left(kMaxVerifyTextLength));
        }
        // The values are replaced only once the text has proved readable; else they could never be corrected.
        // A payload stays, or its later changes would not be sent.
        if (m_hasPayload)
            qvHBCI::ReadSegmentBody(m_text, *ObtainSyntax());
        else
            ParseSegmentText();
        // Reached only when the check went through, as each failure above leaves by an exception
        // and keeps the dirty mark.
        SetDirty(false);
    });
}

void FNXSegment::LoadFrom(std::istream& input)
{
    Reset();
    HoldText(qvHBCI::CutSegment(input));
}

void FNXSegment::SaveTo(std::ostream& output)
{
    if (!(output << Text()))
        throw qvCOM::Exception(E_FAIL);
}

void FNXSegment::TakeFrom(std::string_view& bytes)
{
    Reset();
    HoldText(qvHBCI::CutSegment(bytes));
}

void FNXSegment::StartAs(TextView type, LONG version)
{
    BeginChange();
    m_head.type = BString(type);
    m_head.version = version;
}

std::string_view FNXSegment::Text()
{
    // An empty m_text means that there is no current text. With a payload it is written anew on
    // each call, because the payload can change without this segment being told. The returned view
    // points into m_text and holds only until the next call or change.
    if (m_text.empty() || m_hasPayload)
        m_text = qvHBCI::WriteSegment(m_head, m_values, *ObtainSyntax());
    return m_text;
}

// The value is the segment's own: a copy of the caller's, or one that was handed over.
void FNXSegment::Put(Variant value, Key group, Key element)
{
    // The test has to come before the move. Replacing the payload by another value does not take
    // the mark back; the text is then merely written more often than necessary.
    if (value.IsObject() && frame::ImplementationOf<SegmentPayload>(value.punkVal))
        m_hasPayload = true;
    m_values.Put(std::move(value), group, element);
}

// As Put for each value that is not empty, with the group found once. A new group gets room for just these values.
void FNXSegment::PutGroup(std::span<Variant> values, size_t count, Key group)
{
    qvHBCI::ValueGroup& entries = m_values.FindOrAppend(group);
    // The values of a new group are new, and come in the order of their positions.
    const bool isNew = entries.Keys().Size() == 0;
    if (isNew)
        entries.Reserve(count, 0);
    // Empty values are skipped but still counted, so the others keep their positions: from A,
    // empty, C the keys 1 and 3 are stored.
    for (LONG element = 1; auto& value : values) {
        if (!value.IsEmpty()) {
            if (value.IsObject() && frame::ImplementationOf<SegmentPayload>(value.punkVal))
                m_hasPayload = true;
            const Key key = CheckedKey({}, element);
            if (isNew)
                entries.Append(key, std::move(value));
            else
                entries.FindOrAppend(key) = std::move(value);
        }
        ++element;
    }
}

// Only values that stand for a whole group are looked at, not those under a single element.
// Objects are compared by address, so the caller must pass the same interface pointer that was
// stored.
bool FNXSegment::HasValue(const IDispatch* object) const
{
    for (size_t place = 0; place < m_values.Keys().Size(); ++place) {
        const Variant* value = m_values.Find(m_values.Keys().At(place))->Find(qvHBCI::kOnlyValue);
        if (value && value->IsObject() && value->pdispVal == object)
            return true;
    }
    return false;
}

void FNXSegment::Reset()
{
    m_hasPayload = false;
    m_head = {};
    m_text.clear();
    // A payload that is released here looks at the values, so they are replaced before the old ones end.
    std::exchange(m_values, {});
    m_readBy = nullptr;
    // An empty segment counts as parsed. Otherwise the next access would try to read an empty text
    // and fail for want of a type.
    m_isParsed = true;
    SetDirty();
}

void FNXSegment::HoldText(std::string text)
{
    // The head is read first, so an unreadable text is not kept. This also sets m_bodyStart, where
    // EnsureElementsParsed later continues. Old values are not cleared here, which is why both
    // callers reset the segment beforehand.
    m_head = qvHBCI::ReadSegmentHead(text, m_bodyStart);
    m_text = std::move(text);
    m_isParsed = false;
}

// Reads the whole text, head included, because m_bodyStart belongs to the text that was loaded and
// need not fit one that Text has written since.
void FNXSegment::ParseSegmentText()
{
    auto syntax = ObtainSyntax();
    m_values = qvHBCI::ReadSegmentBody(m_text, *syntax);
    // Shares ownership of the syntax, so it lives on beside the values that were read with it.
    m_readBy = std::move(syntax);
    m_isParsed = true;
}

// The head has not changed since the text was read, so only the body is read.
const qvHBCI::ValueStore& FNXSegment::EnsureElementsParsed()
{
    if (!m_isParsed) {
        // This comes first because it throws when the type is missing, and the next line
        // dereferences the type. If anything fails, m_isParsed stays false and the next access
        // tries again.
        auto syntax = ObtainSyntax();
        m_values = qvHBCI::ReadSegmentBody(m_text, m_bodyStart, *m_head.type, *syntax);
        m_readBy = std::move(syntax);
        m_isParsed = true;
    }
    return m_values;
}

void FNXSegment::BeginChange()
{
    // The values must be read before their source is cleared. If that fails, the text is still
    // there and the segment has not changed.
    EnsureElementsParsed();
    m_text.clear();
    SetDirty();
}

template <class Field, class Value>
HRESULT FNXSegment::ChangeHead(Field& field, Value value)
{
    return Guarded([&] {
        // An unread body has to be parsed while the old type and version still stand, since they
        // select its syntax. Only then may the field change.
        BeginChange();
        field = value;
    });
}

std::shared_ptr<const qvHBCI::Syntax> FNXSegment::ObtainSyntax() const
{
    if (!m_head.type || !m_head.version)
        throw qvCOM::Error(E_FAIL, u"ObtainSyntax: Syntax Type or Version is not set");
    if (auto syntax = qvHBCI::FindSyntax(*m_head.type, *m_head.version))
        return syntax;
    throw qvCOM::Error(E_INVALIDARG, Format(u"HBCI Segment {} in Version: {} konnte nicht verarbeitet werden.",
                                            *m_head.type, *m_head.version));
}

// The version can have either meaning that SegmentVersionFor knows. A segment version given
// directly is not looked up here, so an unknown one shows only when the segment is written or
// verified.
IPtr<IFNXSegment> CreateSegment(TextView type, LONG version)
{
    IPtr<FNXSegment> segment = frame::Make<FNXSegment>();
    segment->StartAs(type, SegmentVersionFor(type, version));
    return segment;
}

// m_own stays null for another implementation of IFNXSegment, and the methods then go through
// put_Item.
SegmentSetter::SegmentSetter(IFNXSegment* segment)
    : m_segment(segment), m_own(frame::ImplementationOf<FNXSegment>(segment))
{}

void SegmentSetter::Put(Variant value, LONG group, LONG element) const
{
    if (!m_own) {
        Call(m_segment, &IFNXSegment::put_Item, group, element, value);
        return;
    }
    // FNXSegment::Put does not do this itself, and without it the old text would remain in force
    // and hide the new value.
    m_own->BeginChange();
    m_own->Put(std::move(value), CheckedKey({}, group), CheckedKey({}, element));
}

void SegmentSetter::PutGroup(std::span<Variant> values, LONG group) const
{
    // The COM path skips and counts empty values just as FNXSegment::PutGroup does, so both leave
    // the same values at the same positions.
    if (!m_own) {
        for (LONG element = 1; auto& value : values) {
            if (!value.IsEmpty())
                Call(m_segment, &IFNXSegment::put_Item, group, element, value);
            ++element;
        }
        return;
    }
    const auto count =
        static_cast<size_t>(std::ranges::count_if(values, [](const Variant& value) { return !value.IsEmpty(); }));
    // A group without values is not created, and the segment keeps its text and its dirty state.
    if (count == 0)
        return;
    m_own->BeginChange();
    m_own->PutGroup(values, count, CheckedKey({}, group));
}

void SegmentSetter::ReserveGroups(size_t count) const
{
    // Room is made only before the first group exists. For another implementation the call does
    // nothing.
    if (m_own && m_own->m_values.Keys().Size() == 0)
        m_own->m_values.Reserve(count, 0);
}

void PutSegmentItem(IFNXSegment* segment, Variant value, LONG group, LONG element)
{
    SegmentSetter(segment).Put(std::move(value), group, element);
}

IPtr<IFNXSegment> SegmentFromBytes(std::string_view bytes)
{
    auto segment = frame::Make<FNXSegment>();
    segment->TakeFrom(bytes);
    // Reset, which TakeFrom calls, marks the segment as changed, but one that was just read from
    // bytes has nothing to save.
    segment->SetDirty(false);
    return segment;
}

std::string SegmentBytes(IFNXSegment* segment, bool clearDirty)
{
    auto* own = frame::ImplementationOf<FNXSegment>(segment);
    if (!own)
        return frame::SaveObjectToBytes(segment, clearDirty);
    // Text returns a view into the segment, so the bytes are copied before they leave. The dirty
    // mark is cleared only after the text could be produced.
    std::string bytes(own->Text());
    if (clearDirty)
        own->SetDirty(false);
    return bytes;
}

frame::NewObject NewFNXSegment()
{
    return frame::New<FNXSegment>();
}
