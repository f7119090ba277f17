/*
 * Wraps a customer and adds what a stored contact needs: loading, saving, deleting, and the
 * requests in which a user changes it. Calls about the customer itself go to the inner
 * FNXCustomer. The wizards and change requests run through RunDialogRequest, which executes an XML
 * request and then saves or deletes as a FollowUp value says. The record is one XML text held by
 * the customer, and TakeStoredRecord keeps it in step with m_isStored after the store has been
 * used. Changes still unsaved when the last reference goes are written by FinalRelease.
 */
#include "banking/qvFNXContact.h"

#include "banking/ContactChecks.h"
#include "banking/ContactStore.h"
#include "banking/UserRequests.h"
#include "banking/qvFNXCustomer.h"
#include "frame/ClassCreators.h"
#include "frame/Object.h"
#include "qvcom/Upcalls.h"
#include "store/Storage.h"

#include <functional>

namespace {

// What happens to the record after the user has confirmed a request.
enum class FollowUp
{
    // Nothing is saved at once. If the request changed the record of a stored contact, the final
    // release can still save it.
    None,
    // Also creates the record of a contact that is not stored yet.
    Save,
    // A contact that is not stored stays so, and saving it is left to the caller.
    SaveWhenStored,
    DeleteWhenStored
};

class FNXContact final : public frame::Object<CLSID_FNXContact, IFNXContact3, ISupportErrorInfo>
{
public:
    HRESULT get_CountryCode(LONG* plCountryCode) override { return m_customer->get_CountryCode(plCountryCode); }
    HRESULT get_BankCode(BSTR* psBankCode) override { return m_customer->get_BankCode(psBankCode); }
    HRESULT get_UserID(BSTR* psUserID) override { return m_customer->get_UserID(psUserID); }
    HRESULT get_AccountData(IFNXAccountData** ppiAccountData) override
    {
        return m_customer->get_AccountData(ppiAccountData);
    }
    HRESULT get_BankData(IFNXBankData** ppiBankData) override { return m_customer->get_BankData(ppiBankData); }
    HRESULT get_Accounts(IFNXAccounts** ppiAccounts) override { return m_customer->get_Accounts(ppiAccounts); }
    // Changes the record in memory only. For a stored contact the change reaches the store with
    // the next save or at the final release.
    HRESULT put_Fields(BSTR sName, BSTR sValue) override { return m_customer->put_Fields(sName, sValue); }
    HRESULT get_Fields(BSTR sName, BSTR* psValue) override { return m_customer->get_Fields(sName, psValue); }
    HRESULT SignMessage(IFNXMessage* piMessage, BSTR sPassphrase, FNXSignerRole nSignerRole) override
    {
        return m_customer->SignMessage(piMessage, sPassphrase, nSignerRole);
    }
    HRESULT GetCustomerSystemID(IFNXSecurity* piSecurity, BSTR* psCustomerSystemID) override
    {
        return m_customer->GetCustomerSystemID(piSecurity, psCustomerSystemID);
    }
    HRESULT GetSignatureID(IFNXSecurity* piSecurity, BSTR* psSignatureID) override
    {
        return m_customer->GetSignatureID(piSecurity, psSignatureID);
    }
    HRESULT SetCustomerSystemID(IFNXSecurity* piSecurity, BSTR sCustomerSystemID) override
    {
        return m_customer->SetCustomerSystemID(piSecurity, sCustomerSystemID);
    }
    HRESULT TransactionNeedsTAN(BSTR sSegmentType, LONG* plTANsNeeded) override
    {
        return m_customer->TransactionNeedsTAN(sSegmentType, plTANsNeeded);
    }
    HRESULT UpdateAccountInformation(IFNXDialog* piDialog) override
    {
        return m_customer->UpdateAccountInformation(piDialog);
    }

    HRESULT Authenticate(BSTR sPassphrase, IFNXSecurity** ppiSecurity) override
    {
        // The customer may change its record while authenticating, so a successful call is
        // followed by a save.
        return SavingAfter(m_customer->Authenticate(sPassphrase, ppiSecurity));
    }
    HRESULT SignMessageUI(IFNXMessage* piMessage, FNXSignerRole nSignerRole) override
    {
        return SavingAfter(m_customer->SignMessageUI(piMessage, nSignerRole));
    }
    HRESULT AuthenticateUI(IFNXSecurity** ppiSecurity) override
    {
        // Does not save, unlike the two methods above. CheckHR lets success codes through, so
        // S_FALSE reaches the caller, and DialogAfterAsking depends on that.
        return Guarded([&] { return CheckHR(m_customer->AuthenticateUI(ppiSecurity)); });
    }
    HRESULT NewDialog(BSTR sPassphrase, IFNXDialog** ppiDialog) override
    {
        return Returning(ppiDialog, [&] { return DialogWith(sPassphrase); });
    }
    HRESULT NewDialogUI(IFNXDialog** ppiDialog) override
    {
        return Returning(ppiDialog, [&] { return DialogAfterAsking(); });
    }

