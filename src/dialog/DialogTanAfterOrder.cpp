// TAN process 2: the bank holds the order and has answered it with a challenge. The TANs follow in messages of their
// own, and the bank's last answer becomes that of the order.
#include "dialog/Cosigner.h"
#include "dialog/TanMedia.h"
#include "dialog/TanMethods.h"
#include "dialog/TanResults.h"
#include "dialog/qvFNXDialog.h"
#include "foundation/XmlTools.h"

namespace {

constexpr LONG kFirstVersionWithCancellation = 2;

// Keeps the codes from kFirstWarningCode up to, but not including, kFirstErrorCode, and joins
// their texts with line breaks: "A" and "B" become "A\r\nB". Without a warning the result is
// empty.
BString WarningsOf(const IPtr<IFNXTransaction>& transaction)
{
    BString warnings;
    for (const BankReturn& entry : ReturnsOf(Call(transaction, &IFNXTransaction::get_Acknowledgement))) {
        if (entry.code >= kFirstWarningCode && entry.code < kFirstErrorCode)
            warnings.Append(warnings.IsEmpty() ? u"" : u"\r\n").Append(entry.text);
    }
    return warnings;
}

// The cancellation element is written only when it is wanted, because an HKTAN below version 2 has
// no place for it. AnswerChallenge has turned such a cancellation down before it gets here.
qvFNXSegmentWrapper NewTanHKTAN(const qvFNXSegmentWrapper& hitan, bool announcesMore, bool cancelsOrder)
{
    const qvFNXSegmentWrapper hktan = NewFollowingHKTAN(TanStep::Tan, hitan);
    SetUnlessEmpty(hktan, u"TANListennummer1", hitan.GetString(u"TANListennummer1"));
    hktan.SetGroupItem(announcesMore, u"WeitereTANfolgt1");
    if (cancelsOrder)
        hktan.SetGroupItem(true, u"Stornieren1");
    return hktan;
}

} // namespace

// The result tells whether there was a challenge. On false the user has not been asked and nothing
// has changed. On true the TAN has either been left in m_parameters for the host, when returnTAN
// is "1", or been sent to the bank.
frame::Task<bool> FNXDialog::ProcessHITAN(Message message, Transaction hktan, Transaction waiting)
{
    const std::vector<qvFNXSegmentWrapper> challenges = ChallengesOf(hktan);
    if (challenges.empty())
        co_return false;

    const TanEntry entry = AskForTanEntry(challenges.front(), WarningsOf(waiting));
    // Set by the first challenge only. A later one must not replace it, since ConcludeOrder merges
    // the bank's last answer into this message.
    if (!m_tanContext->OrderMessage)
        m_tanContext->OrderMessage = message;
    if (m_parameters.returnTAN == u"1") {
        m_parameters.tan = entry.tan;
        m_parameters.storno = entry.storno;
    } else {
        co_await AnswerChallenge(challenges.front(), entry);
    }
    co_return true;
}

FNXDialog::TanEntry FNXDialog::AskForTanEntry(const qvFNXSegmentWrapper& hitan, TextView warnings)
{
    TanMethodParameters& method = *m_tanContext;
    // SendTanStep compares this count before and after sending to learn whether a further
    // challenge came up meanwhile, so it has to rise with each TAN dialog.
    ++method.TanDialogCount;
    const BString request =
        method.SecondSignatoryContact
            ? OpenTanDialog(method.SecondSignatoryContact.Get(), hitan.Get(), &method, u"", warnings)
            : OpenTanDialog(m_customer.Get(), hitan.Get(), &method, m_customerID, warnings);
    const xml::Node answer = RootOf(LoadXML(ExecuteStorage(m_parameters.parentWindow, request)));
    if (GetRequestResult(answer) != kStatusOK)
        ThrowTanAborted();

    TanEntry entry{GetNodeText(answer, u"TAN"), GetNodeText(answer, u"Storno")};
    // A choice made in the TAN dialog is kept in m_parameters. Without one, the customer's
    // ForceAsynchronTAN decides through the entry whether the further signatory signs in a dialog
    // of his own.
    if (BString choice = GetNodeText(answer, u"AsynchronSignature"); !choice.IsEmpty())
        m_parameters.asynchronSignature = std::move(choice);
    else
        entry.cosignsInOwnDialog = m_customer.GetField(u"ForceAsynchronTAN") == u"1";
    // This holds for a cancellation too: it is sent to the bank with a TAN, just as a confirmation
    // is.
    if (entry.tan.IsEmpty())
        ThrowTanAborted();
    return entry;
}

