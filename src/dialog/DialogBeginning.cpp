// Beginning a dialog: choosing its security, the initialisation, and keeping what the bank sends with the answer.
#include "banking/qvFNXCustomer.h"
#include "dialog/BankKeys.h"
#include "dialog/TanMethods.h"
#include "dialog/qvFNXDialog.h"
#include "foundation/MessageText.h"

namespace {

// Set once the parameter data that the customer has stored have had their account update. A customer stored without it
// gets the update in its next standard dialog.
constexpr TextView kAccountUpdateDone = u"AccountUpdateDone";
constexpr TextView kAccountUpdateDoneValue = u"1";

} // namespace

HRESULT FNXDialog::BeginDialog(FNXDialogTypes nDialogType, BSTR sCustomerID, IFNXMessage* paBeginDialogMessage,
                               IFNXMessage** ppiMessage)
{
    return Returning(ppiMessage, [&] {
        DialogDriver::Turn turn = m_driver->TakeTurn({fnxDialogIdle, fnxDialogAborted}, "FNXErr16");
        const BeginRequest request{nDialogType, sCustomerID, paBeginDialogMessage};
        StartOver(request);
        if (m_customer.GetField(u"SecurityMediaDetailID").View().starts_with(u"WebScraping."))
            return CreateWebScrapingDialog(nDialogType, sCustomerID);
        const Initialisation initialisation = PrepareInitialisation(request);
        return Perform(turn, initialisation.message, Initialise(request, initialisation));
    });
}

void FNXDialog::StartOver(const BeginRequest& request)
{
    TraceCustomerRecord();
    SetDialogType(request.type);
    m_customerID = request.customerID;
    if (m_customerID.IsEmpty())
        m_customerID = IsAnonymousDialog() ? BString(kAnonymousID) : CustomerOrSecurityParameter(u"CustomerID");
    if (m_customerID.IsEmpty())
        m_customerID = m_customer.GetUserID();

    m_dialogID = u"0";
    m_nextMessageSeqNo = 1;
    m_driver->SetResult({});
    Call(&m_bankNotices, &IFNXSegments::Clear);
    m_receivedUserData = {};
    m_webScraping = nullptr;
    AdoptMediumParameter(u"SecurityMediaDetailID");
}

// True when it has filled an empty field of the customer.
bool FNXDialog::AdoptMediumParameter(TextView name)
{
    if (!m_security || !m_customer.GetField(name).IsEmpty())
        return false;
    const BString value = Call(m_security, &IFNXSecurity::get_Parameter, name);
    if (!value.IsEmpty())
        m_customer.SetField(name, value);
    return !value.IsEmpty();
}

FNXDialog::Initialisation FNXDialog::PrepareInitialisation(const BeginRequest& request)
{
    bool hasCustomerChanged = AdoptMediumParameter(u"SecurityProcedureVersion");
    m_securityProcedureCode = CustomerOrSecurityParameter(u"SecurityProcedureCode");
    m_securityProcedureVersion = CustomerOrSecurityParameter(u"SecurityProcedureVersion");
    if (!m_tanContext && (m_dialogType == fnxDialogStandard || m_dialogType == fnxDialogSynchronizeCustomerSystemID))
        ChooseSecurityFunction();
    ResetTanState();
    if (LacksPinTanBankKeys())
        hasCustomerChanged |= PrepareSecurityParameters(m_security, m_customer);
    return {request.message ? request.message : NewInitialisationMessage(), hasCustomerChanged};
}

void FNXDialog::ChooseSecurityFunction()
{
    if (m_customer.GetField(u"ManualITan") == u"1" || m_securityProcedureCode != u"TAN")
        return;
    const auto tellMedium = [&](TextView name, TextView value) {
        if (m_security)
            Call(m_security, &IFNXSecurity::put_Parameter, name, value);
    };
    tellMedium(u"Sicherheitsfunktion", u"");
    const BString function = GetSecurityFunction(m_customer);
    if (function.Length() < kOneStepFunction.size() || function.View().starts_with(kOneStepFunction))
        return;

    if (m_dialogType != fnxDialogSynchronizeCustomerSystemID)
        m_tanContext = GetTanMethodParameters(m_customer);
    m_securityProcedureVersion = u"2";
    tellMedium(u"SecurityProcedureVersion", m_securityProcedureVersion);
    // The customer may name several functions, but a signature has room for one.
    tellMedium(u"Sicherheitsfunktion",
               m_tanContext ? m_tanContext->Sicherheitsfunktion : FirstSecurityFunction(function));
}

bool FNXDialog::LacksPinTanBankKeys() const
{
    return m_dialogType == fnxDialogStandard && m_security && m_securityProcedureCode == u"TAN" &&
           m_challenge.HasBank() && GetKeyStatus(m_security, fnxBankSignatureKeyID) != fnxKeyStatusActive;
}

