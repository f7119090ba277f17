/*
 * Gives a host its entry point: it makes customers, segments, dialogs and card terminals, handles
 * options and runs the contact wizards. An option is worked out on request, held in memory or kept
 * in the settings, depending on its name. Wizards run on a contact object, and RunWizard turns
 * their outcome into confirmed, cancelled or an exception. To synchronize, the customer's record
 * is copied into a contact and copied back only after the user has confirmed.
 */
#include "banking/CardProbe.h"
#include "banking/ContactsApplet.h"
#include "banking/qvFNXContact.h"
#include "banking/qvFNXCustomer.h"
#include "banking/qvFNXCustomers.h"
#include "foundation/Folders.h"
#include "foundation/ModuleInfo.h"
#include "foundation/Settings.h"
#include "foundation/qvFNXCustomerWrapper.h"
#include "frame/ClassCreators.h"
#include "platform/system/File.h"
#include "platform/system/Lasting.h"
#include "qvcom/Upcalls.h"
#include "store/StringTable.h"

namespace {

// The option "ResourceDirectory", which all objects of the process share and which is never stored.
class ResourceDirectory
{
public:
    static constexpr TextView kName = u"ResourceDirectory";

    static ResourceDirectory& Instance()
    {
        static platform::Lasting<ResourceDirectory> instance;
        return *instance;
    }

    BString Get() const
    {
        // The returned text is built before the lock is released, so a Set on another thread
        // cannot change the folder halfway through.
        const std::scoped_lock lock(m_mutex);
        // No folder means that the stored setting applies, so setting an empty text takes back an
        // earlier choice.
        return m_folder.empty() ? GetSetting(kName) : BString(m_folder);
    }

    void Set(TextView folder)
    {
        const std::scoped_lock lock(m_mutex);
        m_folder = folder;
    }

private:
    mutable std::mutex m_mutex;
    std::u16string m_folder;
};

// Whether the user confirmed. A wizard that fails counts as cancelled, but a confirmed contact that could not be saved
// is a failure.
bool RunWizard(IFNXContact& contact, HRESULT (IFNXContact::*wizard)(LONG, FNXDialogResults*))
{
    // Starts as cancelled, so a wizard that fails before it writes a result is not taken for
    // confirmed.
    FNXDialogResults result = fnxDialogResultCancelled;
    const HRESULT hr = (contact.*wizard)(0, &result);
    if (result != fnxDialogResultOK) {
        // The failure is not passed on, so its error text must not stay on the thread and turn up
        // with a later error.
        SetErrorInfo(0, nullptr);
        return false;
    }
    CheckHR(hr);
    return true;
}

// The store keys a customer by country code, bank code and user id joined by ":", so only digits keep two customers
// apart: bank "1:2" with user "u" and bank "1" with user "2:u" would be one.
void CheckBankIdentity(LONG countryCode, TextView bankCode)
{
    // A minus sign is no digit, so a negative code would break the key. The user id needs no
    // check, since it comes last and a ":" in it cannot shift the parts before it.
    if (countryCode < 0)
        throw qvCOM::Error(E_INVALIDARG, Format(u"The country code must be a number of digits only: {}", countryCode));
    // An empty bank code passes, because all_of is true for an empty range.
    if (!std::ranges::all_of(bankCode, [](char16_t c) { return c >= u'0' && c <= u'9'; }))
        throw qvCOM::Error(E_INVALIDARG, Format(u"The bank code must hold digits only: {}", BString(bankCode)));
}

IPtr<IFNXContact> ContactWithRecordOf(const qvFNXCustomerWrapper& customer)
{
    auto contact = CreateInstance<IFNXContact>(CLSID_FNXContact);
    const BString id = customer.GetField(u"ID");
    // Load only tests whether the store knows the id; what it read is dropped. The contact
    // returned has the customer's current record and counts as stored, so a confirmed
    // synchronization saves it.
    if (!id.IsEmpty() && SUCCEEDED(contact->Load(id.Get())))
        return CreateContact(customer.GetField(u"XML"));
    // This contact does not count as stored, so synchronizing it adds nothing to the store.
    Call(contact, &IFNXCustomer::put_Fields, u"XML", customer.GetField(u"XML"));
    return contact;
}

class FNXBanking final : public frame::Object<CLSID_FNXBanking, IFNXBanking4, ISupportErrorInfo>
{
public:
    HRESULT NewCustomer(LONG lCountryCode, BSTR sBankCode, BSTR sUserID, IFNXCustomer** ppiCustomer) override
    {
        return Returning(ppiCustomer, [&] {
            CheckBankIdentity(lCountryCode, sBankCode);
            return CreateCustomerObject(lCountryCode, sBankCode, sUserID, false);
        });
    }
    HRESULT NewSegment(BSTR sSegmentType, LONG lVersion, IFNXSegment** ppiSegment) override
    {
        return Returning(ppiSegment, [&] { return CreateSegment(sSegmentType, lVersion); });
    }
    HRESULT NewDialog(IFNXCustomer* piCustomer, IFNXTransport* piTransport, IFNXSecurity* piSecurity,
                      IFNXDialog** ppiDialog) override
    {
        return Returning(ppiDialog, [&] { return CreateDialog(piCustomer, piTransport, piSecurity); });
    }
    HRESULT get_Customers(IFNXCustomers** ppiCustomers) override
    {
        return Returning(ppiCustomers, CreateCustomerCollection);
    }
    HRESULT DeleteCustomer(LONG lCountryCode, BSTR sBankCode, BSTR sUserID) override
    {
        return Guarded([&] { DeleteCustomerRecord(lCountryCode, sBankCode, sUserID); });
    }

