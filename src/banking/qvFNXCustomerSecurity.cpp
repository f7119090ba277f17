// Opening a customer's security medium, what is done with it, and the ids that the two keep between them.
#include "banking/UserRequests.h"
#include "banking/qvFNXCustomer.h"
#include "foundation/MessageText.h"
#include "foundation/Utility.h"
#include "qvcom/Upcalls.h"
#include "store/Storage.h"

#include <limits>

namespace {

constexpr LONG kNoWindow = 0;
// The synchronisation that gave the system id has used the first one.
constexpr TextView kSignatureIDAfterSynchronisation = u"2";

// Empty when there is no medium.
BString GetSecurityParameter(IFNXSecurity* security, TextView name)
{
    return security ? Call(security, &IFNXSecurity::get_Parameter, name) : BString();
}

void SetSecurityParameter(IFNXSecurity* security, TextView name, TextView value)
{
    Call(security, &IFNXSecurity::put_Parameter, name, value);
}

// Lets the medium ask the user itself. E_NOTIMPL when it cannot, and S_FALSE when the user cancels.
HRESULT AuthenticateOnMedium(const IPtr<IFNXSecurity>& security, const BString& mediaID)
{
    // A medium without IFNXSecurity4 is treated like one whose AuthenticateUI returns E_NOTIMPL,
    // so the caller has a single code to test for both.
    const auto interactive = TryQuery<IFNXSecurity4>(security);
    const HRESULT hr = interactive ? interactive->AuthenticateUI(mediaID.Get()) : E_NOTIMPL;
    if (hr != E_NOTIMPL)
        return CheckHR(hr);
    // COM keeps one error object for the thread. AskUserForMedium goes on to other ways after
    // E_NOTIMPL, so whatever the medium left there must not be taken for the error of a later
    // call.
    SetErrorInfo(0, nullptr);
    return hr;
}

IPtr<IFNXSecurity> RequestOpenMedium(IFNXCustomer* customer)
{
    // The slot lives until the return value has been made, so SecurityObject() is read before the
    // slot's destructor runs.
    const EmptySecuritySlot slot;
    return ExecuteRequest(kNoWindow, u"<AuthenticateRq/>", customer).isConfirmed ? SecurityObject() : nullptr;
}

// A signature id has up to 16 digits. What follows the digits does not count, and more of them than 64 bits hold count
// as none.
BString NextSignatureID(TextView id)
{
    constexpr uint64_t kLargest = std::numeric_limits<uint64_t>::max();
    uint64_t number = 0;
    for (const char16_t c : id) {
        if (!platform::IsDigit(c))
            break;
        const auto digit = static_cast<uint64_t>(c - u'0');
        // Tested before multiplying, because unsigned arithmetic would wrap silently. With the
        // number at 1844674407370955161 and the digit 6, the limit is 1844674407370955160, so the
        // count starts again at 1.
        if (number > (kLargest - digit) / 10)
            return NumberText(1);
        number = number * 10 + digit;
    }
    // "41" gives 42 and "12a" gives 13. A text that does not begin with a digit leaves the number
    // at 0 and gives 1.
    return NumberText(number + 1);
}

} // namespace

HRESULT FNXCustomer::Authenticate(BSTR sPassphrase, IFNXSecurity** ppiSecurity)
{
    return Returning(ppiSecurity, [&] { return OpenMedium(sPassphrase); });
}

HRESULT FNXCustomer::AuthenticateUI(IFNXSecurity** ppiSecurity)
{
    return Returning(ppiSecurity, [&] {
        const auto security = OpenMediumWithUser();
        // S_FALSE with a null object tells the caller that the user cancelled, which is not an
        // error.
        return frame::Outcome{security, security ? S_OK : S_FALSE};
    });
}

HRESULT FNXCustomer::NewDialog(BSTR sPassphrase, IFNXDialog** ppiDialog)
{
    return Returning(ppiDialog, [&] { return CreateDialog(Identity(), nullptr, OpenMedium(sPassphrase).Get()); });
}