// The parameters are taken by value so that they live in the coroutine's frame and outlast each
// suspension.
frame::Task<> FNXDialog::AnswerChallenge(qvFNXSegmentWrapper hitan, TanEntry entry)
{
    const bool cancelsOrder = entry.storno == u"1";
    // An HKTAN that cannot say so would confirm the order. Without its TAN, the order lapses at the bank.
    if (cancelsOrder && hitan.GetVersion() < kFirstVersionWithCancellation)
        ThrowTanAborted();
    // Otherwise ConcludeOrder would hand the medium a new PIN from an order that has been
    // cancelled.
    if (cancelsOrder)
        m_pendingNewPIN.clear();

    TanMethodParameters& method = *m_tanContext;
    // The decrement stands first so that it happens whether or not several TANs are allowed. With
    // 2 signatures remaining it leaves 1 and another TAN is needed; with 1 it leaves 0 and this
    // TAN is the last.
    const bool needsMoreTans = --method.RemainingSignatures > 0 && method.MehrfachTANErlaubt;
    const bool isCosignedLater = m_parameters.asynchronSignature == u"1";

    const Message tanMessage = NewMessage(m_hbciVersion);
    AddOrder(tanMessage, NewTanHKTAN(hitan, needsMoreTans && !entry.cosignsInOwnDialog, cancelsOrder));
    // Once CosignAfterOrder has chosen a second signatory, the TAN belongs to that person's medium
    // and no longer to that of the dialog's owner.
    const IPtr<IFNXSecurity> medium = method.SecondSignatoryContact ? method.SecondSignatorySecurity : m_security;
    Call(medium, &IFNXSecurity::put_Parameter, u"TAN", entry.tan);
    Message lastAnswer = co_await SendTanStep(tanMessage);

    // A further signatory is asked only while the order still stands: not after a cancellation or
    // an error from the bank, nor when the signature is to follow later.
    if (needsMoreTans && !isCosignedLater && !cancelsOrder && ResultCode() < kFirstErrorCode)
        lastAnswer = co_await CosignAfterOrder(hitan, entry.cosignsInOwnDialog);
    if (lastAnswer)
        ConcludeOrder(lastAnswer);
}

// Yields the message that holds the bank's last answer, or an empty one if SendTanStep met another
// challenge.
frame::Task<IPtr<IFNXMessage>> FNXDialog::CosignAfterOrder(qvFNXSegmentWrapper hitan, bool usesOwnDialog)
{
    const Cosigner cosigner = SelectSecondSignatory(m_customer, m_parameters.parentWindow);
    const qvFNXSegmentWrapper hktan = NewFollowingHKTAN(TanStep::FurtherSignatory, hitan);
    // This message runs in the cosigner's dialog and in that dialog's HBCI version, so its result
    // has to be passed to m_driver by hand.
    if (usesOwnDialog) {
        const CosignerDialog dialog(cosigner, *this);
        SetUnlessEmpty(hktan, u"TANMediumBezeichnung1", dialog.TanMediumName());
        const Message message = NewMessage(dialog.HbciVersion());
        AddOrder(message, hktan);
        m_driver->SetResult(dialog.Execute(message));
        co_return message;
    }

    // Has to be set before SendTanStep, which reads both to add the signatures. A challenge that
    // follows is then put to this signatory.
    m_tanContext->SecondSignatoryContact = cosigner.contact;
    m_tanContext->SecondSignatorySecurity = cosigner.security;
    const qvFNXCustomerWrapper contact(cosigner.contact.Get());
    SetUnlessEmpty(hktan, u"TANMediumBezeichnung1", ::GetTanMediumName(*m_tanContext, contact));
    const Message message = NewMessage(m_hbciVersion);
    AddOrder(message, hktan);
    const Message answer = co_await SendTanStep(message);
    co_return answer;
}

// Returns the message if no TAN dialog was opened while it was sent. Otherwise the result is
// empty, and AnswerChallenge leaves the order to be concluded by whoever handled the later
// challenge.
frame::Task<IPtr<IFNXMessage>> FNXDialog::SendTanStep(Message message)
{
    const TanMethodParameters& method = *m_tanContext;
    // The dialog's owner has to sign each of its messages, also those of a further signatory.
    if (method.SecondSignatoryContact) {
        Call(message, &IFNXMessage::put_NumSignaturesRequired, 2);
        Call(message, &IFNXMessage::AddSignature, method.SecondSignatoryContact, method.SecondSignatorySecurity,
             fnxSignerIsIssuer);
        Call(message, &IFNXMessage::AddSignature, m_customer.Get(), m_security, fnxSignerWitness);
    }
    const LONG earlierChallenges = method.TanDialogCount;
    co_await RunNestedActivity(message);
    co_return method.TanDialogCount == earlierChallenges ? message : Message();
}

void FNXDialog::ConcludeOrder(const Message& lastAnswer)
{
    // Emptied as it is read, so that a new PIN reaches the medium at most once, and is dropped if
    // the bank reports an error.
    const BString newPin = std::exchange(m_pendingNewPIN, {});
    // The bank has the new PIN whatever the medium makes of it, and the host must get to see that answer.
    if (!newPin.IsEmpty() && ResultCode() < kFirstErrorCode)
        m_security->Authenticate(BString().Get(), newPin.Get());
    MergeTanResults(lastAnswer, m_tanContext->OrderMessage);
}
