#include "store/qvFNXStorageIni.h"

#include "foundation/MessageText.h"
#include "foundation/Settings.h"
#include "foundation/Trace.h"
#include "store/Answers.h"
#include "store/CustomerSections.h"
#include "store/SideFiles.h"

using platform::EqualsNoCase;

namespace {

constexpr LONG kStatusInvalid = -1;
constexpr TextView kWebScrapingPrefix = u"WebScraping.";
constexpr TextView kIdentityFields[] = {u"ID", u"CountryCode", u"BankCode", u"UserID"};

// Without a colon, both halves are the whole text.
std::pair<std::u16string, std::u16string> SplitAtColon(const std::u16string& text)
{
    const size_t colon = text.find(u':');
    return {text.substr(0, colon), colon == std::u16string::npos ? text : text.substr(colon + 1)};
}

Identity SplitID(const std::u16string& id)
{
    auto [countryCode, rest] = SplitAtColon(id);
    auto [bankCode, userID] = SplitAtColon(rest);
    return {std::move(countryCode), std::move(bankCode), std::move(userID)};
}

// It may call the host for the error text.
Identity IdentityOfSection(const std::u16string& section)
{
    if (std::ranges::count(section, u':') < 2)
        throw qvCOM::Error(E_UNEXPECTED, LoadMessageText("FNXErr15"));
    return SplitID(section);
}

Identity IdentityOfRecord(const xml::Node& record)
{
    const auto text = [&](TextView name) { return std::u16string(GetNodeText(record, name).View()); };
    return {text(u"CountryCode"), text(u"BankCode"), text(u"UserID")};
}

std::u16string SectionOf(const Identity& identity)
{
    return identity.countryCode + u':' + identity.bankCode + u':' + identity.userID;
}

// Web-scraping customers can be read, but no list shows them.
bool IsListed(CustomerSections& sections, TextView section)
{
    const std::u16string medium = sections.Field(section, u"SecurityMediaDetailID");
    return !EqualsNoCase(medium.substr(0, kWebScrapingPrefix.size()), kWebScrapingPrefix);
}

bool NeedsSynchronisation(CustomerSections& sections, TextView section, const SideFiles& sideFiles)
{
    if (IsPersistBPD() && !sideFiles.HasBPD())
        return true;
    const std::u16string status = sections.Field(section, u"CustomerSystemStatus");
    return (status == u"1" || status == u"2") && sections.Field(section, u"CustomerSystemID").empty();
}

xml::Node NewHeader(const xml::Node& list, CustomerSections& sections, DataFolder& folder, TextView section,
                    const Identity& identity)
{
    // It joins the list only when it is complete.
    xml::Node header = list.AppendElement(u"CustomerHeader");
    header.Remove();
    const auto copyUnlessEmpty = [&](TextView name) {
        if (const std::u16string text = sections.Field(section, name); !text.empty())
            SetElementText(header, name, text);
    };
    SetElementText(header, u"ID", section);
    copyUnlessEmpty(u"Contact");
    SetElementText(header, u"CountryCode", identity.countryCode);
    SetElementText(header, u"BankCode", identity.bankCode);
    SetElementText(header, u"UserID", identity.userID);
    copyUnlessEmpty(u"SecurityMediaDetailID");
    copyUnlessEmpty(u"SecurityMediaType");
    const SideFiles sideFiles(folder, identity, sections.Field(section, u"HBCIVersion"));
    SetElementInt(header, u"NeedSynchronisation", NeedsSynchronisation(sections, section, sideFiles) ? 1 : 0);
    return header;
}

bool IsSecret(const StoredField& field)
{
    return IsSecretField(field.name);
}

// Takes out what older versions or other programs left in the file. The customer can be read even if that fails.
void EraseSecrets(CustomerSections& asRead, TextView section)
{
    if (std::ranges::none_of(asRead.Fields(section), IsSecret))
        return;
    try {
        CustomerSections sections(IniFile::Access::Change);
        if (std::vector<StoredField> fields = sections.Fields(section); std::erase_if(fields, IsSecret) > 0) {
            sections.Replace(section, fields);
            sections.Save();
        }
    } catch (const platform::ComError&) {
        TraceFormat(u"Failed to remove a stored PIN or TAN\r\n");
    }
}

// Of the customers in the file but the one of this section.
std::vector<Identity> OtherIdentities(const CustomerSections& sections, TextView section)
{
    std::vector<Identity> others;
    for (const std::u16string& name : sections.Names()) {
        if (std::ranges::count(name, u':') >= 2 && !EqualsNoCase(name, section))
            others.push_back(SplitID(name));
    }
    return others;
}

// False when the customer is not stored; the record then has its identity only.
bool FillRecord(const xml::Node& record, CustomerSections& sections, DataFolder& folder, const std::u16string& id,
                OnDamage onDamage)
{
    const Identity identity = SplitID(id);
    SetElementText(record, u"ID", id);
    SetElementText(record, u"UserID", identity.userID);
    SetElementText(record, u"BankCode", identity.bankCode);
    SetElementText(record, u"CountryCode", identity.countryCode);

    const std::vector<StoredField> fields = sections.Fields(id);
    if (fields.empty())
        return false;
    for (const auto& [name, text] : fields) {
        if (!IsSecretField(name) && !EqualsNoCase(name, u"ID") && !EqualsNoCase(name, u"Accounts"))
            SetElementText(record, name, text);
    }
    const SideFiles sideFiles(folder, identity, sections.Field(id, u"HBCIVersion"));
    sideFiles.TakeOverFoldedNames([&] { return OtherIdentities(sections, id); });
    sideFiles.ReadInto(record, onDamage);
    return true;
}

std::vector<StoredField> FieldsToStore(const xml::Node& record)
{
    std::vector<StoredField> fields;
    for (const xml::Node& field : record.Elements()) {
        std::u16string name = field.LocalName();
        const auto isName = [&](TextView other) { return EqualsNoCase(name, other); };
        if (SideFiles::Holds(name) || std::ranges::any_of(kIdentityFields, isName))
            continue;
        if (std::u16string text = field.Text(); !text.empty())
            fields.push_back({std::move(name), std::move(text)});
    }
    return fields;
}

// A customer whose identity has changed still carries the name of the old section.
void LeaveOldSection(CustomerSections& sections, const xml::Node& record, TextView section)
{
    for (const xml::Node& field : record.Elements()) {
        if (EqualsNoCase(field.LocalName(), u"ID") && !EqualsNoCase(field.Text(), section)) {
            sections.Remove(field.Text());
            field.SetText(section);
        }
    }
}

// The first two colons of a section name end the country code and the bank code, so a colon in either would make the
// customer another one, or give two customers one section.
void CheckSeparable(const Identity& identity)
{
    if (identity.countryCode.find(u':') != std::u16string::npos || identity.bankCode.find(u':') != std::u16string::npos)
        throw platform::ComError(E_INVALIDARG,
                                 u"The user store cannot hold a country code or bank code with a colon: " +
                                     SectionOf(identity));
}

void StoreRecord(const xml::Node& record)
{
    const Identity identity = IdentityOfRecord(record);
    CheckSeparable(identity);
    const std::u16string section = SectionOf(identity);
    DataFolder folder;
    const SideFiles sideFiles(folder, identity, GetNodeText(record, u"HBCIVersion"));

    CustomerSections sections(IniFile::Access::Change);
    LeaveOldSection(sections, record, section);
    sections.Replace(section, FieldsToStore(record));
    // The section goes last, so that a new customer is never seen without its side files.
    FileChanges changes;
    sideFiles.Write(record, changes);
    sections.Save();
    changes.Commit();
}

void RemoveRecord(const xml::Node& record)
{
    const Identity identity = IdentityOfRecord(record);
    DataFolder folder;
    const SideFiles sideFiles(folder, identity, GetNodeText(record, u"HBCIVersion"));

    CustomerSections sections(IniFile::Access::Change);
    sideFiles.TakeOverFoldedNames([&] { return OtherIdentities(sections, SectionOf(identity)); });
    sections.Remove(SectionOf(identity));
    const bool isBankInUse = std::ranges::any_of(sections.Names(), [&](const std::u16string& section) {
        return section.find(u':') != std::u16string::npos && SplitID(section).bankCode == identity.bankCode;
    });
    sections.Save();
    sideFiles.Delete();
    if (!isBankInUse)
        sideFiles.DeleteBankBPD();
}

// Only inside a catch block.
void TraceFailure(TextView action)
{
    if (const std::optional<BString> description = CaughtDescription())
        TraceFormat(u"Failed to {} Customer {}\r\n", BString(action), *description);
    else
        TraceFormat(u"Failed to {} Customer\r\n", BString(action));
}

// The converter keeps a trace of its own, from which a record that could not be saved can be recovered.
void ShowToConverter(const xml::Node& request)
{
    IPtr<IFNXFinTS4Converter> converter;
    if (SUCCEEDED(CoCreateInstance(CLSID_FNXFinTS4Converter, nullptr, CLSCTX_INPROC_SERVER, IFNXFinTS4Converter::kIid,
                                   reinterpret_cast<void**>(converter.Receive()))))
        converter->Trace(BString(u"Customer XML").Get(), BString(MaskXmlSecrets(request)).Get());
}

// The message key of the first thing that speaks against storing the record; empty when nothing does.
std::string_view FindObjection(const xml::Node& record, TextView editedID)
{
    const BString contact = GetNodeText(record, u"Contact");
    if (contact.IsEmpty())
        return "FNXErrEmptyContact";
    if (contact.View().find(u'&') != TextView::npos)
        return "FNXErrInvalidContactChar";

    const std::u16string candidate = SectionOf(IdentityOfRecord(record));
    CustomerSections sections;
    for (const std::u16string& section : sections.Names()) {
        const auto [countryCode, bankCode, userID] = IdentityOfSection(section);
        const BString stored = Format(u"{}:{}:{}", BString(countryCode).ParseLeadingNumber(), bankCode, userID);
        if (editedID.empty() && stored == candidate)
            return "FNXErrDuplicateContact";
        if (sections.Field(stored, u"Contact") == contact.View() && editedID != stored.View())
            return "FNXErrDuplicateContactName";
    }
    return {};
}

} // namespace

