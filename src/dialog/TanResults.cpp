#include "dialog/TanResults.h"

#include "dialog/Messages.h"
#include "dialog/TanSegments.h"
#include "frame/Collection.h"

namespace {

void CopyMessageAcknowledgement(const IPtr<IFNXMessage>& from, const IPtr<IFNXMessage>& to)
{
    // A message takes a numbered HIRMG for its acknowledgement, not for an order.
    if (const IPtr<IFNXSegment> acknowledgement = Call(from, &IFNXMessage::get_Acknowledgement))
        Call(to, &IFNXMessage::AddTransaction, acknowledgement);
}

IPtr<IFNXSegment> FirstOrderAcknowledgement(const IPtr<IFNXMessage>& message)
{
    for (const IPtr<IFNXTransaction>& transaction : TransactionsOf(message)) {
        if (IPtr<IFNXSegment> acknowledgement = Call(transaction, &IFNXTransaction::get_Acknowledgement))
            return acknowledgement;
    }
    return nullptr;
}

std::vector<IPtr<IFNXSegment>> AllResponseSegments(const IPtr<IFNXMessage>& message)
{
    std::vector<IPtr<IFNXSegment>> segments;
    for (const IPtr<IFNXTransaction>& transaction : TransactionsOf(message))
        std::ranges::move(ResponseSegmentsOf(transaction), std::back_inserter(segments));
    std::ranges::move(ItemsOf(Call(message, &IFNXMessage::get_OrphanResponseSegments)), std::back_inserter(segments));
    return segments;
}

void Append(const IPtr<IFNXSegments>& collection, const std::vector<IPtr<IFNXSegment>>& segments)
{
    for (const IPtr<IFNXSegment>& segment : segments)
        Call(collection, &IFNXSegments::Add, segment, frame::kNoPosition);
}

void MergeResponseSegments(const IPtr<IFNXMessage>& from, const IPtr<IFNXMessage>& to)
{
    std::vector<IPtr<IFNXSegment>> challenges;
    std::vector<IPtr<IFNXSegment>> results;
    for (const qvFNXSegmentWrapper segment : AllResponseSegments(from))
        (segment.IsType(u"HITAN") ? challenges : results).push_back(segment.Segment());

    const std::vector<IPtr<IFNXTransaction>> transactions = TransactionsOf(to);
    for (const IPtr<IFNXTransaction>& transaction : transactions) {
        const IPtr<IFNXSegments> responses = Call(transaction, &IFNXTransaction::get_ResponseSegments);
        Call(responses, &IFNXSegments::Clear);
        Append(responses, IsHKTAN(transaction) ? challenges : results);
    }
    // A further signatory's message lacks the order, whose results must not get lost.
    if (std::ranges::all_of(transactions, IsHKTAN))
        Append(Call(to, &IFNXMessage::get_OrphanResponseSegments), results);
}

void CopySignatureAcknowledgement(const IPtr<IFNXMessage>& from, const IPtr<IFNXMessage>& to)
{
    for (const IPtr<IFNXSignature>& source : ItemsOf(Call(from, &IFNXMessage::get_Signatures))) {
        const IPtr<IFNXSegment> acknowledgement = Call(source, &IFNXSignature::get_SignatureValueAcknowledgement);
        if (!acknowledgement)
            continue;
        for (const IPtr<IFNXSignature>& target : ItemsOf(Call(to, &IFNXMessage::get_Signatures)))
            Call(target, &IFNXSignature::put_SignatureValueAcknowledgement, acknowledgement);
    }
}

} // namespace

void MergeTanResults(const IPtr<IFNXMessage>& tanMessage, const IPtr<IFNXMessage>& orderMessage)
{
    CopyMessageAcknowledgement(tanMessage, orderMessage);
    // Only the first order is acknowledged.
    IPtr<IFNXSegment> acknowledgement = FirstOrderAcknowledgement(tanMessage);
    for (const IPtr<IFNXTransaction>& transaction : TransactionsOf(orderMessage))
        Call(transaction, &IFNXTransaction::put_Acknowledgement, std::exchange(acknowledgement, nullptr));
    MergeResponseSegments(tanMessage, orderMessage);
    CopySignatureAcknowledgement(tanMessage, orderMessage);
}

void CopyAcknowledgements(const IPtr<IFNXMessage>& tanMessage, const IPtr<IFNXMessage>& orderMessage)
{
    CopyMessageAcknowledgement(tanMessage, orderMessage);
    const std::vector<IPtr<IFNXTransaction>> sources = TransactionsOf(tanMessage);
    const std::vector<IPtr<IFNXTransaction>> targets = TransactionsOf(orderMessage);
    for (size_t index = 0; index < std::min(sources.size(), targets.size()); ++index) {
        if (const IPtr<IFNXSegment> acknowledgement = Call(sources[index], &IFNXTransaction::get_Acknowledgement))
            Call(targets[index], &IFNXTransaction::put_Acknowledgement, acknowledgement);
    }
}
