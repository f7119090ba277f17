#include "dialog/BankKeys.h"

#include "foundation/Crypto.h"
#include "foundation/Hex.h"
#include "foundation/Trace.h"
#include "foundation/Utility.h"
#include "messages/ReturnMessageSummary.h"
#include "qvcom/Upcalls.h"

namespace {

constexpr FNXKeyIDs kBankKeys[] = {fnxBankSignatureKeyID, fnxBankCipheringKeyID};
constexpr TextView kRdhVersionsWithStoredKeys[] = {u"3", u"5", u"6", u"7", u"8", u"9"};

// These two take a failure for the empty text.
BString KeyAttribute(const IPtr<IFNXSecurity>& security, FNXKeyIDs key, FNXKeyAttributes attribute)
{
    BString value;
    security->get_KeyAttribute(key, attribute, value.Receive());
    return value;
}

BString Parameter(const IPtr<IFNXSecurity>& security, const BString& name)
{
    BString value;
    security->get_Parameter(name.Get(), value.Receive());
    return value;
}

void OfferParameter(const IPtr<IFNXSecurity>& security, const BString& name, const BString& value)
{
    security->put_Parameter(name.Get(), value.Get());
}

void ImportStoredKey(const qvFNXCustomerWrapper& customer, const IPtr<IFNXSecurity>& security, FNXKeyIDs key,
                     TextView fieldName)
{
    const auto field = [&](TextView suffix) { return customer.GetField(BString(fieldName).Append(suffix)); };
    const auto number = [&](TextView suffix) { return static_cast<LONG>(field(suffix).ParseLeadingNumber()); };
    const BString modulus = customer.GetField(fieldName);
    if (modulus.IsEmpty())
        return;
    const LONG certificateType = number(u"CertificateType");
    Call(security, &IFNXSecurity::ImportPublicKey, key, number(u"Number"), number(u"Version"), modulus, certificateType,
         certificateType != 0 ? field(u"Certificate") : BString());
}

bool HasStoredKeys(const qvFNXCustomerWrapper& customer)
{
    return !customer.GetField(u"BankCipheringKey").IsEmpty();
}

void EraseBankKeys(const IPtr<IFNXSecurity>& security)
{
    if (const auto erasing = TryQuery<IFNXSecurity2>(security)) {
        for (const FNXKeyIDs key : kBankKeys)
            erasing->EraseKey(key);
    }
}

// False when the bank refuses.
bool RequestBankKeys(const IPtr<IFNXSecurity>& security, const qvFNXCustomerWrapper& customer)
{
    const IPtr<IFNXDialog> dialog = CreateDialog(customer.Get(), nullptr, security.Get());
    const IPtr<IFNXMessage> response =
        Call(dialog, &IFNXDialog::BeginDialog, fnxDialogRequestBankKeys, customer.GetField(u"CustomerID"), nullptr);
    ReturnMessageSummary summary;
    summary.Evaluate(response.Get());

    const BString bankUserID = Call(dialog, &IFNXDialog::get_SynchronizationResult).ToBString();
    if (summary.IsOk() && !bankUserID.IsEmpty()) {
        OfferParameter(security, u"BankUserID", bankUserID);
        customer.SetField(u"BankUserID", bankUserID);
    }
    EndDialogIfReady(*dialog);
    return summary.IsOk();
}

void ActivateBankKeys(const IPtr<IFNXSecurity>& security)
{
    for (const FNXKeyIDs key : kBankKeys) {
        if (GetKeyStatus(security, key) == fnxKeyStatusInactive)
            security->ActivateKey(key);
    }
}

} // namespace

FNXKeyStates GetKeyStatus(const IPtr<IFNXSecurity>& security, FNXKeyIDs key)
{
    return static_cast<FNXKeyStates>(ParseLong(KeyAttribute(security, key, fnxKeyStatus)));
}

BString ComputeKeyHash(TextView hexModulus)
{
    constexpr size_t kMinLength = 128;
    const size_t length = std::max(hexModulus.size() / 2, kMinLength);
    return QVBinToHex(QVRIPEMD160(QVHexToBin(u"010001", length) + QVHexToBin(hexModulus, length)));
}

BString GetCurrentBankKeyHash(const IPtr<IFNXSecurity>& security)
{
    if (BString known = Parameter(security, u"CurrentBankKeyHash"); !known.IsEmpty())
        return known;
    if (GetKeyStatus(security, fnxBankCipheringKeyID) == fnxKeyStatusNull)
        return {};
    const bool bankSigns = GetKeyStatus(security, fnxBankSignatureKeyID) != fnxKeyStatusNull;
    return ComputeKeyHash(
        KeyAttribute(security, bankSigns ? fnxBankSignatureKeyID : fnxBankCipheringKeyID, fnxKeyModulus));
}

void ImportStoredBankKeys(const qvFNXCustomerWrapper& customer, const IPtr<IFNXSecurity>& security)
{
    ImportStoredKey(customer, security, fnxBankCipheringKeyID, u"BankCipheringKey");
    ImportStoredKey(customer, security, fnxBankSignatureKeyID, u"BankSignatureKey");
}

bool PrepareSecurityParameters(const IPtr<IFNXSecurity>& security, const qvFNXCustomerWrapper& customer)
{
    const BString code = Parameter(security, u"SecurityProcedureCode");
    const BString version = Parameter(security, u"SecurityProcedureVersion");
    const bool isPinTan = code.View() == u"TAN";
    const bool isRdh = code.View() == u"RDH";
    if (code.View() == u"DDV" || (isPinTan && customer.GetField(u"ITanBankSignature").View() != u"1"))
        return false;
    const bool storesKeys = isPinTan || (isRdh && std::ranges::count(kRdhVersionsWithStoredKeys, version.View()) > 0);
    if (storesKeys ? HasStoredKeys(customer) : GetKeyStatus(security, fnxBankCipheringKeyID) == fnxKeyStatusActive)
        return false;

    EraseBankKeys(security);
    bool isAnswered = RequestBankKeys(security, customer);
    if (isAnswered && isRdh && version.View() == u"5" && !HasStoredKeys(customer)) {
        OfferParameter(security, u"SecurityProcedureVersion", u"3");
        isAnswered = RequestBankKeys(security, customer);
    }
    if (!isAnswered || (storesKeys && !HasStoredKeys(customer)))
        return false;

    ActivateBankKeys(security);
    const BString expected = Parameter(security, u"BankHash");
    if (isPinTan && (expected.IsEmpty() || expected.View() != GetCurrentBankKeyHash(security).View()))
        TraceFormat(u"Warnung: Hashwert der Bankschlüssel für PIN/TAN stimmt nicht überein.\r\n");
    return true;
}

void EndDialogIfReady(IFNXDialog& dialog) noexcept
{
    FNXDialogStates state = fnxDialogIdle;
    dialog.get_State(&state);
    if (IPtr<IFNXMessage> answer; state == fnxDialogReady)
        dialog.EndDialog(nullptr, answer.Receive());
}
