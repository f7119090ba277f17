/*
 * Looks after the bank's two public keys, which may lie in the security medium, in the customer's
 * record or in both. PrepareSecurityParameters is the longest path: it decides from the security
 * procedure whether keys are missing, erases the old ones, asks the bank in a dialog of its own
 * and activates what has arrived. The other functions copy keys between the two places or compute
 * the hash. Reading and writing the record both go through FieldName, so the names always agree.
 */
#include "dialog/BankKeys.h"

#include "foundation/Crypto.h"
#include "foundation/Hex.h"
#include "foundation/Trace.h"
#include "foundation/Utility.h"
#include "messages/ReturnMessageSummary.h"
#include "messages/qvFNXMessageBuffer.h"
#include "qvcom/Upcalls.h"

namespace {

constexpr FNXKeyIDs kBankKeys[] = {fnxBankSignatureKeyID, fnxBankCipheringKeyID};
constexpr TextView kRdhVersionsOfCards[] = {u"3", u"5", u"6", u"7", u"8", u"9"};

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

BString FieldName(FNXKeyIDs key, TextView suffix)
{
    // The suffix "Number" gives BankSignatureKeyNumber, for example, and an empty suffix names the
    // field of the modulus itself. Any id other than the signature key's means the ciphering key.
    return Format(u"{}{}", key == fnxBankSignatureKeyID ? u"BankSignatureKey" : u"BankCipheringKey", suffix);
}

// Its modulus is empty when the customer has no such key.
BankKey StoredKey(const qvFNXCustomerWrapper& customer, FNXKeyIDs key)
{
    const auto field = [&](TextView suffix) { return customer.GetField(FieldName(key, suffix)); };
    const auto number = [&](TextView suffix) { return static_cast<LONG>(field(suffix).ParseLeadingNumber()); };
    return {key, number(u"Number"), number(u"Version"), {field(u""), field(u"CertificateType"), field(u"Certificate")}};
}

bool HasStoredKeys(const qvFNXCustomerWrapper& customer)
{
    // The ciphering key alone decides, because a bank may have no signature key.
    return !customer.GetField(u"BankCipheringKey").IsEmpty();
}

void EraseBankKeys(const IPtr<IFNXSecurity>& security)
{
    // A medium without IFNXSecurity2 cannot erase, and keeps its keys.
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
    // The bank may assign a user ID in this dialog. It goes to the medium and to the customer's
    // record, so that both know the same one, but only if the bank reported no error.
    if (summary.IsOk() && !bankUserID.IsEmpty()) {
        OfferParameter(security, u"BankUserID", bankUserID);
        customer.SetField(u"BankUserID", bankUserID);
    }
    // Done after a refusal too, so that a dialog which is still open does not stay so.
    EndDialogIfReady(*dialog);
    return summary.IsOk();
}

void ActivateBankKeys(const IPtr<IFNXSecurity>& security)
{
    for (const FNXKeyIDs key : kBankKeys) {
        // A key that is absent or already active is left alone.
        if (GetKeyStatus(security, key) == fnxKeyStatusInactive)
            security->ActivateKey(key);
    }
}

} // namespace

void RequireMedium(const IPtr<IFNXSecurity>& security)
{
    if (!security)
        throw qvCOM::Error(kSecurityError, BString());
}

void OfferParameter(const IPtr<IFNXSecurity>& security, const BString& name, const BString& value)
{
    // The result is not looked at: a medium that does not take this parameter does not stop the
    // caller.
    security->put_Parameter(name.Get(), value.Get());
}

bool IsCardProfile(const KeyProfile& profile)
{
    // The version is compared as text, so "3" matches and "03" does not.
    return profile.procedureCode == u"RDH" &&
           std::ranges::count(kRdhVersionsOfCards, profile.procedureVersion.View()) > 0;
}

void ImportIntoMedium(const BankKey& key, const IPtr<IFNXSecurity>& security)
{
    // The certificate is handed over only with a type other than 0; otherwise the medium gets an
    // empty text for it.
    const auto certificateType = static_cast<LONG>(key.value.certificateType.ParseLeadingNumber());
    Call(security, &IFNXSecurity::ImportPublicKey, key.id, key.number, key.version, key.value.modulus, certificateType,
         certificateType != 0 ? key.value.certificate : BString());
}

FNXKeyStates GetKeyStatus(const IPtr<IFNXSecurity>& security, FNXKeyIDs key)
{
    return static_cast<FNXKeyStates>(ParseLong(KeyAttribute(security, key, fnxKeyStatus)));
}

