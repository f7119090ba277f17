// What a host does with a dialog that has begun: execute orders, end it, abort it.
#include "dialog/TanResults.h"
#include "dialog/qvFNXDialog.h"
#include "foundation/MessageText.h"
#include "messages/SecuritySegments.h"

namespace {

// Stands in for the answer to a dialog end that is not sent.
void AcknowledgeLocally(const IPtr<IFNXMessage>& message)
{
    constexpr LONG kVersion = 3;
    const qvFNXSegmentWrapper acknowledgement(u"HIRMG", kVersion);
    acknowledgement.SetString(u"10", kFirstReturnGroup, kReturnCodeElement);
    acknowledgement.SetString(u"OK", kFirstReturnGroup, kReturnTextElement);
    acknowledgement.SetSeqNo(1);
    Call(message, &IFNXMessage::AddTransaction, acknowledgement.Get());
}

// Before the TAN step that may come first, since the bank would take the new PIN as the wire leaves it.
void RequireSendableNewPin(const IPtr<IFNXSegment>& order)
{
    const qvFNXSegmentWrapper segment(order);
    if (segment.IsType(u"HKPAE") || segment.IsType(u"DKPAE"))
        RequireUnchangedOnTheWire(NewPinOf(segment), u"Die neue PIN");
}

// A host's own message may carry a PIN change as well as one order that the dialog builds.
void RequireSendableNewPins(const IPtr<IFNXMessage>& message)
{
    for (const auto& transaction : TransactionsOf(message)) {
        if (const auto order = Call(transaction, &IFNXTransaction::get_OrderSegment))
            RequireSendableNewPin(order);
    }
}

} // namespace

DialogDriver::Turn FNXDialog::TakeTurnWhenReady()
{
    return m_driver->TakeTurn({fnxDialogReady}, "FNXErr4");
}

void FNXDialog::ResetTanState()
{
    if (m_tanContext)
        m_tanContext->Reset();
    m_pendingNewPIN.clear();
}

// An asynchronous host gets the message that is being sent, and finds the answer in it later.
IPtr<IFNXMessage> FNXDialog::Perform(DialogDriver::Turn& turn, Message message, Task<Message> operation)
{
    const Message answer = turn.Run(std::move(operation), m_isAsynchronous);
    return answer ? answer : message;
}

frame::Task<IPtr<IFNXMessage>> FNXDialog::Execute(Message message)
{
    ResetTanState();
    const Message answer = co_await RunActivity(fnxDialogExecuting, message);
    ResetTanState();
    co_return answer;
}

frame::Task<IPtr<IFNXMessage>> FNXDialog::ExecuteOrder(Message message, IPtr<IFNXSegment> order)
{
    const Message answer = co_await Execute(message);
    // A FinTS 4.0 answer does not know its order.
    if (answer != message) {
        if (const std::vector<Transaction> transactions = TransactionsOf(answer); transactions.empty())
            AddOrder(answer, order);
        else
            Call(transactions.front(), &IFNXTransaction::put_OrderSegment, order);
        // An asynchronous host holds the request, and has no other way to the answer.
        if (m_driver->IsAsynchronous())
            MergeTanResults(answer, message);
    }
    co_return answer;
}

HRESULT FNXDialog::ExecuteMessage(IFNXMessage* paMessage)
{
    return Guarded([&] {
        if (!paMessage)
            throw qvCOM::Error(E_INVALIDARG, LoadMessageText("FNXErr1"));
        DialogDriver::Turn turn = TakeTurnWhenReady();
        RequireSendableNewPins(paMessage);
        Perform(turn, paMessage, Execute(paMessage));
    });
}

