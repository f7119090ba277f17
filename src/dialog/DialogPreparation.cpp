// How a message becomes the bytes of an HBCI request.
#include "dialog/RequiredSignatures.h"
#include "dialog/TanMedia.h"
#include "dialog/TanMethods.h"
#include "dialog/qvFNXDialog.h"
#include "foundation/Monitor.h"
#include "foundation/Trace.h"

namespace {

// Decides whether an order needs a TAN step, then signs the message and turns it into a request
// buffer. PrepareTan looks at the first order and either runs the TAN step that precedes it or
// adds an HKTAN behind it. BuildHbciRequest has Sign add the signatures before it generates the
// buffer, which would otherwise lack them. PrepareTan leaves a message alone that already carries
// a signature, so it has to run before Sign.
LONG SignatureCount(const IPtr<IFNXMessage>& message)
{
    return Call(Call(message, &IFNXMessage::get_Signatures), &IFNXSignatures::get_Count);
}

// Zero signatures do not count as fully signed even if none is required, so Sign still adds one to
// such a message.
bool IsFullySigned(const IPtr<IFNXMessage>& message)
{
    const LONG count = SignatureCount(message);
    return count > 0 && count == Call(message, &IFNXMessage::get_NumSignaturesRequired);
}

qvFNXSegmentWrapper FirstOrderOf(const IPtr<IFNXMessage>& message)
{
    IPtr<IFNXSegment> order;
    if (const auto transactions = TransactionsOf(message); !transactions.empty())
        transactions.front()->get_OrderSegment(order.Receive());
    return order;
}

// The synchronisation roles hold only for the opening message; later ones in the same dialog are
// signed as issuer.
FNXSignerRole SignerRole(FNXDialogTypes type, FNXDialogStates state)
{
    if (state == fnxDialogBeginning && type == fnxDialogSynchronizeCustomerSystemID)
        return fnxSignerSynchronizeCustomerSystemID;
    if (state == fnxDialogBeginning && type == fnxDialogSynchronizeSignatureID)
        return fnxSignerSynchronizeSignatureID;
    return fnxSignerIsIssuer;
}

} // namespace

frame::Task<FNXDialog::OrderRoad> FNXDialog::PrepareTan(Message message)
{
    const qvFNXSegmentWrapper order = FirstOrderOf(message);
    if (!order || SignatureCount(message) > 0)
        co_return OrderRoad::StillToSend;

    TanMethodParameters& tan = *m_tanContext;
    if (order.IsType(u"HKTAN")) {
        if (order.GetLong(u"TANProzess1") == static_cast<LONG>(TanStep::FurtherSignatory)) {
            tan.RequiredSignatures = 2;
            tan.RemainingSignatures = 1;
            Call(message, &IFNXMessage::AddSignature, m_customer.Get(), m_security, fnxSignerIsIssuer);
        }
        co_return OrderRoad::StillToSend;
    }

    // A count that is already set is kept. With RemainingSignatures at 0, both branches below are
    // passed over and the order goes out without a TAN step.
    if (tan.RequiredSignatures == TanMethodParameters::kUndetermined)
        tan.RequiredSignatures = tan.RemainingSignatures = DetermineNumberOfRequiredSignatures(order, m_customer);
    OrderRoad road = OrderRoad::StillToSend;
    if (tan.RemainingSignatures > 0 && tan.TanProcess == kTanBeforeOrder) {
        road = co_await TanBeforeOrder(message);
    } else if (tan.RemainingSignatures > 0 && tan.TanProcess == kTanAfterOrder) {
        const OrderAnnouncement announcement{order.Segment(), GetTanMediumName()};
        BuildHKTAN(message, announcement);
        // In this process the TAN follows the bank's challenge, so there is none yet when this
        // message is signed.
        Call(m_security, &IFNXSecurity::put_Parameter, u"TAN", kNoTanRequired);
    }
    co_return road;
}

BString FNXDialog::GetTanMediumName() const
{
    return m_tanContext ? ::GetTanMediumName(*m_tanContext, m_customer) : BString();
}

void FNXDialog::BuildHKTAN(const Message& message, const OrderAnnouncement& announcement) const
{
    const TanMethodParameters& method = *m_tanContext;
    const qvFNXSegmentWrapper hktan = NewAnnouncingHKTAN(method, announcement);
    if (method.ChallengeKlasseErforderlich)
        m_challenge.GenerateChallenge(&method, hktan.Segment(), announcement.order, method.ChallengeBetragErforderlich);
    AddOrder(message, hktan);
}

void FNXDialog::Sign(const Activity& activity)
{
    const auto addSignature = [&](FNXSignerRole role) {
        Call(activity.message, &IFNXMessage::AddSignature, m_customer.Get(), m_security, role);
    };
    // This signature does not depend on m_autoSignature, and it counts below: if one signature is
    // required and this is the first, IsFullySigned holds and no issuer signature follows.
    if (activity.state == fnxDialogBeginning && m_dialogType == fnxDialogSubmitUserKeys)
        addSignature(fnxSignerSubmitUserKeys);
    if (!m_autoSignature || IsFullySigned(activity.message))
        return;
    // A missing medium is an error only here, where a signature is wanted; with m_autoSignature
    // off the request is built without one.
    if (!m_security)
        throw qvCOM::Error(E_FAIL, u"Missing security implementation to sign the message");
    addSignature(SignerRole(m_dialogType, activity.state));

    // Read after signing; an empty value leaves the customer's field as it was.
    const BString remaining = Call(m_security, &IFNXSecurity::get_Parameter, u"RemainingSignatures");
    if (!remaining.IsEmpty())
        m_customer.SetField(u"RemainingSignatures", remaining);
}

IPtr<IFNXMessageBuffer> FNXDialog::BuildHbciRequest(const Activity& activity)
{
    Sign(activity);
    IPtr<IFNXMessageBuffer> request = Call(activity.message, &IFNXMessage::GenerateMessageBuffer, m_customer.Get(),
                                           m_security, m_hbciVersion, m_dialogID, m_nextMessageSeqNo, m_encrypt);
    MessageBufferHook(BufferMoment::BeforeTransmit, request);
    // Traced after the hook, so that the trace shows the buffer as the hook leaves it.
    TraceHbciMessage(request);
    return request;
}
