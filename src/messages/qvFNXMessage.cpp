/*
 * Exposes the parts and the progress of one message as COM properties and sorts each new order in
 * AddTransaction. Getters answer through Returning from the members or from m_progress, and
 * setters store through Guarded. State, dialog ID and sequence number can only be read through
 * these properties.
 */
#include "messages/qvFNXMessage.h"

#include "frame/ClassCreators.h"
#include "hbci/qvFNXSegmentWrapper.h"

HRESULT FNXMessage::get_Transactions(IFNXTransactions** ppiTransactions)
{
    // The caller gets the message's own collection and not a copy, so changes made through it
    // change this message. The same goes for the signatures and the orphans.
    return Returning(ppiTransactions, [&] { return &m_transactions; });
}

HRESULT FNXMessage::get_Acknowledgement(IFNXSegment** ppiSegment)
{
    return Returning(ppiSegment, [&] { return m_acknowledgement; });
}

HRESULT FNXMessage::get_Signatures(IFNXSignatures** ppiSignatures)
{
    return Returning(ppiSignatures, [&] { return &m_signatures; });
}

HRESULT FNXMessage::get_OrphanResponseSegments(IFNXSegments** ppiSegments)
{
    return Returning(ppiSegments, [&] { return &m_orphans; });
}

HRESULT FNXMessage::get_State(FNXMessageStates* pnState)
{
    return Returning(pnState, [&] { return m_progress.state; });
}

HRESULT FNXMessage::put_NumSignaturesRequired(LONG lCount)
{
    return Guarded([&] { m_progress.signaturesRequired = lCount; });
}

HRESULT FNXMessage::get_NumSignaturesRequired(LONG* plCount)
{
    return Returning(plCount, [&] { return m_progress.signaturesRequired; });
}

HRESULT FNXMessage::get_DialogID(BSTR* psDialogID)
{
    return Returning(psDialogID, [&] { return m_progress.dialogID; });
}

HRESULT FNXMessage::get_SequenceNumber(LONG* plSequenceNumber)
{
    return Returning(plSequenceNumber, [&] { return m_progress.sequenceNumber; });
}

HRESULT FNXMessage::put_HBCIVersion(LONG lHBCIVersion)
{
    return Guarded([&] { m_progress.hbciVersion = lHBCIVersion; });
}

HRESULT FNXMessage::get_HBCIVersion(LONG* plHBCIVersion)
{
    return Returning(plHBCIVersion, [&] { return m_progress.hbciVersion; });
}

HRESULT FNXMessage::AddTransaction(IFNXSegment* piOrderSegment)
{
    return Guarded([&] {
        // The null check comes first because the wrapper reads type and number from the segment.
        // An HIRMG numbered 1 or higher replaces the acknowledgement held so far, while one
        // numbered 0 is added as a transaction.
        if (!piOrderSegment)
            throw qvCOM::Exception(E_FAIL);
        // This is how a dialog acknowledges a message that it did not have to send.
        if (const qvFNXSegmentWrapper segment(piOrderSegment); segment.IsType(u"HIRMG") && segment.GetSeqNo() >= 1)
            m_acknowledgement = piOrderSegment;
        else
            m_transactions.Add(piOrderSegment);
    });
}

frame::NewObject NewFNXMessage()
{
    return frame::New<FNXMessage>();
}