HRESULT FNXDialog::ExecuteSegment(IFNXSegment* piSegment, IFNXMessage** ppiMessage)
{
    return Returning(ppiMessage, [&] {
        if (!piSegment)
            throw qvCOM::Exception(E_INVALIDARG);
        DialogDriver::Turn turn = TakeTurnWhenReady();
        RequireSendableNewPin(piSegment);
        Message message = NewMessage(m_hbciVersion);
        AddOrder(message, piSegment);
        if (!m_webScraping)
            return Perform(turn, message, ExecuteOrder(message, piSegment));
        WebScrapingExecute(piSegment, message);
        return message;
    });
}

HRESULT FNXDialog::ExecuteSpecial(FNXSpecialTransactionTypes nTransactionType, IFNXMessage* piMessage,
                                  IFNXMessage** ppiMessage)
{
    return Returning(ppiMessage, [&] {
        DialogDriver::Turn turn = TakeTurnWhenReady();
        if (piMessage)
            return ExecuteGivenMessage(turn, piMessage);
        const Message message = NewMessage(m_hbciVersion);
        if (nTransactionType == fnxSpecialTransactionBlockUserKeys)
            BuildHKSSP(message);
        if (nTransactionType & fnxSpecialTransactionUpdateSignatureKey)
            BuildHKSAK(message, fnxTempSignatureKeyID, m_security);
        if (nTransactionType & fnxSpecialTransactionUpdateCipheringKey)
            BuildHKSAK(message, fnxTempCipheringKeyID, m_security);
        return Perform(turn, message, Execute(message));
    });
}

// The keys are the new medium's, but it is the old one that signs for them.
HRESULT FNXDialog::ChangeSecurityMedia(IFNXSecurity* piSecurity, FNXSpecialTransactionTypes nTransactionType,
                                       IFNXMessage* piMessage, IFNXMessage** ppiMessage)
{
    return Returning(ppiMessage, [&] {
        DialogDriver::Turn turn = TakeTurnWhenReady();
        if (piMessage)
            return ExecuteGivenMessage(turn, piMessage);
        const Message message = NewMessage(m_hbciVersion);
        if (nTransactionType & fnxSpecialTransactionUpdateSignatureKey)
            BuildHKSAK(message, fnxUserSignatureKeyID, piSecurity);
        if (nTransactionType & fnxSpecialTransactionUpdateCipheringKey)
            BuildHKSAK(message, fnxUserCipheringKeyID, piSecurity);
        return Perform(turn, message, Execute(message));
    });
}

// The host is not handed its own message back, only an answer that is a message of its own.
IPtr<IFNXMessage> FNXDialog::ExecuteGivenMessage(DialogDriver::Turn& turn, const Message& message)
{
    RequireSendableNewPins(message);
    const Message answer = Perform(turn, message, Execute(message));
    return answer != message ? answer : nullptr;
}

HRESULT FNXDialog::EndDialog(IFNXMessage* paEndDialogMessage, IFNXMessage** ppiMessage)
{
    return Returning(ppiMessage, [&] {
        DialogDriver::Turn turn = TakeTurnWhenReady();
        ResetTanState();
        Message message = paEndDialogMessage;
        if (!message) {
            message = NewMessage(m_hbciVersion);
            BuildHKEND(message);
        }
        if (SendsEndMessage())
            return Perform(turn, message, RunActivity(fnxDialogEnding, message));
        if (m_webScraping)
            EndWebScrapingDialog();
        AcknowledgeLocally(message);
        return message;
    });
}

bool FNXDialog::SendsEndMessage() const
{
    // These kinds of FinTS 4.0 dialog end with their only message.
    const bool hasEnded = IsFinTS4() && (!m_datagram.IsEmpty() || IsAnonymousDialog() || IsSynchronizationDialog());
    return !m_webScraping && !hasEnded;
}

HRESULT FNXDialog::Abort()
{
    return Guarded([&] {
        const IPtr<IFNXDialog> aliveDuringEvents(this);
        m_driver->NoteAbort();
        if (const FNXDialogStates state = m_driver->State(); state != fnxDialogIdle && state != fnxDialogAborted)
            m_transport.Cancel();
    });
}