    HRESULT QueryPin(BSTR* pbsPin) override
    {
        return Returning(pbsPin, [&] {
            // The leading :: is needed to reach the free function, which this method's own name
            // hides.
            BString pin = ::QueryPin(m_customer.Get());
            return pin.IsEmpty() ? BString() : std::move(pin);
        });
    }

    HRESULT Create() override
    {
        // The record that the store returns replaces the one in memory, so anything the store has
        // put into it is kept.
        return Guarded([&] { TakeStoredRecord(CreateContactRecord(Record())); });
    }
    HRESULT Load(BSTR bstrID) override
    {
        // If reading throws, TakeStoredRecord is not reached and the contact keeps its former
        // record. On success, unsaved changes are replaced.
        return Guarded([&] { TakeStoredRecord(ReadContactRecord(bstrID)); });
    }
    HRESULT Save() override
    {
        return Guarded([&] { SaveRecord(); });
    }
    HRESULT Delete() override
    {
        // S_FALSE says that the contact was not stored. A caller that tests only for success does
        // not see the difference.
        return Guarded([&] { return DeleteRecord() ? S_OK : S_FALSE; });
    }
    HRESULT IsPersistant(VARIANT_BOOL* pfResult) override
    {
        return Returning(pfResult, [&] { return m_isStored; });
    }

    HRESULT Execute(LONG hWnd, BSTR bsRequest, FNXDialogResults* pnResult) override
    {
        // The caller supplies the request text. Once the user confirms, even a contact that was
        // not stored is saved.
        return Request(hWnd, bsRequest, FollowUp::Save, pnResult);
    }

    HRESULT Synchronize(LONG hWnd, FNXDialogResults* pnResult) override
    {
        return WithResult(pnResult, [&] {
            // The old system id has to go before the request runs. This happens inside WithResult,
            // so a null result pointer is refused before anything is cleared.
            ClearSystemID();
            RunDialogRequest(hWnd, u"<SyncCustomerWizardRq/>", FollowUp::SaveWhenStored, *pnResult);
        });
    }

    HRESULT NewWizard(LONG hWnd, FNXDialogResults* pnResult) override
    {
        return Request(hWnd, u"<NewContactWizardRq/>", FollowUp::Save, pnResult);
    }
    HRESULT Edit(LONG hWnd, FNXDialogResults* pnResult) override
    {
        return Request(hWnd, u"<EditContactRq/>", FollowUp::SaveWhenStored, pnResult);
    }
    HRESULT ChangeConnection(LONG hWnd, FNXDialogResults* pnResult) override
    {
        return Request(hWnd, u"<ChangeConnectionRq/>", FollowUp::SaveWhenStored, pnResult);
    }
    HRESULT ChangeHbciVersion(LONG hWnd, FNXDialogResults* pnResult) override
    {
        return Request(hWnd, u"<ChangeHbciVersionRq/>", FollowUp::SaveWhenStored, pnResult);
    }
    HRESULT ChangeUserId(LONG hWnd, FNXDialogResults* pnResult) override
    {
        return Request(hWnd, u"<ChangeUserIdRq/>", FollowUp::SaveWhenStored, pnResult);
    }
    HRESULT ChangeTANMethod(LONG hWnd, FNXDialogResults* pnResult) override
    {
        return Request(hWnd, u"<ChangeTANMethodRq/>", FollowUp::SaveWhenStored, pnResult);
    }
    HRESULT LockKeys(LONG hWnd, FNXDialogResults* pnResult) override
    {
        // Once the user has confirmed the locking, the stored contact is deleted.
        return Request(hWnd, u"<LockKeysRq/>", FollowUp::DeleteWhenStored, pnResult);
    }
    HRESULT ChangePin(LONG hWnd, FNXDialogResults* pnResult) override
    {
        return Request(hWnd, u"<ChangePinRq/>", FollowUp::None, pnResult);
    }
    HRESULT LockPIN(LONG hWnd, FNXDialogResults* pnResult) override
    {
        return Request(hWnd, u"<LockPINRq/>", FollowUp::None, pnResult);
    }
    HRESULT UnlockPIN(LONG hWnd, FNXDialogResults* pnResult) override
    {
        return Request(hWnd, u"<UnlockPINRq/>", FollowUp::None, pnResult);
    }
    HRESULT RequestTANList(LONG hWnd, FNXDialogResults* pnResult) override
    {
        return Request(hWnd, u"<RequestTANListRq/>", FollowUp::None, pnResult);
    }
    HRESULT ActivateTANList(LONG hWnd, FNXDialogResults* pnResult) override
    {
        return Request(hWnd, u"<ActivateTANListRq/>", FollowUp::None, pnResult);
    }
    HRESULT LockTANList(LONG hWnd, FNXDialogResults* pnResult) override
    {
        return Request(hWnd, u"<LockTANListRq/>", FollowUp::None, pnResult);
    }
    HRESULT ShowTANList(LONG hWnd, FNXDialogResults* pnResult) override
    {
        return Request(hWnd, u"<ShowTANListRq/>", FollowUp::None, pnResult);
    }
    HRESULT GenerateIniLetter(LONG hWnd, FNXDialogResults* pnResult) override
    {
        return Request(hWnd, u"<GenerateIniLetterRq/>", FollowUp::None, pnResult);
    }
    HRESULT UpgradeKeys(LONG hWnd, FNXDialogResults* pnResult) override
    {
        return Request(hWnd, u"<UpgradeKeysRq/>", FollowUp::None, pnResult);
    }
    HRESULT ChangeKeys(LONG hWnd, FNXDialogResults* pnResult) override
    {
        return Request(hWnd, u"<ChangeKeysRq/>", FollowUp::None, pnResult);
    }

