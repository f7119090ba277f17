// Typed access to a customer, a contact, or a host's own object with IFNXCustomer. A failed call throws, and so does
// every call on an empty wrapper (E_POINTER).
#pragma once

#include "qvcom/qvCOM.h"

class qvFNXCustomerWrapper
{
public:
    qvFNXCustomerWrapper() = default;
    // Null gives an empty wrapper; an object that is no customer throws.
    explicit qvFNXCustomerWrapper(IUnknown* object);

    explicit operator bool() const { return static_cast<bool>(m_customer); }
    IFNXCustomer* Get() const { return m_customer.Get(); }

    LONG GetCountryCode() const;
    BString GetBankCode() const;
    BString GetUserID() const;

    BString GetField(TextView name) const;
    void SetField(TextView name, TextView value) const;

    // 0 for a customer that gives no such data.
    LONG GetBPDVersion() const;
    LONG GetUPDVersion() const;

    BString GetCustomerSystemID(IFNXSecurity* security) const;
    BString GetSignatureID(IFNXSecurity* security) const;
    void SetCustomerSystemID(IFNXSecurity* security, TextView id) const;

private:
    IPtr<IFNXCustomer> m_customer;
};