    HRESULT get_Options(BSTR sOptionName, BSTR* psValue) override
    {
        return Returning(psValue, [&] { return GetOption(CheckedName(sOptionName)); });
    }

    HRESULT put_Options(BSTR sOptionName, BSTR sValue) override
    {
        return Guarded([&] {
            SetOption(CheckedName(sOptionName), sValue);
            // Whoever supplies the message texts may choose them by any option.
            DropStringTableCache();
        });
    }

    HRESULT RunContactsCPL() override { return Guarded(RunContactsApplet); }

    HRESULT RunNewContactWizard(IFNXCustomer** ppiCustomer) override
    {
        return Returning(ppiCustomer, [] {
            const auto contact = CreateContact(u"<xml/>");
            // Cancelling is not an error: the customer handed out is then null, and a host has to
            // test for that.
            return RunWizard(*contact, &IFNXContact::NewWizard) ? contact : nullptr;
        });
    }

    HRESULT RunNewContactWizardEx(BSTR /*sParameters*/, IFNXCustomer** ppiCustomer) override
    {
        // The parameter text has no effect.
        return RunNewContactWizard(ppiCustomer);
    }

    HRESULT SynchronizeCustomer(IFNXCustomer* piCustomer, VARIANT_BOOL* pfConfirmed) override
    {
        return Returning(pfConfirmed, [&] {
            const qvFNXCustomerWrapper customer(piCustomer);
            const auto contact = ContactWithRecordOf(customer);
            if (RunWizard(*contact, &IFNXContact::Synchronize))
                customer.SetField(u"XML", Call(contact, &IFNXCustomer::get_Fields, u"XML"));
            // The answer comes from the customer's field and not from the wizard. A cancelled run
            // can still answer yes if the field already holds "0".
            return customer.GetField(u"NeedSynchronisation").View() == u"0";
        });
    }

    HRESULT NewCardTerminal(IFNXCardTerminal** ppiTerminal) override
    {
        return Returning(ppiTerminal, [] {
            const auto manager = CreateInstance<IFNXCardTerminalManager>(u"Norvik.FNXCardTerminalManager");
            return Call(manager, &IFNXCardTerminalManager::NewCardTerminal);
        });
    }

    HRESULT GetSmartcardSecurityProgID(IFNXCardTerminal* piTerminal, BSTR* psProgID) override
    {
        return Returning(psProgID, [&] { return GetSecurityProgIDForCard(piTerminal); });
    }

private:
    static BString CheckedName(BString name)
    {
        // Refuses an empty option name before any option is read or written.
        if (name.IsEmpty())
            throw qvCOM::Exception(E_INVALIDARG);
        return name;
    }

    BString GetOption(const BString& name) const
    {
        if (name == u"InstallDir")
            return platform::FromPath(GetInstallDir());
        if (name == u"DataDir")
            return platform::FromPath(GetDataDir());
        if (name == u"CustomizeUI")
            return m_customizeUI;
        if (name == u"Version")
            return GetOwnVersionString();
        if (name == ResourceDirectory::kName)
            return ResourceDirectory::Instance().Get();
        return GetSetting(name);
    }

    // Setting "Version" is accepted and changes nothing. For a stored option an empty value is
    // passed on as no value, not as an empty text.
    void SetOption(const BString& name, TextView value)
    {
        // Longer texts are cut without an error: of 25 characters the first 20 are kept.
        constexpr size_t kMaxCustomizeUILength = 20;
        if (name == u"CustomizeUI")
            m_customizeUI = value.substr(0, kMaxCustomizeUILength);
        else if (name == ResourceDirectory::kName)
            ResourceDirectory::Instance().Set(value);
        else if (name != u"Version")
            SetSetting(name, value.empty() ? std::nullopt : std::optional(value));
    }

    // Belongs to this object alone, unlike the resource directory, so another banking object does
    // not see it.
    BString m_customizeUI;
};

} // namespace

frame::NewObject NewFNXBanking()
{
    return frame::New<FNXBanking>();
}
