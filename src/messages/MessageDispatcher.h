// Sorts the segments of a reply, or of a stored message, into the places of the message where they belong.
#pragma once

#include "messages/qvFNXMessage.h"

#include <map>

class FNXMessage::Dispatcher
{
public:
    // A segment that refers to nothing is an orphan in a reply, and an order in a stored message.
    enum class Source
    {
        Response,
        StoredForm
    };

    Dispatcher(FNXMessage& message, Source source);

    void DispatchSegment(const IPtr<IFNXSegment>& segment);

private:
    void Index(const IPtr<IFNXTransaction>& transaction);
    void Index(const IPtr<IFNXSignature>& signature);

    void HoldSignatureHeader(const IPtr<IFNXSegment>& header);
    void CompleteSignature(const IPtr<IFNXSegment>& trailer);
    void DispatchAcknowledgement(const IPtr<IFNXSegment>& segment);
    void DispatchByReference(const IPtr<IFNXSegment>& segment);
    void AddOrphan(const IPtr<IFNXSegment>& segment);

    FNXMessage& m_message;
    Source m_source;
    // By segment number. Of two that share one, the first holds.
    std::map<LONG, IPtr<IFNXTransaction>> m_orders;
    std::map<LONG, IPtr<IFNXSignature>> m_headers;
    std::map<LONG, IPtr<IFNXSignature>> m_trailers;
};
