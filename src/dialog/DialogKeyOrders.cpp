// The orders that request the bank's keys, and that submit or lock the user's.
#include "banking/SecurityDetails.h"
#include "dialog/BankKeys.h"
#include "dialog/qvFNXDialog.h"
#include "messages/SecurityCodes.h"

namespace {

// Stands for a part of a key name that the client cannot know.
constexpr TextView kUnknown = u"999";

// One group of banks names its keys in a way of its own.
bool NamesKeysAfterUser(const BString& bankCode)
{
    return bankCode.Length() == kBankCodeLength && bankCode.View().starts_with(u"9995");
}

} // namespace

KeyName FNXDialog::NameOfKey(FNXKeyIDs key, const IPtr<IFNXSecurity>& medium) const
{
    const auto attribute = [&](FNXKeyAttributes which) {
        return medium ? Call(medium, &IFNXSecurity::get_KeyAttribute, key, which) : BString(kUnknown);
    };
    return {.countryCode = m_customer.GetCountryCode(),
            .bankCode = BankCodeForSegments(),
            .userID = m_customer.GetUserID(),
            .type = KeyTypeOf(key),
            .number = attribute(fnxKeyNumber),
            .version = attribute(fnxKeyVersion)};
}

void FNXDialog::BuildHKISA(const Message& message, FNXKeyIDs key, KeyRequest request) const
{
    RequireMedium(m_security);
    KeyName name = NameOfKey(key, request == KeyRequest::Named ? m_security : nullptr);
    if (request == KeyRequest::Anonymous)
        name.userID = m_hbciVersion < kHbci210 && NamesKeysAfterUser(name.bankCode) ? kAnonymousID : kUnknown;
    else if (!NamesKeysAfterUser(name.bankCode))
        name.userID = CustomerOrSecurityParameter(u"BankUserID");

    // A PIN/TAN bank that signs its messages does so with RDH-2 keys.
    const KeyProfile profile = m_securityProcedureCode == u"TAN"
                                   ? KeyProfile{u"RDH", u"2"}
                                   : KeyProfile{m_securityProcedureCode, m_securityProcedureVersion};
    AddOrder(message, NewHKISA(m_hbciVersion, profile, name));
}

void FNXDialog::AddBankKeyRequests(const Message& message) const
{
    if (m_securityProcedureCode != u"RDH")
        return;
    RequireMedium(m_security);
    const auto status =
        Call(m_security, &IFNXSecurity::get_KeyAttribute, fnxBankSignatureKeyID, fnxKeyStatus).ParseLeadingNumber();
    if (status != fnxKeyStatusNull && status != fnxKeyStatusExtern)
        BuildHKISA(message, fnxBankSignatureKeyID, KeyRequest::Named);
    BuildHKISA(message, fnxBankCipheringKeyID, KeyRequest::Named);
}

void FNXDialog::BuildHKSAK(const Message& message, FNXKeyIDs key, const IPtr<IFNXSecurity>& medium) const
{
    RequireMedium(medium);
    const auto parameter = [&](TextView name) { return Call(medium, &IFNXSecurity::get_Parameter, name); };
    const auto attribute = [&](FNXKeyAttributes which) {
        return Call(medium, &IFNXSecurity::get_KeyAttribute, key, which);
    };
    KeyProfile profile{parameter(u"SecurityProcedureCode"), parameter(u"SecurityProcedureVersion")};
    KeyName name = NameOfKey(key, medium);
    const PublicKey value{attribute(fnxKeyModulus), attribute(fnxKeyCertificateType), attribute(fnxKeyCertificate)};
    // This is how a medium moves on to another RDH version, which is also the number of its keys.
    if (!m_parameters.supplyKeyVersion.IsEmpty())
        name.number = profile.procedureVersion = m_parameters.supplyKeyVersion;
    AddOrder(message, NewHKSAK(m_hbciVersion, profile, name, value));
}

void FNXDialog::BuildHKSSP(const Message& message)
{
    // Users who have lost their medium can lock its keys all the same.
    if (!m_security) {
        const BString kind = m_customer.GetField(u"SecurityMediaDetailID");
        m_securityProcedureCode = kind.IsEmpty() ? u"RDH" : _GetSecurityDetail(kind, u"SecurityProcedureCode");
        m_securityProcedureVersion = kind.IsEmpty() ? u"1" : _GetSecurityDetail(kind, u"SecurityProcedureVersion");
    }
    AddOrder(message, NewHKSSP(m_hbciVersion, {m_securityProcedureCode, m_securityProcedureVersion},
                               NameOfKey(fnxUserSignatureKeyID, m_security)));
}
