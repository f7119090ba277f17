// The further signatories of an order that needs more than one TAN: who they are, and the dialogs in which they sign.
#pragma once

#include "dialog/ActivityResult.h"
#include "foundation/qvFNXCustomerWrapper.h"

class FNXDialog;

struct Cosigner
{
    IPtr<IFNXContact2> contact;
    IPtr<IFNXSecurity> security; // Authenticated.
};

// The contact that the customer's field SecondSignature names, or else the one that the user picks. Throws E_ABORT when
// the user cancels the choice or the PIN.
Cosigner SelectSecondSignatory(const qvFNXCustomerWrapper& customer, LONG window);

// A synchronous standard dialog, which is open for as long as this object lives. It sends nothing more after an Abort
// of the principal, the dialog whose order is to be signed.
class CosignerDialog
{
public:
    CosignerDialog(const Cosigner& cosigner, const FNXDialog& principal);
    CosignerDialog(const CosignerDialog&) = delete;
    CosignerDialog& operator=(const CosignerDialog&) = delete;
    ~CosignerDialog();

    LONG HbciVersion() const;
    BString TanMediumName() const;

    // Sends an HKTAN and has its challenge answered, but keeps the TAN back. Empty when the bank gives no challenge.
    // Throws E_ABORT when the signatory cancels, or withdraws the order.
    BString CollectTan(const IPtr<IFNXMessage>& message) const;
    ActivityResult Execute(const IPtr<IFNXMessage>& message) const;

private:
    explicit CosignerDialog(const IPtr<IFNXDialog>& dialog) : m_dialog(Query<IFNXDialog1>(dialog)) {}

    IPtr<IFNXDialog1> m_dialog;
};
