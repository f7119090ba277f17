#include "foundation/qvFNXCustomerWrapper.h"

#include "foundation/Utility.h"
#include "qvcom/Upcalls.h"

qvFNXCustomerWrapper::qvFNXCustomerWrapper(IUnknown* object) : m_customer(Query<IFNXCustomer>(object)) {}

LONG qvFNXCustomerWrapper::GetCountryCode() const
{
    if (const auto field = GetOwnCustomerField(m_customer.Get(), u"CountryCode"))
        return ParseLong(*field);
    return Call(m_customer, &IFNXCustomer::get_CountryCode);
}

BString qvFNXCustomerWrapper::GetBankCode() const
{
    if (auto field = GetOwnCustomerField(m_customer.Get(), u"BankCode"))
        return std::move(*field);
    return Call(m_customer, &IFNXCustomer::get_BankCode);
}

BString qvFNXCustomerWrapper::GetUserID() const
{
    if (auto field = GetOwnCustomerField(m_customer.Get(), u"UserID"))
        return std::move(*field);
    return Call(m_customer, &IFNXCustomer::get_UserID);
}

BString qvFNXCustomerWrapper::GetField(TextView name) const
{
    if (auto field = GetOwnCustomerField(m_customer.Get(), name))
        return std::move(*field);
    return Call(m_customer, &IFNXCustomer::get_Fields, name);
}

void qvFNXCustomerWrapper::SetField(TextView name, TextView value) const
{
    Call(m_customer, &IFNXCustomer::put_Fields, name, value);
}

LONG qvFNXCustomerWrapper::GetBPDVersion() const
{
    const auto bankData = Call(m_customer, &IFNXCustomer::get_BankData);
    return bankData ? Call(bankData, &IFNXBankData::get_Version) : 0;
}

LONG qvFNXCustomerWrapper::GetUPDVersion() const
{
    const auto accountData = Call(m_customer, &IFNXCustomer::get_AccountData);
    return accountData ? Call(accountData, &IFNXAccountData::get_Version) : 0;
}

BString qvFNXCustomerWrapper::GetCustomerSystemID(IFNXSecurity* security) const
{
    return Call(Query<IFNXCustomer2>(m_customer), &IFNXCustomer2::GetCustomerSystemID, security);
}

BString qvFNXCustomerWrapper::GetSignatureID(IFNXSecurity* security) const
{
    return Call(Query<IFNXCustomer2>(m_customer), &IFNXCustomer2::GetSignatureID, security);
}

void qvFNXCustomerWrapper::SetCustomerSystemID(IFNXSecurity* security, TextView id) const
{
    Call(Query<IFNXCustomer2>(m_customer), &IFNXCustomer2::SetCustomerSystemID, security, id);
}