IPtr<IFNXMessage> FNXDialog::NewInitialisationMessage()
{
    const Message message = NewMessage(m_hbciVersion);
    BuildHKIDN(message);
    if (m_dialogType == fnxDialogSubmitUserKeys) {
        BuildHKSAK(message, fnxUserCipheringKeyID, m_security);
        BuildHKSAK(message, fnxUserSignatureKeyID, m_security);
        if (m_securityProcedureCode == u"RDH" &&
            (m_securityProcedureVersion == u"6" || m_securityProcedureVersion == u"7"))
            BuildHKSAK(message, fnxUserDigSigKeyID, m_security);
        return message;
    }

    BuildHKVVB(message);
    if (m_dialogType == fnxDialogRequestBankKeys) {
        BuildHKISA(message, fnxBankSignatureKeyID, KeyRequest::Anonymous);
        BuildHKISA(message, fnxBankCipheringKeyID, KeyRequest::Anonymous);
    } else if (!IsAnonymousDialog()) {
        AddBankKeyRequests(message);
    }
    if (m_dialogType == fnxDialogSynchronizeCustomerSystemID)
        BuildHKSYN(message, SynchronizationMode::CustomerSystemID);
    else if (m_dialogType == fnxDialogSynchronizeMessageSeqNo)
        BuildHKSYN(message, SynchronizationMode::MessageSeqNo);
    else if (m_dialogType == fnxDialogSynchronizeSignatureID)
        BuildHKSYN(message, SynchronizationMode::SignatureID);
    return message;
}

frame::Task<IPtr<IFNXMessage>> FNXDialog::Initialise(BeginRequest request, Initialisation initialisation)
{
    Message answer = co_await RunActivity(fnxDialogBeginning, initialisation.message);
    const bool hasNewBankData = PersistBankData(m_customer);
    const bool hasNewUserData = !IsAnonymousDialog() && PersistUserData(m_customer, m_receivedUserData);
    // Banks send the parameter data with the synchronisation, so they are often new in a dialog that takes no orders.
    const bool hasNewData = hasNewBankData || hasNewUserData;
    const bool hadAccountUpdate = !hasNewData && m_customer.GetField(kAccountUpdateDone) == kAccountUpdateDoneValue;
    const bool decidesAccountUpdate =
        !m_secondBeginDone && MayUpdateAccounts() && (!hadAccountUpdate || initialisation.hasCustomerChanged);
    if (!hasNewData && !initialisation.hasCustomerChanged && !decidesAccountUpdate)
        co_return answer;

    const bool updatesAccounts = decidesAccountUpdate && WantsAccountUpdate();
    // Saving new parameter data has stored the record with the mark of the old ones. Stored again before the update,
    // so that the next dialog tries again when it fails.
    if (hasNewData && NoteAccountUpdateDone(false) && updatesAccounts)
        SaveCustomerInStore(m_customer);
    if (updatesAccounts)
        co_await UpdateAccounts();
    if (decidesAccountUpdate)
        NoteAccountUpdateDone(true);
    SaveCustomerInStore(m_customer);

    // Some banks end the dialog over an order of the account update. The host has asked for an open one.
    if (updatesAccounts && m_driver->Outcome() != fnxDialogReady) {
        m_secondBeginDone = true;
        StartOver(request);
        const Initialisation second = PrepareInitialisation(request);
        answer = co_await Initialise(request, second);
    }
    co_return answer;
}

bool FNXDialog::MayUpdateAccounts() const
{
    const LONG code = ResultCode();
    return m_dialogType == fnxDialogStandard && (code < kFirstWarningCode || code == kCodeSeeWarnings);
}

bool FNXDialog::WantsAccountUpdate() const
{
    return TryQuery<IFNXCustomer5>(m_customer.Get()) && m_customer.GetField(u"SEPASupported") == u"1";
}

// Kept in the record, since the dialog that brought the data may be the last of its process. True when it has changed.
bool FNXDialog::NoteAccountUpdateDone(bool isDone)
{
    const TextView value = isDone ? kAccountUpdateDoneValue : TextView();
    if (m_customer.GetField(kAccountUpdateDone).View() == value)
        return false;
    m_customer.SetField(kAccountUpdateDone, value);
    return true;
}

frame::Task<> FNXDialog::UpdateAccounts()
{
    const ActivityResult resultOfInitialisation = m_driver->Result();
    if (FNXCustomer* customer = frame::ImplementationOf<FNXCustomer>(m_customer.Get())) {
        const OrderRunner runner = std::bind_front(&FNXDialog::ExecuteForCustomer, this);
        co_await customer->UpdateAccounts(runner);
    } else if (!m_driver->IsAsynchronous()) {
        // A customer of the host's own expects each answer when ExecuteSegment returns.
        m_driver->LendTurn(
            [&] { Call(Query<IFNXCustomer5>(m_customer.Get()), &IFNXCustomer5::UpdateAccountInformation, this); });
    }
    m_driver->SetResult(resultOfInitialisation);
}

frame::Task<OrderAnswer> FNXDialog::ExecuteForCustomer(IPtr<IFNXSegment> order)
{
    if (m_driver->Outcome() != fnxDialogReady)
        throw qvCOM::Error(E_UNEXPECTED, LoadMessageText("FNXErr4"));
    const Message message = NewMessage(m_hbciVersion);
    AddOrder(message, order);
    OrderAnswer answer;
    answer.message = co_await ExecuteOrder(message, order);
    answer.resultCode = ResultCode();
    co_return answer;
}