    HRESULT CanRequestTANList(VARIANT_BOOL* pfResult) override { return Offers({u"HITLAS", u"DITLAS"}, pfResult); }
    HRESULT CanActivateTANList(VARIANT_BOOL* pfResult) override { return Offers({u"HITLFS", u"DITLFS"}, pfResult); }
    HRESULT CanLockTANList(VARIANT_BOOL* pfResult) override { return Offers({u"HITSPS", u"DITSPS"}, pfResult); }
    HRESULT CanShowTANList(VARIANT_BOOL* pfResult) override { return Offers({u"HITAZS", u"DITAZS"}, pfResult); }
    HRESULT CanLockPIN(VARIANT_BOOL* pfResult) override { return Offers({u"HIPSPS", u"DIPSPS"}, pfResult); }
    HRESULT CanUnlockPIN(VARIANT_BOOL* pfResult) override { return Offers({u"HIPSAS", u"DIPSAS"}, pfResult); }
    HRESULT CanChangeTANMethod(VARIANT_BOOL* pfResult) override { return Offers({u"HITANS"}, pfResult); }
    HRESULT CanChangePin(VARIANT_BOOL* pfResult) override { return Check(CanChangePinOf, pfResult); }
    HRESULT CanChangeKeys(VARIANT_BOOL* pfResult) override { return Check(CanChangeKeysOf, pfResult); }
    HRESULT CanUpgradeKeys(VARIANT_BOOL* pfResult) override { return Check(CanUpgradeKeysOf, pfResult); }
    // The keys can be locked exactly when the medium is not a PIN/TAN one.
    HRESULT CanLockKeys(VARIANT_BOOL* pfResult) override { return Check(std::not_fn(IsPinTanMedia), pfResult); }
    // Shares the rule of CanLockKeys, so a change there takes effect here too.
    HRESULT CanGenerateIniLetter(VARIANT_BOOL* pfResult) override { return CanLockKeys(pfResult); }

    void TakeStoredRecord(TextView record)
    {
        // Writing a field counts as a change, so MarkUnchanged has to follow. In the other order a
        // freshly loaded contact would look unsaved and be written again at its release.
        m_customer->PutField(u"XMLLOADED", record);
        m_customer->MarkUnchanged();
        m_isStored = true;
    }

private:
    // A record without a user id is that of a deleted contact, or of one that no wizard has filled.
    void FinalRelease() override
    {
        // Must run before the test for unsaved changes, because it may itself change the record.
        if (m_isStored)
            m_customer->StoreParameterDataInRecord();
        // All conditions must hold: the contact is stored, has changes and a user id, and its
        // field "DONOTSAVE" is not "1". That field lets a caller drop the changes.
        if (m_isStored && m_customer->HasUnsavedChanges() && !m_customer->GetField(u"UserID").IsEmpty() &&
            m_customer->GetField(u"DONOTSAVE") != u"1")
            SaveRecord();
    }

    BString Record() const { return m_customer->GetField(u"XML"); }

    // This alone is no reason to save: a cancelled wizard must not cost the stored record its id.
    void ClearSystemID()
    {
        // Example: an unchanged contact is synchronized and the user cancels. The mark is taken
        // back, so FinalRelease does not write the record without its id. If other changes were
        // waiting, the mark stays, as they still have to be saved.
        const bool wasChanged = m_customer->HasUnsavedChanges();
        m_customer->PutField(u"CustomerSystemID", {});
        if (!wasChanged)
            m_customer->MarkUnchanged();
    }