HRESULT FNXCustomer::NewDialogUI(IFNXDialog** ppiDialog)
{
    return Returning(ppiDialog, [&] {
        // A PIN in the customer's field saves asking the user. Without one, the user may cancel,
        // and then no dialog is created.
        const BString pin = GetField(u"PIN");
        const auto security = pin.IsEmpty() ? OpenMediumWithUser() : OpenMedium(pin);
        return security ? CreateDialog(Identity(), nullptr, security.Get()) : nullptr;
    });
}

HRESULT FNXCustomer::SignMessage(IFNXMessage* piMessage, BSTR sPassphrase, FNXSignerRole nSignerRole)
{
    return Guarded([&] {
        const auto security = OpenMedium(sPassphrase);
        if (const BString tan = GetField(u"TAN"); !tan.IsEmpty()) {
            // A TAN serves one signature, so the field is emptied before the medium gets it, and a
            // failure further on does not bring it back. If OpenMedium throws, the TAN is still in
            // the field, because that comes first.
            PutField(u"TAN", {});
            SetSecurityParameter(security.Get(), u"TAN", tan);
        }
        Call(piMessage, &IFNXMessage::AddSignature, this, security, nSignerRole);
    });
}

HRESULT FNXCustomer::SignMessageUI(IFNXMessage* piMessage, FNXSignerRole nSignerRole)
{
    return Guarded([&] {
        // When the user cancels, the message stays unsigned and nothing is thrown.
        if (const auto security = OpenMediumWithUser())
            Call(piMessage, &IFNXMessage::AddSignature, this, security, nSignerRole);
    });
}

HRESULT FNXCustomer::GetCustomerSystemID(IFNXSecurity* piSecurity, BSTR* psCustomerSystemID)
{
    return Returning(psCustomerSystemID, [&]() -> BString {
        if (CheckCustomerSystemStatus(piSecurity) == SystemStatus::NeedsNoID)
            return u"0";
        return FieldOrSecurityParameter(piSecurity, u"CustomerSystemID");
    });
}

HRESULT FNXCustomer::SetCustomerSystemID(IFNXSecurity* piSecurity, BSTR sCustomerSystemID)
{
    return Guarded([&] {
        const SystemStatus status = CheckCustomerSystemStatus(piSecurity);
        if (status == SystemStatus::NeedsNoID)
            return;
        // The medium is written first, so the customer's field keeps its old id if this throws.
        if (status == SystemStatus::IDOnMedium)
            SetSecurityParameter(piSecurity, u"CustomerSystemID", sCustomerSystemID);
        // Filled in both cases, because GetCustomerSystemID reads the field before it asks the
        // medium.
        PutField(u"CustomerSystemID", sCustomerSystemID);

        // A counter that the medium already has goes on undisturbed. Otherwise counting starts at
        // 2 in the place that the status names, and a counter already in the record is
        // overwritten.
        if (!GetSecurityParameter(piSecurity, u"SignatureID").IsEmpty())
            return;
        if (status == SystemStatus::IDOnMedium)
            SetSecurityParameter(piSecurity, u"SignatureID", kSignatureIDAfterSynchronisation);
        else
            PutField(u"SignatureID", kSignatureIDAfterSynchronisation);
    });
}

HRESULT FNXCustomer::GetSignatureID(IFNXSecurity* piSecurity, BSTR* psSignatureID)
{
    return Returning(psSignatureID, [&] {
        const BString idOfMedium = GetSecurityParameter(piSecurity, u"SignatureID");
        // The medium's id is passed on unchanged. Without one, each call uses up a number from the
        // record: with 2 stored, the first call gives 2 and the next gives 3.
        return idOfMedium.IsEmpty() ? TakeSignatureID() : idOfMedium;
    });
}

IPtr<IFNXSecurity> FNXCustomer::CreateMedium()
{
    return CreateInstance<IFNXSecurity>(GetField(u"SecurityProgID"));
}

IPtr<IFNXSecurity> FNXCustomer::OpenMedium(TextView passphrase)
{
    auto security = CreateMedium();
    Call(security, &IFNXSecurity::Authenticate, GetField(u"SecurityMediaID"), passphrase);
    // Done before the medium is returned, so Authenticate, NewDialog and SignMessage get none that
    // names another customer.
    BindMedium(security.Get());
    return security;
}

