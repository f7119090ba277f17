#include "dialog/TanResults.h"

#include "dialog/Messages.h"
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

void ReplaceResponseSegments(const IPtr<IFNXTransaction>& transaction, const std::vector<IPtr<IFNXSegment>>& segments)
{
    const qvFNXSegmentWrapper order = Call(transaction, &IFNXTransaction::get_OrderSegment);
    const bool isHktan = order && order.IsType(u"HKTAN");
    const IPtr<IFNXSegments> responses = Call(transaction, &IFNXTransaction::get_ResponseSegments);
    Call(responses, &IFNXSegments::Clear);
    for (const qvFNXSegmentWrapper segment : segments) {
        if (segment.IsType(u"HITAN") == isHktan)
            Call(responses, &IFNXSegments::Add, segment.Get(), frame::kNoPosition);
    }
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
    const std::vector<IPtr<IFNXSegment>> segments = AllResponseSegments(tanMessage);
    IPtr<IFNXSegment> acknowledgement = FirstOrderAcknowledgement(tanMessage);
    for (const IPtr<IFNXTransaction>& transaction : TransactionsOf(orderMessage)) {
        // Only the first order is acknowledged.
        Call(transaction, &IFNXTransaction::put_Acknowledgement, std::exchange(acknowledgement, nullptr));
        ReplaceResponseSegments(transaction, segments);
    }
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
