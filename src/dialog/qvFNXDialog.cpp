#include "dialog/qvFNXDialog.h"

#include "foundation/Settings.h"
#include "foundation/Utility.h"

namespace {

struct DialogKind
{
    FNXDialogTypes type;
    bool signs;
    bool encrypts;
    bool isAnonymous;
};

// clang-format off
constexpr DialogKind kDialogKinds[] = {
    // type                                   signs  encrypts  anonymous
    {fnxDialogStandard,                       true,  true,     false},
    {fnxDialogAnonymous,                      false, false,    true},
    {fnxDialogSynchronizeCustomerSystemID,    true,  true,     false},
    {fnxDialogSynchronizeMessageSeqNo,        true,  true,     false},
    {fnxDialogSynchronizeSignatureID,         true,  true,     false},
    {fnxDialogRequestCommunicationParameters, false, false,    true},
    {fnxDialogUpdateUserKeys,                 true,  true,     false},
    {fnxDialogRequestBankKeys,                false, false,    true},
    {fnxDialogSubmitUserKeys,                 false, true,     false},
    {fnxDialogBlockUserKeys,                  true,  true,     false},
    {fnxDialogBlockUserKeysAnonymous,         false, false,    true},
};
// clang-format on

const DialogKind* FindDialogKind(FNXDialogTypes type)
{
    const DialogKind* kind = std::ranges::find(kDialogKinds, type, &DialogKind::type);
    return kind != std::end(kDialogKinds) ? kind : nullptr;
}

LONG ParseWindowHandle(const BString& text)
{
    constexpr size_t kMaxDigits = 8;
    return static_cast<LONG>(qvCOM::ParseHexNumberA(text.CopyToChars(), kMaxDigits));
}

} // namespace

FNXDialog::FNXDialog()
    : m_driver(std::make_shared<DialogDriver>(frame::Link<IFNXDialog>(*this), Events())),
      m_product(DefaultProductInfo()),
      m_language(static_cast<FNXDialogLanguages>(ParseLong(GetSetting(u"DefaultLanguageID", u"1")))),
      m_timeout(ParseLong(GetSetting(u"ResponseTimeout", u"120000")))
{}

void FNXDialog::FinalRelease()
{
    m_transport.Unbind();
    if (m_driver->Abandon())
        m_transport.Cancel();
}

void FNXDialog::SetDialogType(FNXDialogTypes type)
{
    const DialogKind* kind = FindDialogKind(type);
    if (!kind)
        throw qvCOM::Exception(E_INVALIDARG);
    m_dialogType = type;
    m_autoSignature = kind->signs;
    m_encrypt = kind->encrypts;
}

bool FNXDialog::IsAnonymousDialog() const
{
    const DialogKind* kind = FindDialogKind(m_dialogType);
    return !m_security || (kind && kind->isAnonymous);
}

bool FNXDialog::IsSynchronizationDialog() const
{
    return m_dialogType == fnxDialogSynchronizeCustomerSystemID || m_dialogType == fnxDialogSynchronizeMessageSeqNo ||
           m_dialogType == fnxDialogSynchronizeSignatureID;
}

BString FNXDialog::CustomerOrSecurityParameter(TextView name) const
{
    return GetCustomerOrSecurityParameter(m_customer.Get(), m_security, name);
}

BString FNXDialog::BankCodeForSegments() const
{
    const BString substitute = m_customer.GetField(u"USEBLZ");
    return substitute.IsEmpty() ? m_customer.GetBankCode() : substitute;
}

// Those that a host can both write and read.
BString* FNXDialog::FindParameter(TextView name)
{
    static constexpr std::pair<TextView, BString Parameters::*> kParameters[] = {
        {u"AsynchronSignature", &Parameters::asynchronSignature},
        {u"ReturnTAN", &Parameters::returnTAN},
        {u"TAN", &Parameters::tan},
        {u"Storno", &Parameters::storno},
    };
    for (const auto& [parameterName, member] : kParameters) {
        if (parameterName == name)
            return &(m_parameters.*member);
    }
    return nullptr;
}

HRESULT FNXDialog::put_Parameter(BSTR sName, BSTR sValue)
{
    return Guarded([&] {
        const TextView name = sName;
        if (BString* parameter = FindParameter(name))
            *parameter = sValue;
        else if (name == u"SupplyKeyVersion")
            m_parameters.supplyKeyVersion = sValue;
        else if (name == u"ParentWindow")
            m_parameters.parentWindow = ParseWindowHandle(sValue);
    });
}

HRESULT FNXDialog::get_Parameter(BSTR sName, BSTR* psValue)
{
    return Returning(psValue, [&] {
        if (const BString* parameter = FindParameter(sName))
            return *parameter;
        return TextView(sName) == u"TanMediumDescription" ? GetTanMediumName() : BString();
    });
}

