// TAN process 1: each signatory announces the order by its hash and answers the challenge. Then the order is sent with
// all their TANs.
#include "dialog/Cosigner.h"
#include "dialog/TanResults.h"
#include "dialog/qvFNXDialog.h"
#include "foundation/XmlTools.h"

namespace {

// Returns only with a TAN in hand: a status other than OK, a cancellation and an empty TAN each
// throw E_ABORT.
BString AskForTan(TextView request, LONG window)
{
    const xml::Node answer = RootOf(LoadXML(ExecuteStorage(window, request)));
    // The bank does not have the order yet, so it is withdrawn by not sending it.
    if (GetNodeText(answer, u"Status/StatusDesc").View() != u"OK" || GetNodeText(answer, u"Storno") == u"1")
        throw qvCOM::Error(E_ABORT, u"Der Benutzer hat die TAN Eingabe abgebrochen.");
    BString tan = GetNodeText(answer, u"TAN");
    if (tan.IsEmpty())
        throw qvCOM::Error(E_ABORT, u"Der Benutzer keine TAN eingegeben.");
    return tan;
}

// AddSignature takes no TAN of its own. It is set on the medium that goes with the signature, and
// therefore comes first.
void SignWithTan(const IPtr<IFNXMessage>& message, IFNXCustomer* signatory, const IPtr<IFNXSecurity>& security,
                 TextView tan, FNXSignerRole role)
{
    Call(security, &IFNXSecurity::put_Parameter, u"TAN", tan);
    Call(message, &IFNXMessage::AddSignature, signatory, security, role);
}

} // namespace

// StillToSend leaves the sending of the order to the caller; Finished means that the order message
// already carries the outcome. The message must hold at least one transaction, since the first one
// is announced as the order.
frame::Task<FNXDialog::OrderRoad> FNXDialog::TanBeforeOrder(Message orderMessage)
{
    TanMethodParameters& method = *m_tanContext;
    const std::vector<Transaction> transactions = TransactionsOf(orderMessage);
    const qvFNXSegmentWrapper order = Call(transactions.front(), &IFNXTransaction::get_OrderSegment);
    OrderAnnouncement announcement{order.Segment(), GetTanMediumName(), HashOrder(order, method)};
    // A host that adds an HKTAN of its own takes the steps itself.
    if (std::ranges::any_of(transactions, IsHKTAN))
        co_return OrderRoad::StillToSend;

    const Message tanMessage = NewMessage(m_hbciVersion);
    BuildHKTAN(tanMessage, announcement);
    co_await RunActivity(fnxDialogExecuting, tanMessage);
    const std::vector<qvFNXSegmentWrapper> challenges = ChallengesOf(TransactionsOf(tanMessage).front());
    // The order is not sent in this case. The bank's reply to the announcement is copied to it, so
    // that the host finds the reason in the message it knows.
    if (challenges.empty() || m_driver->Outcome() != fnxDialogReady) {
        CopyAcknowledgements(tanMessage, orderMessage);
        co_return OrderRoad::Finished;
    }

    const qvFNXSegmentWrapper& hitan = challenges.back();
    const BString request = OpenTanDialog(m_customer.Get(), hitan.Get(), &method, m_customerID, u"");
    const BString tan = AskForTan(request, m_parameters.parentWindow);
    // Set to the full number of signatures, although only the first is added here;
    // CosignBeforeOrder adds the others.
    Call(orderMessage, &IFNXMessage::put_NumSignaturesRequired, method.RequiredSignatures);
    SignWithTan(orderMessage, m_customer.Get(), m_security, tan, fnxSignerIsIssuer);
    // With one signature required the count drops from 1 to 0 and the caller sends the order. With
    // two it drops to 1, and the loop below runs once.
    if (--method.RemainingSignatures == 0)
        co_return OrderRoad::StillToSend;

    // Ties the announcements of the further signatories to the one that the bank has just
    // answered.
    announcement.reference = hitan.GetString(u"AuftragsReferenz1");
    // The count drops only after each cosigner is done, so CosignBeforeOrder sees 1 for the last
    // one and sends the order then. Changing the order of these steps would leave the order
    // unsent.
    for (; method.RemainingSignatures > 0; --method.RemainingSignatures)
        CosignBeforeOrder(orderMessage, announcement);
    co_return OrderRoad::Finished;
}

// The announcement is a copy, so the name of one cosigner's TAN medium does not carry over to the
// next.
void FNXDialog::CosignBeforeOrder(const Message& orderMessage, OrderAnnouncement announcement)
{
    const Cosigner cosigner = SelectSecondSignatory(m_customer, m_parameters.parentWindow);
    const CosignerDialog dialog(cosigner, *this);
    announcement.mediumName = dialog.TanMediumName();
    const Message tanMessage = NewMessage(dialog.HbciVersion());
    BuildHKTAN(tanMessage, announcement);

    const BString tan = dialog.CollectTan(tanMessage);
    if (tan.IsEmpty())
        throw qvCOM::Error(E_ABORT, u"Der Benutzer keine weitere TAN eingegeben.");
    SignWithTan(orderMessage, cosigner.contact.Get(), cosigner.security, tan, fnxSignerWitness);
    // The bank expects the order in the dialog of its last challenge.
    if (m_tanContext->RemainingSignatures == 1)
        m_driver->SetResult(dialog.Execute(orderMessage));
}