BString ListCustomersIni(const xml::Node& /*request*/)
{
    return BuildAnswer(u"ListCustomersRs", [](const xml::Node& answer) {
        DataFolder folder;
        CustomerSections sections;
        const std::vector<std::u16string> names = sections.Names();
        const xml::Node list = answer.AppendElement(u"Customers");
        for (const std::u16string& section : names) {
            const Identity identity = IdentityOfSection(section);
            if (IsListed(sections, section))
                list.AppendChild(NewHeader(list, sections, folder, section, identity));
        }
        return Status{};
    });
}

BString ReadCustomerIni(const xml::Node& request)
{
    return BuildAnswer(u"ReadCustomerRs", [&](const xml::Node& answer) {
        const xml::Node record = answer.AppendElement(u"Customer");
        const std::u16string id = RequestedID(request);
        DataFolder folder;
        CustomerSections sections;
        if (!FillRecord(record, sections, folder, id, OnDamage::SetAside))
            return Status{E_INVALIDARG, u"Not found"};
        EraseSecrets(sections, id);
        return Status{};
    });
}

BString SaveCustomerIni(const xml::Node& request)
{
    return BuildAnswer(AnswerNameOf(request), [&](const xml::Node& answer) {
        const xml::Node requested = RecordOf(request);
        if (!requested)
            return MissingRecord();
        const xml::Node record = requested.Clone();
        DropSecrets(record);
        try {
            StoreRecord(record);
        } catch (...) {
            TraceFailure(u"save");
            ShowToConverter(request);
            throw;
        }
        answer.AppendChild(record);
        return Status{};
    });
}