IPtr<IFNXSecurity> FNXCustomer::OpenMediumWithUser()
{
    auto security = AskUserForMedium();
    if (security)
        BindMedium(security.Get());
    return security;
}

IPtr<IFNXSecurity> FNXCustomer::AskUserForMedium()
{
    auto security = CreateMedium();
    const BString mediaID = GetField(u"SecurityMediaID");
    // Every code except S_FALSE counts as an opened medium here, so AuthenticateOnMedium has to
    // throw real failures rather than return them.
    if (const HRESULT hr = AuthenticateOnMedium(security, mediaID); hr != E_NOTIMPL)
        return hr != S_FALSE ? security : nullptr;

    // An empty PIN does not end the attempt. It leads on to the request below, whose refusal then
    // gives null.
    if (const BString pin = QueryPin(this); !pin.IsEmpty()) {
        Call(security, &IFNXSecurity::Authenticate, mediaID, pin);
        return security;
    }
    // Whoever answers opens a medium of their own, which may need the same card or file.
    security = nullptr;
    return RequestOpenMedium(this);
}

void FNXCustomer::BindMedium(IFNXSecurity* security)
{
    // A PIN/TAN medium stores nothing, and has to be told whose it is.
    if (GetSecurityParameter(security, u"SecurityProcedureCode") == u"TAN") {
        SetSecurityParameter(security, u"CustomerSystemStatus",
                             GetSecurityParameter(security, u"CustomerSystemStatus"));
        SetSecurityParameter(security, u"CountryCode", Format(u"{}", CountryCode()));
        SetSecurityParameter(security, u"UserID", GetField(u"UserID"));
        SetSecurityParameter(security, u"BankCode", GetField(u"BankCode"));
    }
    // Comes after the TAN branch, so a PIN/TAN medium has been told its owner before it is
    // compared.
    if (!MediumMatchesCustomer(security))
        throw qvCOM::Error(E_FAIL, LoadMessageText("FNXErrWrongMedia"));
}

bool FNXCustomer::MediumMatchesCustomer(IFNXSecurity* security)
{
    // A medium that does not know its user or bank is accepted. Only a value that is present and
    // different rejects it.
    for (const TextView name : {u"UserID", u"BankCode"}) {
        const BString value = GetSecurityParameter(security, name);
        if (!value.IsEmpty() && value != GetField(name))
            return false;
    }
    const BString country = GetSecurityParameter(security, u"CountryCode");
    // Compared as numbers, not as texts. std::cmp_equal also keeps a negative number from matching
    // a large unsigned one.
    return country.IsEmpty() || std::cmp_equal(country.ParseLeadingNumber(), CountryCode());
}

FNXCustomer::SystemStatus FNXCustomer::CheckCustomerSystemStatus(IFNXSecurity* security)
{
    // The customer's field outranks the medium. If both are empty, the text matches none of the
    // three cases and the error below is thrown.
    const BString status = FieldOrSecurityParameter(security, u"CustomerSystemStatus");
    if (status == u"0")
        return SystemStatus::NeedsNoID;
    if (status == u"1")
        return SystemStatus::IDInRecord;
    if (status == u"2")
        return SystemStatus::IDOnMedium;
    throw qvCOM::Error(qvCOM::ControlError(fnxErrorSecurity), u"Ungültiger Customer System Status");
}

// The customer's own field is read without a call through its interface.
BString FNXCustomer::FieldOrSecurityParameter(IFNXSecurity* security, TextView name)
{
    BString value = GetField(name);
    return value.IsEmpty() ? GetSecurityParameter(security, name) : value;
}

BString FNXCustomer::TakeSignatureID()
{
    BString id = GetField(u"SignatureID");
    // NextSignatureID would make 1 out of an empty text, so a customer without a counter must
    // leave here or would suddenly get one.
    if (id.IsEmpty())
        return id;
    // The count moves on before the id is handed out. If saving it then throws, a number is
    // skipped, but none is given twice.
    PutField(u"SignatureID", NextSignatureID(id));
    // The bank refuses a key file's signature whose id it has seen, so the count must survive a crash.
    if (m_record.IsStored() && GetField(u"SecurityMediaType") == NumberText(LONG{fnxSecurityMediaFile}))
        WriteToStore();
    return id;
}
