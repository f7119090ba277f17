#include "messages/Signer.h"

#include "foundation/MessageText.h"
#include "foundation/Utility.h"
#include "foundation/XmlTools.h"
#include "hbci/Protocol.h"
#include "messages/SecurityCodes.h"
#include "messages/qvFNXMessageBuffer.h"
#include "qvcom/Upcalls.h"

namespace {

constexpr TextView kNoSystemID = u"0";
constexpr TextView kSignatureIDToSynchronize = u"9999999999999999";

// Some banks, known by their codes, want something else than the standard says.
constexpr TextView kBankWithoutCardID = u"70020270";
constexpr TextView kBanksAlwaysUsingIso9796 = u"9995";
constexpr size_t kBankGroupDigit = 3;
constexpr char16_t kBankGroupCountingFromZero = u'7';

// A DDV bank derives the keys of a card from its id, so it cannot even read a message that lacks it.
bool MayBeOnCard(const SecurityProfile& profile)
{
    return profile.procedureCode == u"DDV" || (profile.procedureCode == u"RDH" && profile.procedureVersion != u"1");
}

BString PromptForTAN(const IPtr<IFNXContact>& contact)
{
    const BString request = OpenTanDialog(contact.Get(), nullptr, nullptr, {}, {});
    const xml::Node answer = RootOf(LoadXML(ExecuteStorage(0, request)));
    BString tan = GetRequestResult(answer) == 0 ? GetNodeText(answer, u"TAN") : BString();
    if (tan.IsEmpty())
        throw qvCOM::Error(E_ABORT, LoadMessageText("FNXErrTANAborted"));
    return tan;
}

} // namespace

BString Signer::Parameter(TextView name) const
{
    return Call(m_security, &IFNXSecurity::get_Parameter, name);
}

BString Signer::CustomerOrSecurityParameter(TextView name) const
{
    return GetCustomerOrSecurityParameter(m_customer.Get(), m_security, name);
}

BString Signer::KeyAttribute(FNXKeyIDs key, FNXKeyAttributes attribute) const
{
    return Call(m_security, &IFNXSecurity::get_KeyAttribute, key, attribute);
}

SecurityProfile Signer::ReadProfile(LONG hbciVersion, FNXSignerRole role) const
{
    const bool hasSystemID = HasCustomerSystemID();
    SecurityProfile profile;
    profile.procedureCode = Parameter(u"SecurityProcedureCode");
    profile.procedureVersion = Parameter(u"SecurityProcedureVersion");

    if (hbciVersion < kHbci300 && !hasSystemID) {
        profile.cardID = Parameter(u"CID");
        return profile;
    }
    if (hbciVersion >= kHbci300 && MayBeOnCard(profile) && m_customer.GetBankCode() != kBankWithoutCardID) {
        profile.cardID = Parameter(u"CID");
        if (!profile.cardID.IsEmpty())
            return profile;
    }

    if (m_customer && role != fnxSignerSynchronizeCustomerSystemID && role != fnxSignerSubmitUserKeys)
        profile.partyIdentification = m_customer.GetCustomerSystemID(m_security.Get());
    if (profile.partyIdentification.IsEmpty())
        profile.partyIdentification = kNoSystemID;
    return profile;
}

void Signer::ChooseSignatureMode(LONG hbciVersion) const
{
    if (!CustomerOrSecurityParameter(u"SignatureMode").IsEmpty())
        return;
    bool usesIso9796 = hbciVersion >= kHbci210;
    if (!usesIso9796) {
        const BString bankCode = m_customer.GetBankCode();
        usesIso9796 = bankCode.Length() == kBankCodeLength && bankCode.View().starts_with(kBanksAlwaysUsingIso9796);
    }
    Call(m_security, &IFNXSecurity::put_Parameter, u"SignatureMode", usesIso9796 ? u"ISO9796" : u"RSA");
}

LONG Signer::PinTanSecurityFunction() const
{
    BString function = TryGetParameter(u"Sicherheitsfunktion");
    if (function.IsEmpty()) {
        if (!m_customer.GetField(u"ITANVerfahren").IsEmpty())
            function = m_customer.GetField(u"Sicherheitsfunktion");
        if (function.IsEmpty())
            function = kOneStepFunction;
        TryPutParameter(u"Sicherheitsfunktion", function);
    }
    return ParseLong(function);
}

BString Signer::NextSignatureID(FNXSignerRole role) const
{
    switch (role) {
    case fnxSignerSynchronizeCustomerSystemID: {
        if (Parameter(u"IsUniqueSignatureID").ParseLeadingNumber() == 1)
            return m_customer.GetSignatureID(m_security.Get());
        const BString special = m_customer.GetField(u"SpecialSignatureID");
        return special.IsEmpty() ? InitialSignatureID() : special;
    }
    case fnxSignerSynchronizeSignatureID:
        return kSignatureIDToSynchronize;
    case fnxSignerSubmitUserKeys:
        return InitialSignatureID();
    default: {
        const BString id = m_customer.GetSignatureID(m_security.Get());
        return id.IsEmpty() ? BString(u"0") : id;
    }
    }
}

BString Signer::SignWithPin(TextView digest, const IPtr<IFNXSegment>& firstOrder) const
{
    const bool hasTan = !TryGetParameter(u"TAN").IsEmpty();
    const bool needsTan = firstOrder ? NeedsTan(firstOrder) : hasTan;
    if (needsTan && !hasTan) {
        if (const IPtr<IFNXContact> contact = TryQuery<IFNXContact>(m_customer.Get()))
            TryPutParameter(u"TAN", PromptForTAN(contact));
    }
    return Call(m_security, &IFNXSecurity::SignMessageDigest, needsTan ? fnxPINTANKeyID : fnxPINKeyID, digest);
}

BString Signer::SignWithKey(TextView digest) const
{
    return Call(m_security, &IFNXSecurity::SignMessageDigest, fnxUserSignatureKeyID, digest);
}

BString Signer::TryGetParameter(TextView name) const
{
    BString value;
    if (FAILED(m_security->get_Parameter(BString(name).Get(), value.Receive())))
        return {};
    return value;
}

void Signer::TryPutParameter(TextView name, TextView value) const
{
    m_security->put_Parameter(BString(name).Get(), BString(value).Get());
}

bool Signer::HasCustomerSystemID() const
{
    const BString status = Parameter(u"CustomerSystemStatus");
    if (status != u"0" && status != u"1" && status != u"2")
        throw qvCOM::Error(kSecurityError, BString());
    return status != u"0";
}

// For the messages that are sent before the bank knows a signature id of ours.
BString Signer::InitialSignatureID() const
{
    const BString bankCode = m_customer.GetBankCode();
    const bool countsFromZero =
        bankCode.Length() == kBankCodeLength && bankCode.View()[kBankGroupDigit] == kBankGroupCountingFromZero;
    return countsFromZero ? u"0" : u"1";
}

bool Signer::NeedsTan(const IPtr<IFNXSegment>& order) const
{
    const IPtr<IFNXCustomer4> customer = Query<IFNXCustomer4>(m_customer.Get());
    const BString type = Call(order, &IFNXSegment::get_Type);
    return !type.IsEmpty() && Call(customer, &IFNXCustomer4::TransactionNeedsTAN, type) > 0;
}
