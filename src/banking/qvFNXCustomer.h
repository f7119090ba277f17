// One bank access of one user. Everything that is known of it is a named field: most are in its record, secrets are
// only in memory, and some are computed.
#pragma once

#include "banking/CustomerRecord.h"
#include "banking/OrderRunner.h"
#include "frame/Object.h"

#include <map>
#include <unordered_map>

// The place of each order type in a bank's list of those that need a TAN, counting from 0: the first entry of a type
// counts. A type is known as BString compares it, without case and up to a NUL.
using TanOrderPlaces = std::unordered_map<std::u16string, LONG, platform::HashNoCase, platform::EqualNoCase>;

class FNXCustomer final : public frame::Object<CLSID_FNXCustomer, IFNXCustomer5, ISupportErrorInfo>
{
public:
    void InitNewCustomer(LONG countryCode, TextView bankCode, TextView userID, bool temporary);
    void InitFromHeader(TextView recordXml);

    HRESULT get_CountryCode(LONG* plCountryCode) override;
    HRESULT get_BankCode(BSTR* psBankCode) override;
    HRESULT get_UserID(BSTR* psUserID) override;
    HRESULT get_AccountData(IFNXAccountData** ppiAccountData) override;
    HRESULT get_BankData(IFNXBankData** ppiBankData) override;
    HRESULT put_Fields(BSTR sName, BSTR sValue) override;
    HRESULT get_Fields(BSTR sName, BSTR* psValue) override;
    HRESULT NewDialog(BSTR sPassphrase, IFNXDialog** ppiDialog) override;
    HRESULT SignMessage(IFNXMessage* piMessage, BSTR sPassphrase, FNXSignerRole nSignerRole) override;
    HRESULT Authenticate(BSTR sPassphrase, IFNXSecurity** ppiSecurity) override;
    HRESULT GetCustomerSystemID(IFNXSecurity* piSecurity, BSTR* psCustomerSystemID) override;
    HRESULT GetSignatureID(IFNXSecurity* piSecurity, BSTR* psSignatureID) override;
    HRESULT SetCustomerSystemID(IFNXSecurity* piSecurity, BSTR sCustomerSystemID) override;
    HRESULT NewDialogUI(IFNXDialog** ppiDialog) override;
    HRESULT SignMessageUI(IFNXMessage* piMessage, FNXSignerRole nSignerRole) override;
    HRESULT AuthenticateUI(IFNXSecurity** ppiSecurity) override;
    HRESULT TransactionNeedsTAN(BSTR sSegmentType, LONG* plTANsNeeded) override;
    HRESULT get_Accounts(IFNXAccounts** ppiAccounts) override;
    HRESULT UpdateAccountInformation(IFNXDialog* piDialog) override;

    BString GetField(TextView name);
    void PutField(TextView name, TextView value);
    // What was put, even when the field is computed.
    BString GetUncomputedField(TextView name);

    // Writes the record if it has changed, unless the customer is temporary or incomplete.
    void SaveCustomer();
    // For a contact, which saves the record itself.
    bool HasUnsavedChanges() const { return m_record.HasUnsavedChanges(); }
    void MarkUnchanged() { m_record.MarkUnchanged(); }
    // Edits of accounts change the parameter data, which reach the record only when it or their field is read. Before a
    // last save, whoever makes it must bring them in, or the edits are lost.
    void StoreParameterDataInRecord();

    // UpdateAccountInformation for a dialog that is beginning.
    frame::Task<> UpdateAccounts(const OrderRunner& run);

    // These are made on first use.
    IPtr<IFNXBankData> EnsureBankData();
    IPtr<IFNXAccountData> EnsureAccountData();
    // Empty before FinTS 4.0.
    IPtr<IFNXFinTS4InitResponse> EnsureInitResponse();

    bool HasBankParameterData();
    // The first segment of the type in the bank parameter data, if there is one.
    IPtr<IFNXSegment> FirstBankSegment(TextView type);

private:
    enum class SystemStatus
    {
        NeedsNoID,
        IDInRecord,
        IDOnMedium
    };

    void FinalRelease() override;

    LONG CountryCode();
    BString GetStoredField(TextView name);
    BString GetRecordXml();
    void PutInitResponse(TextView xml);
    void ReplaceRecord(TextView xml);
    void WriteToStore();

    void StoreBankDataInRecord();
    void StoreAccountDataInRecord();
    void TakeParameterData(TextView field, const std::string& bytes);
    void DropAccountData();

    IPtr<IFNXSecurity> CreateMedium();
    IPtr<IFNXSecurity> OpenMedium(TextView passphrase);
    // These give no medium when the user cancels.
    IPtr<IFNXSecurity> OpenMediumWithUser();
    IPtr<IFNXSecurity> AskUserForMedium();
    void BindMedium(IFNXSecurity* security);
    bool MediumMatchesCustomer(IFNXSecurity* security);
    SystemStatus CheckCustomerSystemStatus(IFNXSecurity* security);
    // The field, or else the medium's parameter of that name.
    BString FieldOrSecurityParameter(IFNXSecurity* security, TextView name);
    BString TakeSignatureID();

    const TanOrderPlaces& TanOrderTypes(const IPtr<IFNXSegment>& segment, LONG group, LONG firstElement);

    IPtr<IFNXAccounts> BuildAccounts();
    void RebuildAccountElements(const std::vector<IPtr<IFNXSegment>>& accounts);
    frame::Task<> FetchTanMedia(const OrderRunner& run);
    frame::Task<> FetchSepaAccounts(const OrderRunner& run);

    CustomerRecord m_record;
    std::map<std::u16string, BString, platform::LessNoCase> m_memoryFields;
    bool m_isTemporary = false;
    bool m_isIncomplete = true; // Without a user id. Such a customer never saves itself.
    IPtr<IFNXBankData> m_bankData;
    IPtr<IFNXAccountData> m_accountData;
    IPtr<IFNXAccounts> m_accounts;
    std::vector<IPtr<IFNXSegment>> m_accountSegments; // Those of the UPD when m_accounts was made of them.
    IPtr<IFNXFinTS4InitResponse> m_initResponse;

    // The order types that the bank lists with whether they need a TAN, as long as their segment keeps its text. Every
    // order that is signed looks its type up there.
    struct ListedTanOrders
    {
        IPtr<IFNXSegment> segment;
        std::string text;
        LONG group = 0;
        TanOrderPlaces places;
    };
    ListedTanOrders m_tanOrders;
};

// A customer that is not in the user store yet. A temporary one keeps all its fields in memory and is never saved.
IPtr<IFNXCustomer> CreateCustomerObject(LONG countryCode, TextView bankCode, TextView userID, bool temporary);

// A stored customer, from the text of its CustomerHeader or Customer element.
IPtr<IFNXCustomer> CreateCustomerFromHeader(TextView recordXml);
