// How a SEPA message comes by its document, and what it tells its order segment.
#include "sepa/SepaAccounts.h"
#include "sepa/qvFNXSepaMessage.h"

namespace {

constexpr TextView kMessageElement = u"SEPAPainMessage1";
constexpr TextView kDescriptorElement = u"SEPADescriptor1";

// Not every segment has these elements, so a failure only means that there is no value, or no place for one.
Variant ValueIn(IFNXSegment& segment, TextView element)
{
    Variant value;
    segment.get_Item(Variant(element), Variant(1), value.Receive());
    return value;
}

void PutInto(IFNXSegment& segment, TextView element, const Variant& value)
{
    segment.put_Item(Variant(element), Variant(1), value);
}

} // namespace

void FNXSepaMessage::InitializeMessage()
{
    if (!Segment()) {
        throw qvCOM::Error(E_FAIL, u"The SEPA Message must have been initialized before adding orders. You can do this "
                                   u"by setting the Descriptor, calling LoadXml or by assigning a FNXSegment object");
    }
    InitializeMessage(ChoosePainVersion(Segment(), m_fromAccount));
}

void FNXSepaMessage::InitializeMessage(const PainVersion& version)
{
    const bool needsType = Segment() && version.hasLocalInstrument;
    auto document = PainDocument::Create(version, needsType ? Call(Segment(), &IFNXSegment::get_Type) : BString());
    if (m_fromAccount)
        WriteOriginatorAccount(*document, m_fromAccount);
    Adopt(std::move(document), {});
    WriteAccountToSegment();
}

void FNXSepaMessage::InitializeMessage(const xml::Document& xml)
{
    const auto document = PainDocument::Load(xml);
    const auto fromAccount = m_fromAccount
                                 ? m_fromAccount
                                 : ReadAccountFromNode(*document, document->PaymentBlock(), document->Originator());
    const frame::Link<IFNXSepaMessage> message(*this);
    FNXSepaOrders::List orders;
    for (const PainElement& transaction : document->Transactions()) {
        const auto toAccount = ReadAccountFromNode(*document, transaction, document->Counterparty());
        orders.push_back(frame::Make<FNXSepaOrder>(message, document, transaction, toAccount));
    }
    Adopt(document, std::move(orders));
    m_fromAccount = fromAccount;
    // The segment may have come first, and a loaded document brings its own ordering account.
    WriteAccountToSegment();
}

void FNXSepaMessage::Adopt(std::shared_ptr<const PainDocument> document, FNXSepaOrders::List orders)
{
    // Ask the bank first, which may fail; after that nothing does.
    const auto descriptor = Segment() ? std::optional(DetermineDescriptor(*document, m_fromAccount)) : std::nullopt;
    const bool isOtherVersion = m_document && &m_document->Version() != &document->Version();
    if (m_document)
        m_document->Retire();
    m_document = std::move(document);
    m_orders->Replace(std::move(orders));
    if (descriptor)
        ApplyDescriptor(*descriptor, isOtherVersion);
}

void FNXSepaMessage::AttachTo(const IPtr<IFNXSegment>& segment)
{
    const IPtr<IFNXSegment> previous = Segment();
    const BString previousDescriptor =
        segment == previous ? m_writtenDescriptor : std::exchange(m_writtenDescriptor, {});
    HoldSegment(segment);
    if (!segment)
        return;
    try {
        LoadStoredMessage();
    } catch (...) {
        HoldSegment(previous);
        m_writtenDescriptor = previousDescriptor;
        throw;
    }
    PutInto(*segment, kMessageElement, AsValue());
    UpdateDescriptor();
    WriteAccountToSegment();
}

void FNXSepaMessage::LoadStoredMessage()
{
    const Variant value = ValueIn(*Segment(), kMessageElement);
    const auto stored = value.IsObject() ? TryQuery<IFNXDataObject2>(value.punkVal) : nullptr;
    // A segment that was read without a message has an empty data object in its place.
    if (stored && Call(stored, &IFNXDataObject2::GetString).Length() > 0)
        Call(stored, &IFNXDataObject2::WriteToObject, AsValue());
}

// Without a document there is no descriptor yet, but the account's numbers may go into the segment already.
void FNXSepaMessage::UpdateDescriptor()
{
    if (!Segment())
        return;
    if (m_document)
        ApplyDescriptor(DetermineDescriptor(*m_document, m_fromAccount), false);
    else
        m_nationalAccountAllowed = NationalAccountAllowed(m_fromAccount).value_or(m_nationalAccountAllowed);
}

// A descriptor that is present stays, unless we wrote it ourselves for a version that the document no longer has.
void FNXSepaMessage::ApplyDescriptor(const SepaDescriptor& descriptor, bool isOtherVersion)
{
    m_nationalAccountAllowed = descriptor.nationalAccountAllowed.value_or(m_nationalAccountAllowed);
    const Variant value = ValueIn(*Segment(), kDescriptorElement);
    const TextView present = value.vt == VT_BSTR ? TextView(value.bstrVal) : TextView();
    if (present.empty() || (isOtherVersion && present == m_writtenDescriptor.View())) {
        PutInto(*Segment(), kDescriptorElement, descriptor.text);
        m_writtenDescriptor = descriptor.text;
    }
}

void FNXSepaMessage::WriteAccountToSegment() const
{
    if (m_fromAccount && Segment())
        WriteOriginatorAccount(*Segment(), m_fromAccount, m_nationalAccountAllowed);
}