BString ComputeKeyHash(TextView hexModulus)
{
    constexpr size_t kMinLength = 128;
    // Two hex digits make a byte, so 512 digits give a length of 256, while 256 digits or fewer
    // give the minimum of 128. Exponent and modulus must both be brought to this one length, as a
    // different padding would change the hash.
    const size_t length = std::max(hexModulus.size() / 2, kMinLength);
    return QVBinToHex(QVRIPEMD160(QVHexToBin(kPublicExponent, length) + QVHexToBin(hexModulus, length)));
}

BString GetCurrentBankKeyHash(const IPtr<IFNXSecurity>& security)
{
    // What the medium itself names comes first. Otherwise the hash is computed from the signature
    // key, or from the ciphering key if the bank does not sign. Without a ciphering key the result
    // is empty, even if there is a signature key.
    if (BString known = Parameter(security, u"CurrentBankKeyHash"); !known.IsEmpty())
        return known;
    if (GetKeyStatus(security, fnxBankCipheringKeyID) == fnxKeyStatusNull)
        return {};
    const bool bankSigns = GetKeyStatus(security, fnxBankSignatureKeyID) != fnxKeyStatusNull;
    return ComputeKeyHash(
        KeyAttribute(security, bankSigns ? fnxBankSignatureKeyID : fnxBankCipheringKeyID, fnxKeyModulus));
}

void StoreInCustomer(const BankKey& key, const qvFNXCustomerWrapper& customer)
{
    const auto store = [&](TextView suffix, TextView text) { customer.SetField(FieldName(key.id, suffix), text); };
    // The certificate of an earlier key must not pass for that of this one.
    const bool hadCertificate = !StoredKey(customer, key.id).value.certificateType.IsEmpty();
    store(u"", key.value.modulus);
    store(u"Number", Format(u"{}", key.number));
    store(u"Version", Format(u"{}", key.version));
    // If the earlier key had a certificate and this one has none, both fields are overwritten with
    // empty text. If neither has one, the fields are not touched at all.
    if (hadCertificate || !key.value.certificateType.IsEmpty()) {
        store(u"CertificateType", key.value.certificateType);
        store(u"Certificate", key.value.certificate);
    }
}

void ImportStoredBankKeys(const qvFNXCustomerWrapper& customer, const IPtr<IFNXSecurity>& security)
{
    for (const FNXKeyIDs id : {fnxBankCipheringKeyID, fnxBankSignatureKeyID}) {
        // An empty modulus means that the customer has no such key, and the medium keeps what it
        // has.
        if (const BankKey key = StoredKey(customer, id); !key.value.modulus.IsEmpty())
            ImportIntoMedium(key, security);
    }
}

// True only when keys were requested and have arrived. False covers both that none were needed and
// that the bank did not deliver them, so a caller cannot tell these apart.
bool PrepareSecurityParameters(const IPtr<IFNXSecurity>& security, const qvFNXCustomerWrapper& customer)
{
    const BString code = Parameter(security, u"SecurityProcedureCode");
    const BString version = Parameter(security, u"SecurityProcedureVersion");
    const bool isPinTan = code.View() == u"TAN";
    const bool isRdh = code.View() == u"RDH";
    // DDV never asks for bank keys, and PIN/TAN does so only if the customer's field
    // ITanBankSignature is "1".
    if (code.View() == u"DDV" || (isPinTan && customer.GetField(u"ITanBankSignature").View() != u"1"))
        return false;
    const bool storesKeys = isPinTan || IsCardProfile({code, version});
    // With PIN/TAN and card profiles the customer's record tells whether the keys are there;
    // otherwise the medium does, by an active ciphering key.
    if (storesKeys ? HasStoredKeys(customer) : GetKeyStatus(security, fnxBankCipheringKeyID) == fnxKeyStatusActive)
        return false;

    EraseBankKeys(security);
    bool isAnswered = RequestBankKeys(security, customer);
    // The bank may accept the request under RDH version 5 and still deliver no key. Then the
    // medium is switched to version 3 and the bank is asked once more. Both versions are card
    // profiles, so the record remains the right place to look.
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
    // Preset to idle, so that nothing is ended if the state cannot be read. The bank's last answer
    // is received only to be released.
    FNXDialogStates state = fnxDialogIdle;
    dialog.get_State(&state);
    if (IPtr<IFNXMessage> answer; state == fnxDialogReady)
        dialog.EndDialog(nullptr, answer.Receive());
}