    // After the first save the contact counts as stored, so the next one updates that record and
    // does not create a second.
    void SaveRecord() { TakeStoredRecord(m_isStored ? UpdateContactRecord(Record()) : CreateContactRecord(Record())); }

    // Whether there was anything to delete.
    bool DeleteRecord()
    {
        if (!m_isStored)
            return false;
        // If the store throws here, the record in memory is still complete.
        DeleteContactRecord(Record());
        // This empty record has no user id, so FinalRelease does not write the deleted contact
        // back.
        TakeStoredRecord(u"<Customer/>");
        return true;
    }

    // Using the security medium may change the record. A store that cannot be written does not keep the user from the
    // bank, though.
    HRESULT SavingAfter(HRESULT hr)
    {
        // Calls Save and not SaveRecord, because Save returns a code where SaveRecord would throw,
        // and Authenticate has no guard of its own around this call. The error text is cleared so
        // that it does not accompany a successful result.
        if (SUCCEEDED(hr) && m_isStored && FAILED(Save()))
            SetErrorInfo(0, nullptr);
        return hr;
    }

    IPtr<IFNXDialog> DialogWith(const BString& passphrase)
    {
        // Goes through this object's own Authenticate and not the inner customer's, so that a
        // stored contact is saved afterwards.
        const auto security = Call(this, &IFNXCustomer::Authenticate, passphrase);
        return CreateDialog(Identity(), nullptr, security.Get());
    }

    frame::Outcome<IPtr<IFNXDialog>> DialogAfterAsking()
    {
        // A PIN already among the customer's fields is used directly, and the user is not asked.
        if (const BString pin = m_customer->GetField(u"PIN"); !pin.IsEmpty())
            return {DialogWith(pin), S_OK};

        IPtr<IFNXSecurity> security;
        const HRESULT hr = CheckHR(AuthenticateUI(security.Receive()));
        // Passed on as it is, with no dialog and without a save.
        if (hr == S_FALSE)
            return {nullptr, hr};
        // Authentication can succeed without giving a security object, and then there is no dialog
        // either.
        auto dialog = security ? CreateDialog(Identity(), nullptr, security.Get()) : nullptr;
        // AuthenticateUI has not saved, so it happens here, once the dialog exists. A failed save
        // does not cost the caller the dialog.
        return {std::move(dialog), SavingAfter(hr)};
    }

    // Unlike other out values this one must not start as zero, which would say that the user has confirmed.
    HRESULT WithResult(FNXDialogResults* result, const auto& body)
    {
        return Guarded([&] {
            if (!result)
                return E_POINTER;
            *result = fnxDialogResultCancelled;
            // If this throws, the caller gets an error code, while the result keeps whatever was
            // written to it so far.
            body();
            return S_OK;
        });
    }

    HRESULT Request(LONG window, TextView request, FollowUp followUp, FNXDialogResults* result)
    {
        return WithResult(result, [&] { RunDialogRequest(window, request, followUp, *result); });
    }

    // The result tells what the user did even when the follow-up fails.
    void RunDialogRequest(LONG window, TextView request, FollowUp followUp, FNXDialogResults& result)
    {
        if (request.empty())
            throw qvCOM::Exception(E_INVALIDARG);
        // Without a confirmation the call still succeeds: the result stays cancelled and no
        // follow-up runs.
        if (!ExecuteRequest(window, request, this).isConfirmed)
            return;
        result = fnxDialogResultOK;
        // Example: Edit on a contact that is not stored reports OK but saves nothing, while
        // NewWizard on the same contact creates its record.
        if (followUp == FollowUp::Save || (followUp == FollowUp::SaveWhenStored && m_isStored))
            SaveRecord();
        else if (followUp == FollowUp::DeleteWhenStored)
            DeleteRecord();
    }

    HRESULT Check(const auto& rule, VARIANT_BOOL* result)
    {
        return Returning(result, [&] { return rule(*m_customer); });
    }
    HRESULT Offers(std::initializer_list<TextView> parameterTypes, VARIANT_BOOL* result)
    {
        return Returning(result, [&] { return OffersForPinTan(*m_customer, parameterTypes); });
    }

    // It stays incomplete, so it never creates a record behind the contact's back.
    const IPtr<FNXCustomer> m_customer = frame::Make<FNXCustomer>();
    // Decides between creating and updating a record. Only TakeStoredRecord sets it, and nothing
    // sets it back.
    bool m_isStored = false;
};

} // namespace

IPtr<IFNXContact> CreateContact(TextView record)
{
    auto contact = frame::Make<FNXContact>();
    // The record is taken as stored without asking the store, so a later save is an update. The
    // caller has to pass a record for which that is right.
    contact->TakeStoredRecord(record);
    return contact;
}

frame::NewObject NewFNXContact()
{
    return frame::New<FNXContact>();
}
