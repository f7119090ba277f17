// The life of a customer, and the reading and writing of its fields.
#include "banking/qvFNXCustomer.h"

#include "banking/ComputedFields.h"
#include "banking/SecurityDetails.h"
#include "foundation/Hex.h"
#include "foundation/Utility.h"
#include "foundation/XmlTools.h"
#include "frame/ClassCreators.h"
#include "hbci/Protocol.h"
#include "qvcom/Upcalls.h"
#include "store/Answers.h"

using platform::EqualsNoCase;

namespace {

// This field is an XML element with structure of its own, so it is read and written as markup and
// not as text.
constexpr TextView kInitResponseField = u"fintstype:InitResp";

bool IsOneOf(TextView name, std::initializer_list<TextView> names)
{
    return std::ranges::any_of(names, [&](TextView other) { return EqualsNoCase(name, other); });
}

// HexBPD and HexUPD give false here. By that difference the reading and the writing of fields
// decide whether to convert a value.
bool IsParameterData(TextView name)
{
    return IsOneOf(name, {u"BPD", u"UPD"});
}

// HexBPD and HexUPD reach the parameter data in their stored form.
TextView StoredNameOf(TextView name)
{
    if (EqualsNoCase(name, u"HexBPD"))
        return u"BPD";
    return EqualsNoCase(name, u"HexUPD") ? u"UPD" : name;
}

// Segment text begins with an "H", and so cannot be taken for the hexadecimal form.
BString DecodeParameterData(const BString& stored)
{
    // "HIBPA" is returned as it is, while "4849" goes through QVHexToBin. A lone "H" is too short
    // to count as segment text and is converted as well.
    return stored.Length() > 1 && stored.View().starts_with(u'H') ? stored : BString(QVHexToBin(stored));
}

} // namespace

// A temporary customer gets a fresh map of memory fields and leaves the record alone. Any other
// writes into the record and marks it as changed, so that the next SaveCustomer has something to
// write.
void FNXCustomer::InitNewCustomer(LONG countryCode, TextView bankCode, TextView userID, bool temporary)
{
    m_isTemporary = temporary;
    const BString country = Format(u"{}", countryCode);
    if (temporary) {
        m_memoryFields = {{u"CountryCode", country}, {u"BankCode", bankCode}, {u"UserID", userID}};
    } else {
        const xml::Node record = m_record.FullRecord();
        SetElementText(record, u"CountryCode", country);
        SetElementText(record, u"BankCode", bankCode);
        SetElementText(record, u"UserID", userID);
        // Bank code 10020030 and user 4711 give "10020030:4711".
        SetElementText(record, u"Contact", BString(bankCode).Append(u":").Append(userID));
        m_record.MarkChanged();
    }
    // Without a user id SaveCustomer writes nothing. PutField does not touch this flag, even when
    // it puts a UserID.
    m_isIncomplete = userID.empty();
}

void FNXCustomer::InitFromHeader(TextView recordXml)
{
    m_record = CustomerRecord(recordXml);
    m_isIncomplete = false;
}

HRESULT FNXCustomer::get_CountryCode(LONG* plCountryCode)
{
    return Returning(plCountryCode, [&] { return CountryCode(); });
}

HRESULT FNXCustomer::get_BankCode(BSTR* psBankCode)
{
    return Returning(psBankCode, [&] { return GetField(u"BankCode"); });
}

HRESULT FNXCustomer::get_UserID(BSTR* psUserID)
{
    return Returning(psUserID, [&] { return GetField(u"UserID"); });
}

HRESULT FNXCustomer::put_Fields(BSTR sName, BSTR sValue)
{
    return Guarded([&] {
        if (!sName)
            throw qvCOM::Exception(E_INVALIDARG);
        PutField(sName, sValue);
    });
}

HRESULT FNXCustomer::get_Fields(BSTR sName, BSTR* psValue)
{
    return Returning(psValue, [&] {
        if (!sName)
            throw qvCOM::Exception(E_INVALIDARG);
        return GetField(sName);
    });
}