HRESULT FNXDialog::put_State(FNXDialogStates nState)
{
    return Guarded([&] {
        const IPtr<IFNXDialog> aliveDuringEvent(this);
        m_driver->SetState(nState);
    });
}

HRESULT FNXDialog::put_HBCIVersion(LONG lHBCIVersion)
{
    return Guarded([&] {
        if (m_driver->State() != fnxDialogIdle)
            throw qvCOM::Exception(E_UNEXPECTED);
        m_hbciVersion = lHBCIVersion;
    });
}

HRESULT FNXDialog::get_HBCIVersion(LONG* plHBCIVersion)
{
    return Returning(plHBCIVersion, [&] { return m_hbciVersion; });
}

HRESULT FNXDialog::get_State(FNXDialogStates* pnState)
{
    return Returning(pnState, [&] { return m_driver->State(); });
}

HRESULT FNXDialog::put_DialogType(FNXDialogTypes nDialogType)
{
    return Guarded([&] { SetDialogType(nDialogType); });
}

HRESULT FNXDialog::get_DialogType(FNXDialogTypes* pnDialogType)
{
    return Returning(pnDialogType, [&] { return m_dialogType; });
}

HRESULT FNXDialog::put_CustomerID(BSTR sCustomerID)
{
    return Guarded([&] { m_customerID = sCustomerID; });
}

HRESULT FNXDialog::get_CustomerID(BSTR* psCustomerID)
{
    return Returning(psCustomerID, [&] { return m_customerID; });
}

HRESULT FNXDialog::put_DialogID(BSTR sDialogID)
{
    return Guarded([&] { m_dialogID = sDialogID; });
}

HRESULT FNXDialog::get_DialogID(BSTR* psDialogID)
{
    return Returning(psDialogID, [&] { return m_dialogID; });
}

HRESULT FNXDialog::put_NextMessageSeqNo(LONG lNextMessageSeqNo)
{
    return Guarded([&] { m_nextMessageSeqNo = lNextMessageSeqNo; });
}

HRESULT FNXDialog::get_NextMessageSeqNo(LONG* plNextMessageSeqNo)
{
    return Returning(plNextMessageSeqNo, [&] { return m_nextMessageSeqNo; });
}

HRESULT FNXDialog::get_HBCIResultCode(LONG* plHBCIResultCode)
{
    return Returning(plHBCIResultCode, [&] { return ResultCode(); });
}

HRESULT FNXDialog::get_HBCIResult(BSTR* psHBCIResult)
{
    return Returning(psHBCIResult, [&] { return m_driver->Result().text; });
}

HRESULT FNXDialog::get_BankNotices(IFNXSegments** ppiBankNotices)
{
    return Returning(ppiBankNotices, [&] { return &m_bankNotices; });
}

HRESULT FNXDialog::get_SynchronizationResult(VARIANT* pvSynchronizationResult)
{
    return Returning(pvSynchronizationResult, [&] { return m_synchronizationResult; });
}

HRESULT FNXDialog::put_Language(FNXDialogLanguages nLanguage)
{
    return Guarded([&] { m_language = nLanguage; });
}

HRESULT FNXDialog::get_Language(FNXDialogLanguages* pnLanguage)
{
    return Returning(pnLanguage, [&] { return m_language; });
}

HRESULT FNXDialog::put_AutoSignature(VARIANT_BOOL fAutoSignature)
{
    return Guarded([&] { m_autoSignature = fAutoSignature != VARIANT_FALSE; });
}

HRESULT FNXDialog::get_AutoSignature(VARIANT_BOOL* pfAutoSignature)
{
    return Returning(pfAutoSignature, [&] { return m_autoSignature; });
}

HRESULT FNXDialog::put_Timeout(LONG lTimeout)
{
    return Guarded([&] { m_timeout = lTimeout; });
}

HRESULT FNXDialog::get_Timeout(LONG* plTimeout)
{
    return Returning(plTimeout, [&] { return m_timeout; });
}

HRESULT FNXDialog::put_Asynchronous(VARIANT_BOOL fAsynchronous)
{
    return Guarded([&] { m_isAsynchronous = fAsynchronous != VARIANT_FALSE; });
}

HRESULT FNXDialog::get_Asynchronous(VARIANT_BOOL* pfAsynchronous)
{
    return Returning(pfAsynchronous, [&] { return m_isAsynchronous; });
}

HRESULT FNXDialog::get_Customer(IFNXCustomer** ppiCustomer)
{
    return Returning(ppiCustomer, [&] { return m_customer.Get(); });
}

HRESULT FNXDialog::get_Security(IFNXSecurity** ppiSecurity)
{
    return Returning(ppiSecurity, [&] { return m_security; });
}

HRESULT FNXDialog::get_Transport(IFNXTransport** ppiTransport)
{
    return Returning(ppiTransport, [&] { return m_transport.Get(); });
}
