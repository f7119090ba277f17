// What the bank's answers to key orders and to a PIN change do to the security medium.
#include "dialog/BankKeys.h"
#include "dialog/qvFNXDialog.h"
#include "foundation/Utility.h"

namespace {

constexpr LONG kCodeOrderExecuted = 20;
constexpr LONG kCodeNoIniLetterNeeded = 3320;
constexpr TextView kRdhVersionsWithKnownHash[] = {u"2", u"3", u"5"};

// None when the bank has said nothing about the order.
std::optional<LONG> HighestReturnCode(const IPtr<IFNXTransaction>& transaction)
{
    const IPtr<IFNXSegment> acknowledgement = Call(transaction, &IFNXTransaction::get_Acknowledgement);
    if (!acknowledgement)
        return std::nullopt;
    LONG highest = 0;
    for (const BankReturn& entry : ReturnsOf(acknowledgement))
        highest = std::max(highest, entry.code);
    return highest;
}

void OfferKnownBankHash(const IPtr<IFNXSecurity>& security, TextView bankCode)
{
    if (const std::optional<ChallengeBank> bank = FindChallengeBank(bankCode); bank && !bank->hash.IsEmpty())
        OfferParameter(security, u"BankHash", bank->hash);
}

} // namespace

FNXKeyIDs FNXDialog::ImportBankKey(const qvFNXSegmentWrapper& hiisa)
{
    if (!hiisa.IsType(u"HIISA"))
        throw qvCOM::Error(E_FAIL, u"Illegal response for HIISA");
    RequireMedium(m_security);
    const KeyName name = KeyNameOf(hiisa);
    if (m_securityProcedureCode == u"RDH" &&
        std::ranges::count(kRdhVersionsWithKnownHash, m_securityProcedureVersion.View()) > 0)
        OfferKnownBankHash(m_security, name.bankCode);
    const bool isKeyDialog = m_dialogType == fnxDialogRequestBankKeys;
    if (isKeyDialog)
        m_synchronizationResult = name.userID;

    const BankKey key{name.type == u"S" ? fnxBankSignatureKeyID : fnxBankCipheringKeyID, ParseLong(name.number),
                      ParseLong(name.version), PublicKeyOf(hiisa)};
    ImportIntoMedium(key, m_security);
    // Every later initialisation names the owner of the bank's keys, so the medium forgets it only if the customer
    // knows.
    if (isKeyDialog || !m_customer.GetField(u"BankUserID").IsEmpty())
        OfferParameter(m_security, u"BankUserID", isKeyDialog ? name.userID : BString());
    if (m_securityProcedureCode == u"TAN" || IsCardProfile({m_securityProcedureCode, m_securityProcedureVersion}))
        StoreInCustomer(key, m_customer);
    return key.id;
}

FNXKeyIDs FNXDialog::ProcessHKISAResponse(const Transaction& transaction)
{
    const std::vector<IPtr<IFNXSegment>> segments = ResponseSegmentsOf(transaction);
    return segments.size() == 1 ? ImportBankKey(segments.front()) : fnxInvalidKeyID;
}

void FNXDialog::ProcessHISSP(const Transaction& transaction)
{
    const std::vector<IPtr<IFNXSegment>> segments = ResponseSegmentsOf(transaction);
    if (segments.empty() || !qvFNXSegmentWrapper(segments.front()).IsType(u"HISSP"))
        return;
    // The bank takes the locked keys no more. With RDH, a message is encrypted with a key of the bank.
    m_autoSignature = false;
    if (m_securityProcedureCode == u"DDV")
        m_encrypt = false;
}

// The keys of the other RDH versions are activated by whoever has submitted them.
void FNXDialog::ProcessHKSAKResponse(const Transaction& transaction)
{
    if (!m_security || !IsCardProfile({m_securityProcedureCode, m_securityProcedureVersion}))
        return;
    const KeyName name = KeyNameOf(Call(transaction, &IFNXTransaction::get_OrderSegment));
    const FNXKeyIDs key = SelectUserKeyID(m_security, name.type, ParseLong(name.version));
    const std::optional<LONG> code = HighestReturnCode(transaction);
    if (key != fnxInvalidKeyID && (code == kCodeOrderExecuted || code == kCodeNoIniLetterNeeded))
        Call(m_security, &IFNXSecurity::ActivateKey, key);
}

BString FNXDialog::ProcessPinChange(const Transaction& transaction, bool isTanStepPending)
{
    const BString newPin = NewPinOf(Call(transaction, &IFNXTransaction::get_OrderSegment));
    const std::optional<LONG> code = HighestReturnCode(transaction);
    if (newPin.IsEmpty() || !m_security || code >= kFirstErrorCode)
        return {};
    if (isTanStepPending)
        return newPin;
    // The bank has the new PIN whatever the medium makes of it, and the host must get to see that answer.
    if (code)
        m_security->Authenticate(BString().Get(), newPin.Get());
    return {};
}