// A failure is reported as get_Fields reports it, so that the caller passes the customer's error object on.
std::optional<BString> GetOwnCustomerField(IFNXCustomer* customer, TextView name)
{
    // No value means that the customer is null, is of another implementation or that the name is
    // empty, and not that the field is empty. An empty field comes back as an empty string.
    auto* const own = customer && !name.empty() ? frame::ImplementationOf<FNXCustomer>(customer) : nullptr;
    if (!own)
        return std::nullopt;
    BString value;
    CheckHR(qvCOM::Guarded(CLSID_FNXCustomer, [&] { value = own->GetField(name); }));
    return value;
}

LONG FNXCustomer::CountryCode()
{
    return ParseLong(GetField(u"CountryCode"));
}

// A computed rule comes before anything stored under the same name. A rule that needs the value
// that was put must call GetUncomputedField, since GetField with its own name would find the same
// rule again and never end.
BString FNXCustomer::GetField(TextView name)
{
    const FieldRule compute = FindComputedField(name);
    return compute ? compute(*this) : GetUncomputedField(name);
}

BString FNXCustomer::GetUncomputedField(TextView name)
{
    // For a temporary customer this covers every name, even "XML", so its record is never
    // consulted. A name that was never put gives an empty string and no error.
    if (m_isTemporary || IsSecretField(name)) {
        const auto found = m_memoryFields.find(StoredNameOf(name));
        return found != m_memoryFields.end() ? found->second : BString();
    }
    if (EqualsNoCase(name, u"XML"))
        return GetRecordXml();

    // What was done to the bank data or the account data shows in their field, and not only in the whole record.
    const TextView stored = StoredNameOf(name);
    if (EqualsNoCase(stored, u"BPD"))
        StoreBankDataInRecord();
    else if (EqualsNoCase(stored, u"UPD"))
        StoreAccountDataInRecord();

    BString value = GetStoredField(stored);
    // The test is on the name that was asked for, not on the stored one: BPD gives the decoded
    // segments, HexBPD the value just as the record holds it.
    if (IsParameterData(name))
        return DecodeParameterData(value);
    // The derived program id is not written back, so it follows a later change of
    // SecurityMediaDetailID until one is put explicitly.
    if (value.IsEmpty() && EqualsNoCase(name, u"SecurityProgID"))
        return GetSecurityProgIDForMediaType(GetField(u"SecurityMediaDetailID"));
    return value;
}

BString FNXCustomer::GetStoredField(TextView name)
{
    const xml::Node field = m_record.FindField(name);
    if (!field)
        return {};
    // The text alone would lose the elements that EnsureInitResponse hands to Load.
    return EqualsNoCase(name, kInitResponseField) ? field.Xml() : field.Text();
}

BString FNXCustomer::GetRecordXml()
{
    StoreAccountDataInRecord();
    StoreBankDataInRecord();
    return m_record.Xml();
}