BString DeleteCustomerIni(const xml::Node& request)
{
    return BuildAnswer(u"DeleteCustomerRs", [&](const xml::Node& /*answer*/) {
        const xml::Node record = RecordOf(request);
        if (!record)
            return MissingRecord();
        try {
            RemoveRecord(record);
        } catch (...) {
            TraceFailure(u"delete");
            throw;
        }
        return Status{};
    });
}

BString IsValidCustomerIni(const xml::Node& request)
{
    return BuildAnswer(u"IsValidCustomerRs", [&](const xml::Node& /*answer*/) {
        const xml::Node record = RecordOf(request);
        if (!record)
            return MissingRecord();
        const std::string_view objection = FindObjection(record, GetAttributeText(request, u"Update"));
        return objection.empty() ? Status{} : Status{kStatusInvalid, LoadMessageText(objection)};
    });
}

void ExportCustomersIni(const xml::Node& parent)
{
    DataFolder folder;
    CustomerSections sections;
    std::vector<std::u16string> exported;
    for (const std::u16string& section : sections.Names()) {
        const std::u16string id = SectionOf(IdentityOfSection(section));
        if (!IsListed(sections, id))
            continue;
        if (!FillRecord(parent.AppendElement(u"Customer"), sections, folder, id, OnDamage::Fail))
            throw qvCOM::Error(E_INVALIDARG, Format(u"The stored customer {} has no fields.", id));
        exported.push_back(id);
    }
    for (const std::u16string& id : exported)
        EraseSecrets(sections, id);
}
