/*
 * Finds the second signatory of an order and runs the dialog in which that person signs.
 * SelectSecondSignatory gives a contact with an opened medium, from which CosignerDialog creates
 * and begins a dialog. CollectTan and Execute then send messages through it, and the destructor
 * ends it at the bank.
 */
#include "dialog/Cosigner.h"

#include "dialog/BankKeys.h"
#include "dialog/TanMethods.h"
#include "dialog/qvFNXDialog.h"
#include "store/Storage.h"

namespace {

// A contact without an ID is left as it is. Load is called directly, not through Call, so that
// E_INVALIDARG can be given a text of its own.
void LoadChosenContact(const IPtr<IFNXContact2>& contact)
{
    const BString id = Call(contact, &IFNXContact2::get_Fields, u"ID");
    if (id.IsEmpty())
        return;
    const HRESULT hr = contact->Load(id.Get());
    if (hr == E_INVALIDARG)
        throw qvCOM::Error(hr, u"Failed loading second contact");
    CheckHR(hr);
}

// Makes `contact` the one that the user picks, and gives its medium when the user interface has opened that already.
IPtr<IFNXSecurity> LetUserChoose(const IPtr<IFNXContact2>& contact, const qvFNXCustomerWrapper& customer, LONG window)
{
    Call(contact, &IFNXContact2::put_Fields, u"XML", customer.GetField(u"XML"));
    const EmptySecuritySlot slot;
    if (!ExecuteRequest(window, u"<SelectSignatureContactRq/>", contact.Get()).isConfirmed)
        ThrowTanAborted();
    // Fetched while slot is still in scope. It is null if the user interface has not opened a
    // medium.
    IPtr<IFNXSecurity> security = SecurityObject();
    LoadChosenContact(contact);
    return security;
}

} // namespace

Cosigner SelectSecondSignatory(const qvFNXCustomerWrapper& customer, LONG window)
{
    Cosigner cosigner{CreateInstance<IFNXContact2>(CLSID_FNXContact), nullptr};
    if (const BString id = customer.GetField(u"SecondSignature"); !id.IsEmpty())
        Call(cosigner.contact, &IFNXContact2::Load, id);
    else
        cosigner.security = LetUserChoose(cosigner.contact, customer, window);

    // Still null for a contact named by the customer record, and for a chosen one whose medium is
    // not open yet. Null even after AuthenticateUI counts as a cancellation.
    if (!cosigner.security)
        cosigner.security = Call(cosigner.contact, &IFNXContact2::AuthenticateUI);
    if (!cosigner.security)
        ThrowTanAborted();
    return cosigner;
}

// The object is whole once the other constructor has returned, so the dialog is ended when this one throws.
CosignerDialog::CosignerDialog(const Cosigner& cosigner, const FNXDialog& principal)
    : CosignerDialog(CreateDialog(cosigner.contact.Get(), nullptr, cosigner.security.Get()))
{
    // Comes before BeginDialog, so that an Abort of the principal also reaches the opening of this
    // dialog.
    frame::ImplementationOf<FNXDialog>(m_dialog.Get())->ShareAbortOf(principal);
    const BString customerID = Call(cosigner.contact, &IFNXContact2::get_Fields, u"CustomerID");
    Call(m_dialog, &IFNXDialog::BeginDialog, fnxDialogStandard, customerID, nullptr);
}

// Uses the plain interface methods, whose results are checked or ignored, because a destructor
// must not throw.
CosignerDialog::~CosignerDialog()
{
    // A cancelled TAN request aborts the dialog on our side only. The bank still waits for the next message.
    if (LONG code = 0; SUCCEEDED(m_dialog->get_HBCIResultCode(&code)) && code == E_ABORT)
        m_dialog->put_State(fnxDialogReady);
    EndDialogIfReady(*m_dialog);
}

LONG CosignerDialog::HbciVersion() const
{
    return Call(m_dialog, &IFNXDialog::get_HBCIVersion);
}

BString CosignerDialog::TanMediumName() const
{
    return Call(m_dialog, &IFNXDialog1::get_Parameter, u"TanMediumDescription");
}

BString CosignerDialog::CollectTan(const IPtr<IFNXMessage>& message) const
{
    // Has to be set before the message is executed, since the TAN is read from the dialog's
    // parameters afterwards. Storno is checked first, so that a withdrawn order is not mistaken
    // for one without a challenge.
    Call(m_dialog, &IFNXDialog1::put_Parameter, u"ReturnTAN", u"1");
    Execute(message);
    if (Call(m_dialog, &IFNXDialog1::get_Parameter, u"Storno") == u"1")
        ThrowTanAborted();
    return Call(m_dialog, &IFNXDialog1::get_Parameter, u"TAN");
}

ActivityResult CosignerDialog::Execute(const IPtr<IFNXMessage>& message) const
{
    Call(m_dialog, &IFNXDialog::ExecuteMessage, message);
    return {Call(m_dialog, &IFNXDialog::get_HBCIResultCode), Call(m_dialog, &IFNXDialog::get_HBCIResult)};
}