// The first matching branch decides where the value goes, so their order matters: memory, the
// whole record, the init response, parameter data, and last a plain field. What follows applies to
// whichever branch was taken.
void FNXCustomer::PutField(TextView name, TextView value)
{
    if (m_isTemporary || IsSecretField(name) || IsOneOf(name, {u"MinPINLength", u"MaxPINLength"})) {
        m_memoryFields.insert_or_assign(std::u16string(StoredNameOf(name)), value);
    } else if (IsOneOf(name, {u"XML", u"XMLLOADED"})) {
        ReplaceRecord(value);
        // XML and XMLLOADED both replace the whole record. The second also marks it as stored,
        // which lets a later change of SecurityMediaDetailID be written at once.
        if (EqualsNoCase(name, u"XMLLOADED"))
            m_record.MarkStored();
    } else if (EqualsNoCase(name, kInitResponseField)) {
        PutInitResponse(value);
    } else if (const TextView stored = StoredNameOf(name); IsParameterData(stored)) {
        // A value put as BPD or UPD is converted to hexadecimal, one put as HexBPD or HexUPD is
        // stored unchanged.
        m_record.SetField(stored, IsParameterData(name) ? WideToHex(value) : BString(value));
        // The bytes are taken from the field just stored and not from the argument, so both
        // spellings of the name lead to the same parameter data.
        TakeParameterData(stored, DecodeParameterData(GetStoredField(stored)).CopyToChars());
    } else {
        m_record.SetField(StoredNameOf(name), value);
    }
    // The parsed response belongs to the old text. This stands before the return below because a
    // temporary customer may hold one too.
    if (EqualsNoCase(name, kInitResponseField))
        m_initResponse = nullptr;
    if (m_isTemporary)
        return;

    m_record.MarkChanged();
    // New parameter data or a new TAN method are saved at once, under the hexadecimal names too,
    // but clearing them waits for a later save. SecurityMediaDetailID is written only for a record
    // already in the store, and then directly, without the checks of SaveCustomer.
    if (!value.empty() && IsOneOf(StoredNameOf(name), {u"BPD", u"UPD", u"ITANVerfahren"}))
        SaveCustomer();
    else if (m_record.IsStored() && EqualsNoCase(name, u"SecurityMediaDetailID"))
        WriteToStore();
}

void FNXCustomer::PutInitResponse(TextView xml)
{
    // Parsing comes before the removal, so that an exception here leaves the old response in
    // place. If there is no root element, the field is only removed.
    const xml::Node response = RootOf(LoadXML(xml));
    const xml::Node record = m_record.FullRecord();
    RemoveNodeByXPath(record, kInitResponseField);
    if (response)
        record.AppendChild(response);
}

IPtr<IFNXFinTS4InitResponse> FNXCustomer::EnsureInitResponse()
{
    if (!m_initResponse && ParseLong(GetField(u"HBCIVersion")) >= kFinTS4Version) {
        const auto response = CreateInstance<IFNXFinTS4InitResponse>(CLSID_FNXFinTS4InitResponse);
        Call(response, &IFNXFinTS4InitResponse::Load, GetField(kInitResponseField));
        // The member is set only after loading, so an exception from Load leaves it empty and the
        // next call tries again.
        m_initResponse = response;
    }
    return m_initResponse;
}

// Bank data, init response and account data were made from the previous record and would go on
// answering with its content if they were kept.
void FNXCustomer::ReplaceRecord(TextView xml)
{
    m_record.Replace(xml);
    m_bankData = nullptr;
    m_initResponse = nullptr;
    DropAccountData();
}

void FNXCustomer::FinalRelease()
{
    // This must come before SaveCustomer, which looks only at whether the record has changed and
    // cannot see edits still held in the parameter data.
    if (!m_isTemporary && !m_isIncomplete)
        StoreParameterDataInRecord();
    SaveCustomer();
}

void FNXCustomer::SaveCustomer()
{
    if (!m_isTemporary && !m_isIncomplete && m_record.HasUnsavedChanges())
        WriteToStore();
}

// Checks nothing itself: whether the customer may be written is for the caller to decide. The init
// response is loaded again from the record when it is next needed.
void FNXCustomer::WriteToStore()
{
    m_initResponse = nullptr;
    m_record.Save();
}

IPtr<IFNXCustomer> CreateCustomerObject(LONG countryCode, TextView bankCode, TextView userID, bool temporary)
{
    const auto customer = frame::Make<FNXCustomer>();
    customer->InitNewCustomer(countryCode, bankCode, userID, temporary);
    return customer;
}

IPtr<IFNXCustomer> CreateCustomerFromHeader(TextView recordXml)
{
    const auto customer = frame::Make<FNXCustomer>();
    customer->InitFromHeader(recordXml);
    return customer;
}

// Such a customer starts as incomplete, so SaveCustomer writes nothing for it.
frame::NewObject NewFNXCustomer()
{
    return frame::New<FNXCustomer>();
}
