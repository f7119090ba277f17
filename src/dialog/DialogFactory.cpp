// How a dialog comes by its customer, transport and security medium.
#include "banking/qvFNXCustomer.h"
#include "dialog/BankKeys.h"
#include "dialog/qvFNXDialog.h"
#include "foundation/MessageText.h"
#include "messages/qvFNXMessageBuffer.h"

namespace {

constexpr TextView kSecurityProcedures[] = {u"DDV", u"RDH", u"TAN"};

IPtr<IFNXCustomer> CreateTemporaryCustomer(const IPtr<IFNXSecurity>& security)
{
    const auto parameter = [&](TextView name) { return Call(security, &IFNXSecurity::get_Parameter, name); };
    const auto countryCode = static_cast<LONG>(parameter(u"CountryCode").ParseLeadingNumber());
    return CreateCustomerObject(countryCode, parameter(u"BankCode"), parameter(u"UserID"), true);
}

} // namespace

IPtr<IFNXDialog> CreateDialog(IUnknown* customer, IUnknown* transport, IUnknown* security)
{
    IPtr<IFNXCustomer> dialogCustomer = Query<IFNXCustomer>(customer);
    IPtr<IFNXTransport> dialogTransport = Query<IFNXTransport>(transport);
    const IPtr<IFNXSecurity> medium = Query<IFNXSecurity>(security);
    if (!dialogCustomer && !medium)
        throw qvCOM::Exception(E_INVALIDARG);
    if (!dialogTransport)
        dialogTransport = CreateTransport(dialogCustomer, medium);
    if (!dialogCustomer)
        dialogCustomer = CreateTemporaryCustomer(medium);

    const auto dialog = frame::Make<FNXDialog>();
    dialog->InitDialog(dialogCustomer.Get(), dialogTransport, medium);
    return dialog;
}

void FNXDialog::InitDialog(IFNXCustomer* customer, IPtr<IFNXTransport> transport, IPtr<IFNXSecurity> security)
{
    m_customer = qvFNXCustomerWrapper(customer);
    m_security = std::move(security);
    if (m_security) {
        AdoptSecurityProcedure();
        ImportStoredBankKeys(m_customer, m_security);
        CheckBankKeys();
        if (BString name = m_customer.GetField(u"ProductName"); !name.IsEmpty())
            m_product.name = std::move(name);
        if (BString version = m_customer.GetField(u"ProductVersion"); !version.IsEmpty())
            m_product.version = std::move(version);
    }
    if (const ULONG version = CustomerOrSecurityParameter(u"HBCIVersion").ParseLeadingNumber(); version != 0)
        m_hbciVersion = static_cast<LONG>(version);
    m_transport.Bind(std::move(transport), m_driver);
}

void FNXDialog::AdoptSecurityProcedure()
{
    m_securityProcedureCode = CustomerOrSecurityParameter(u"SecurityProcedureCode");
    m_securityProcedureVersion = CustomerOrSecurityParameter(u"SecurityProcedureVersion");
    m_needsCustomerSystemID =
        Call(m_security, &IFNXSecurity::get_Parameter, u"CustomerSystemStatus").ParseLeadingNumber() != 0;

    if (std::ranges::none_of(kSecurityProcedures, [&](TextView code) { return m_securityProcedureCode == code; }))
        throw qvCOM::Error(kSecurityError, LoadMessageText("FNXErrInvalidSecurity"));
    if (m_securityProcedureCode == u"TAN")
        m_challenge.FindChallengeBank(m_customer.GetBankCode());
}

void FNXDialog::CheckBankKeys()
{
    // With PIN/TAN it is the connection that vouches for the bank.
    if (m_securityProcedureCode == u"TAN")
        return;
    const BString current = GetCurrentBankKeyHash(m_security);
    const BString expected = Call(m_security, &IFNXSecurity::get_Parameter, u"BankHash");
    if (!expected.IsEmpty() && !current.IsEmpty() && expected.View() != current.View())
        throw qvCOM::Error(kSecurityError, LoadMessageText("InvalidBankKeys"));
}
