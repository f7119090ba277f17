/*
 * Files each segment by its type, or else by the number of the segment it refers to. Three maps
 * lead from such numbers to the orders and signatures that the message holds, and they grow as new
 * ones are added. A segment must therefore arrive after the one it refers to. Results go straight
 * into the message, and what finds no place there ends among its orphans.
 */
#include "messages/MessageDispatcher.h"

namespace {

// Skips an owner that has no such segment. The number is read once, so a segment renumbered
// afterwards would still be found under its old number.
template <class Owner>
void Enter(std::map<LONG, IPtr<Owner>>& index, const IPtr<Owner>& owner, HRESULT (Owner::*getSegment)(IFNXSegment**))
{
    if (const IPtr<IFNXSegment> segment = Call(owner, getSegment))
        index.try_emplace(Call(segment, &IFNXSegment::get_SeqNo), owner);
}

template <class Owner>
IPtr<Owner> Lookup(const std::map<LONG, IPtr<Owner>>& index, LONG number)
{
    const auto found = index.find(number);
    return found != index.end() ? found->second : nullptr;
}

} // namespace

FNXMessage::Dispatcher::Dispatcher(FNXMessage& message, Source source) : m_message(message), m_source(source)
{
    // References in a reply point to segments of the request, which the message already holds.
    for (const IPtr<IFNXTransaction>& transaction : message.m_transactions.Items())
        Index(transaction);
    for (const IPtr<IFNXSignature>& signature : message.m_signatures.Items())
        Index(signature);
}

void FNXMessage::Dispatcher::DispatchSegment(const IPtr<IFNXSegment>& segment)
{
    const BString type = Call(segment, &IFNXSegment::get_Type);
    if (type == u"HIRMG")
        m_message.m_acknowledgement = segment;
    else if (type == u"HIRMS")
        DispatchAcknowledgement(segment);
    else if (type == u"HNSHK")
        HoldSignatureHeader(segment);
    else if (type == u"HNSHA")
        CompleteSignature(segment);
    else if (type == u"HIKIM")
        AddOrphan(segment);
    else if (type == u"QVMSG")
        m_message.RestoreProgress(segment);
    else
        DispatchByReference(segment);
}

void FNXMessage::Dispatcher::Index(const IPtr<IFNXTransaction>& transaction)
{
    Enter(m_orders, transaction, &IFNXTransaction::get_OrderSegment);
}

void FNXMessage::Dispatcher::Index(const IPtr<IFNXSignature>& signature)
{
    Enter(m_headers, signature, &IFNXSignature::get_SignatureHeaderSegment);
    Enter(m_trailers, signature, &IFNXSignature::get_SignatureValueSegment);
}

void FNXMessage::Dispatcher::HoldSignatureHeader(const IPtr<IFNXSegment>& header)
{
    (m_message.m_firstPendingHeader ? m_message.m_secondPendingHeader : m_message.m_firstPendingHeader) = header;
}

void FNXMessage::Dispatcher::CompleteSignature(const IPtr<IFNXSegment>& trailer)
{
    // Indexed at once, so that an HIRMS further on can refer to the header or trailer of the new
    // signature.
    Index(m_message.m_signatures.Add(m_message.m_firstPendingHeader, trailer));
    m_message.m_firstPendingHeader = std::exchange(m_message.m_secondPendingHeader, nullptr);
}

void FNXMessage::Dispatcher::DispatchAcknowledgement(const IPtr<IFNXSegment>& segment)
{
    // With two signatures and one order, reference 4 reaches the order, 3 a signature header and 5
    // a signature trailer. Where numbers coincide, the order wins.
    const LONG reference = Call(segment, &IFNXSegment::get_RefSeqNo);
    if (const IPtr<IFNXTransaction> transaction = Lookup(m_orders, reference))
        Call(transaction, &IFNXTransaction::put_Acknowledgement, segment);
    else if (const IPtr<IFNXSignature> byHeader = Lookup(m_headers, reference))
        Call(byHeader, &IFNXSignature::put_SignatureHeaderAcknowledgement, segment);
    else if (const IPtr<IFNXSignature> byTrailer = Lookup(m_trailers, reference))
        Call(byTrailer, &IFNXSignature::put_SignatureValueAcknowledgement, segment);
    else
        AddOrphan(segment);
}

void FNXMessage::Dispatcher::DispatchByReference(const IPtr<IFNXSegment>& segment)
{
    const LONG reference = Call(segment, &IFNXSegment::get_RefSeqNo);
    // A stored order is indexed as it is added, so a later segment that refers to its number joins
    // its responses. Zero means no reference and is not looked up, even if an order were indexed
    // under it.
    if (reference == 0 && m_source == Source::StoredForm)
        Index(m_message.m_transactions.Add(segment));
    else if (const IPtr<IFNXTransaction> transaction = reference != 0 ? Lookup(m_orders, reference) : nullptr)
        Call(Call(transaction, &IFNXTransaction::get_ResponseSegments), &IFNXSegments::Add, segment,
             frame::kNoPosition);
    else
        AddOrphan(segment);
}

void FNXMessage::Dispatcher::AddOrphan(const IPtr<IFNXSegment>& segment)
{
    m_message.m_orphans.Items().push_back(segment);
}
