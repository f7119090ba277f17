// A customer with an open security medium: the one who signs or encrypts a message.
#pragma once

#include "foundation/qvFNXCustomerWrapper.h"
#include "messages/SecurityProcedure.h"

// How a signer is known to the bank. A signature reads it, and the encryption header may use it again.
struct SecurityProfile
{
    BString procedureCode;
    BString procedureVersion;
    // At most one of these two is set.
    BString cardID;
    BString partyIdentification;

    const SecurityProcedure& Procedure() const { return SecurityProcedure::Find(procedureCode, procedureVersion); }
};

// Calls that need the customer or the medium throw E_POINTER without it.
class Signer
{
public:
    Signer(IFNXCustomer* customer, IFNXSecurity* security) : m_customer(customer), m_security(security) {}

    const qvFNXCustomerWrapper& Customer() const { return m_customer; }
    const IPtr<IFNXSecurity>& Security() const { return m_security; }

    BString Parameter(TextView name) const;
    BString CustomerOrSecurityParameter(TextView name) const;
    BString KeyAttribute(FNXKeyIDs key, FNXKeyAttributes attribute) const;

    SecurityProfile ReadProfile(LONG hbciVersion, FNXSignerRole role) const;
    // Gives the medium the signature mode of the HBCI version, unless one is set.
    void ChooseSignatureMode(LONG hbciVersion) const;
    LONG PinTanSecurityFunction() const;
    // May count the customer's signature id up.
    BString NextSignatureID(FNXSignerRole role) const;

    // The PIN, or the PIN, a colon and the TAN. A contact is asked for a TAN that the message needs and the medium
    // lacks. `firstOrder` is null for a message without orders.
    BString SignWithPin(TextView digest, const IPtr<IFNXSegment>& firstOrder) const;
    BString SignWithKey(TextView digest) const;

private:
    // For the values that a medium need not know: a failure counts as the empty text, or is ignored.
    BString TryGetParameter(TextView name) const;
    void TryPutParameter(TextView name, TextView value) const;

    bool HasCustomerSystemID() const;
    BString InitialSignatureID() const;
    bool NeedsTan(const IPtr<IFNXSegment>& order) const;

    qvFNXCustomerWrapper m_customer;
    IPtr<IFNXSecurity> m_security;
};
