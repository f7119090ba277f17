/*
 * Presents one bank account through named properties whose values live in a HIUPD segment, in a
 * list of pending values or in extra fields. A getter or setter passes a Property constant to Read
 * or Write, which pick the place. As long as there is no segment, written values wait in the list,
 * and asking for the segment builds one from them. Some values are also copied into the customer's
 * XML record, and a change to the segment data or that record marks the customer's account data as
 * changed.
 */
#include "banking/qvFNXAccount.h"

#include "banking/AccountFields.h"
#include "banking/OptimalSegment.h"
#include "foundation/XmlTools.h"
#include "frame/ClassCreators.h"
#include "messages/SegmentLookup.h"
#include "qvcom/Upcalls.h"

#include <vector>

namespace {

// Where else than in the segment a property has a place under its name.
enum class AlsoIn
{
    Nowhere,
    Record,        // It is written to the customer's record.
    FieldAndRecord // And the extra field is read when the segment has no value.
};

// A property that lives in the HIUPD segment.
struct Property
{
    // Also names the extra field and the child element in the record, so renaming it would lose
    // values already stored under the old name.
    TextView name;
    TextView group;
    TextView element; // Empty for a data element that is no group.
    AlsoIn alsoIn;

    // IBAN has no element name and is addressed as ("IBAN1", 1), while AccountNumber is addressed
    // as ("Kontoverbindung1", "Kontonummer1").
    Variant ElementAddress() const { return element.empty() ? Variant(1) : Variant(element); }
    void WriteTo(const IPtr<IFNXSegment>& segment, const BString& value) const
    {
        Call(segment, &IFNXSegment::put_Item, group, ElementAddress(), value);
    }
};

// Pending values are found again by the address of these constants, so a property must be passed
// on by reference and never copied.
constexpr Property kAccountNumber{u"AccountNumber", u"Kontoverbindung1", u"Kontonummer1", AlsoIn::FieldAndRecord};
constexpr Property kSubAccountNumber{u"SubAccountNumber", u"Kontoverbindung1", u"Unterkontomerkmal1",
                                     AlsoIn::FieldAndRecord};
constexpr Property kCountryCode{u"CountryCode", u"Kontoverbindung1", u"Laenderkennzeichen1", AlsoIn::FieldAndRecord};
constexpr Property kBankCode{u"BankCode", u"Kontoverbindung1", u"Kreditinstitutcode1", AlsoIn::FieldAndRecord};
constexpr Property kIBAN{u"IBAN", u"IBAN1", {}, AlsoIn::FieldAndRecord};
// Its getter does not look at the extra field: with no value in the segment or the pending list it
// reads as empty.
constexpr Property kCustomerID{u"CustomerID", u"Kundenid1", {}, AlsoIn::Record};
// This and the next three stay out of the record, so writing them also skips the check for valid
// XML text.
constexpr Property kCurrency{u"Currency", u"KontoWaehrung1", {}, AlsoIn::Nowhere};
constexpr Property kNameEins{u"NameEins", u"NameEins1", {}, AlsoIn::Nowhere};
constexpr Property kNameZwei{u"NameZwei", u"NameZwei1", {}, AlsoIn::Nowhere};
constexpr Property kAcctName{u"AcctName", u"Kontoproduktbezeichnung1", {}, AlsoIn::Nowhere};

IPtr<IFNXSegment> CreateAccountSegment()
{
    // The pending values may include an IBAN, so the segment must be of a version that has a place
    // for it.
    constexpr LONG kFirstVersionWithIBAN = 6;
    try {
        return CreateSegment(u"HIUPD", kFirstVersionWithIBAN);
    } catch (const platform::ComError& error) {
        // The caller still gets the error code of the failed creation; only the text is replaced.
        // Its version number is written out and has to follow the constant.
        throw qvCOM::Error(error.Code(), u"Could not Create Account Segment: HIUPD Version: 6");
    }
}

class FNXAccount final : public frame::Object<CLSID_FNXAccount, IFNXAccount1, ISupportErrorInfo>
{
public:
    FNXAccount() = default;
    FNXAccount(frame::Link<IFNXCustomer> owner, IPtr<IFNXSegment> segment, TextView fields, xml::Node recordElement)
        : m_owner(std::move(owner)),
          m_segment(std::move(segment)),
          m_fields(fields),
          m_recordElement(std::move(recordElement))
    {}

    HRESULT get_Contact(IFNXCustomer** ppiContact) override
    {
        return Returning(ppiContact, [&] { return Contact(); });
    }

    HRESULT put_Contact(IFNXCustomer* piContact) override
    {
        return Guarded([&] {
            // Dropping the link as well means that a null contact leaves the account with none,
            // instead of bringing the former owner back.
            m_owner = {};
            m_givenContact = piContact;
        });
    }

    HRESULT get_Segment(IFNXSegment** ppiSegment) override
    {
        return Returning(ppiSegment, [&] { return Segment(); });
    }

    HRESULT put_Segment(IFNXSegment* piSegment) override
    {
        return Guarded([&] {
            // Values still waiting would otherwise make the next call of Segment() build a new
            // segment and put it in place of this one.
            m_pendingValues.clear();
            m_segment = piSegment;
        });
    }

    HRESULT get_Fields(BSTR sName, BSTR* psValue) override
    {
        return Returning(psValue, [&] { return GetField(sName); });
    }
    HRESULT put_Fields(BSTR sName, BSTR sValue) override
    {
        return Guarded([&] { SetField(sName, sValue); });
    }
    HRESULT get_BIC(BSTR* psBIC) override
    {
        return Returning(psBIC, [&] { return m_fields.Get(AccountFields::kBIC); });
    }
    HRESULT put_BIC(BSTR sBIC) override
    {
        return Guarded([&] { SetField(AccountFields::kBIC, sBIC); });
    }
    HRESULT IsSepa(VARIANT_BOOL* pfIsSepa) override
    {
        // Only the exact text "N" answers no. Any other value, an empty one included, counts as
        // yes.
        return Returning(pfIsSepa, [&] { return m_fields.Get(u"SEPAVerwendung").View() != u"N"; });
    }

    HRESULT get_AccountNumber(BSTR* psAccountNumber) override { return Get(kAccountNumber, psAccountNumber); }
    HRESULT put_AccountNumber(BSTR sAccountNumber) override { return Put(kAccountNumber, sAccountNumber); }
    HRESULT get_SubAccountNumber(BSTR* psSubAccountNumber) override
    {
        return Get(kSubAccountNumber, psSubAccountNumber);
    }
    HRESULT put_SubAccountNumber(BSTR sSubAccountNumber) override { return Put(kSubAccountNumber, sSubAccountNumber); }
    HRESULT get_CountryCode(BSTR* psCountryCode) override { return Get(kCountryCode, psCountryCode); }
    HRESULT put_CountryCode(BSTR sCountryCode) override { return Put(kCountryCode, sCountryCode); }
    HRESULT get_BankCode(BSTR* psBankCode) override { return Get(kBankCode, psBankCode); }
    HRESULT put_BankCode(BSTR sBankCode) override { return Put(kBankCode, sBankCode); }
    HRESULT get_IBAN(BSTR* psIBAN) override { return Get(kIBAN, psIBAN); }
    HRESULT put_IBAN(BSTR sIBAN) override { return Put(kIBAN, sIBAN); }
    HRESULT get_CustomerID(BSTR* psCustomerID) override { return Get(kCustomerID, psCustomerID); }
    HRESULT put_CustomerID(BSTR sCustomerID) override { return Put(kCustomerID, sCustomerID); }
    HRESULT get_Currency(BSTR* psCurrency) override { return Get(kCurrency, psCurrency); }
    HRESULT put_Currency(BSTR sCurrency) override { return Put(kCurrency, sCurrency); }
    HRESULT get_NameEins(BSTR* psNameEins) override { return Get(kNameEins, psNameEins); }
    HRESULT put_NameEins(BSTR sNameEins) override { return Put(kNameEins, sNameEins); }
    HRESULT get_NameZwei(BSTR* psNameZwei) override { return Get(kNameZwei, psNameZwei); }
    HRESULT put_NameZwei(BSTR sNameZwei) override { return Put(kNameZwei, sNameZwei); }
    HRESULT get_AcctName(BSTR* psAcctName) override { return Get(kAcctName, psAcctName); }
    HRESULT put_AcctName(BSTR sAcctName) override { return Put(kAcctName, sAcctName); }

    HRESULT get_SpendingLimits(IDispatch** ppiSpendingLimits) override { return NotOffered(ppiSpendingLimits); }
    HRESULT get_AvailableTransactions(IDispatch** ppiAvailableTransactions) override
    {
        return NotOffered(ppiAvailableTransactions);
    }

    HRESULT FindOptimalBPDSegment(BSTR sSegmentType, LONG nMaxSegmentVersion, IFNXSegment** ppiSegment) override
    {
        // Without the leading :: the name would find this method itself, which hides the free
        // function.
        return Returning(ppiSegment, [&] { return ::FindOptimalBPDSegment(*this, sSegmentType, nMaxSegmentVersion); });
    }

private:
    HRESULT Get(const Property& property, BSTR* value) const
    {
        return Returning(value, [&] { return Read(property); });
    }
    HRESULT Put(const Property& property, BSTR value)
    {
        return Guarded([&] { Write(property, value); });
    }
    HRESULT NotOffered(IDispatch** result) const
    {
        // The caller gets a null object together with E_NOTIMPL.
        return Returning(result, [] { return frame::Outcome{IPtr<IDispatch>(), E_NOTIMPL}; });
    }

    // A contact set through put_Contact wins over the owner. The result is null when neither is
    // there, so callers have to test it.
    IPtr<IFNXCustomer> Contact() const { return m_givenContact ? m_givenContact : m_owner.Lock(); }

    const IPtr<IFNXSegment>& Segment()
    {
        // Values wait here only while m_segment is null: Write adds to the list in no other case,
        // and put_Segment empties it. With nothing waiting, the segment is returned as it is,
        // which may be null.
        if (!m_pendingValues.empty()) {
            // The new segment is filled completely before it is stored. If creating it or writing
            // a value throws, the list is still there and the next call starts again.
            const auto segment = CreateAccountSegment();
            for (const auto& [property, value] : m_pendingValues)
                property->WriteTo(segment, value);
            m_segment = segment;
            m_pendingValues.clear();
        }
        return m_segment;
    }

    // Reading never builds a segment, so looking at an account that has only pending values stays
    // cheap.
    BString Read(const Property& property) const
    {
        BString value;
        if (m_segment)
            value = GetSegmentString(m_segment, property.group, property.ElementAddress());
        else if (const auto pending = std::ranges::find(m_pendingValues, &property, &PendingValue::first);
                 pending != m_pendingValues.end())
            value = pending->second;
        // Empty counts as missing. If the segment has an empty IBAN1, the extra field "IBAN"
        // answers, but an empty Currency stays empty.
        return value.IsEmpty() && property.alsoIn == AlsoIn::FieldAndRecord ? m_fields.Get(property.name) : value;
    }

    void Write(const Property& property, const BString& value)
    {
        // The check comes before any change, so a value that XML cannot hold leaves the segment,
        // the list and the record as they were.
        const bool goesToRecord = m_recordElement && property.alsoIn != AlsoIn::Nowhere;
        if (goesToRecord && !xml::IsValidText(value))
            throw qvCOM::Exception(E_INVALIDARG);

        // An existing segment is edited in place. Otherwise a second write of the same property
        // replaces its waiting value, so two writes of BankCode leave one entry.
        if (m_segment)
            property.WriteTo(m_segment, value);
        else if (const auto pending = std::ranges::find(m_pendingValues, &property, &PendingValue::first);
                 pending != m_pendingValues.end())
            pending->second = value;
        else
            m_pendingValues.emplace_back(&property, value);
        // The record comes second, so that a value the segment refuses with an exception does not
        // get into it.
        if (goesToRecord)
            SetElementText(m_recordElement, property.name, value);
        // This is needed even for properties outside the record, such as Currency, because the
        // segment is saved with the customer's account data.
        MarkUserParameterDataChanged();
    }

    // The segment is the very one that the customer's UPD hold, so they have changed with it.
    void MarkUserParameterDataChanged() const
    {
        const auto contact = Contact();
        // SetSegment with null adds no segment and only sets the mark. With no contact or no
        // account data there is nobody to tell, and the write still succeeds.
        if (const auto accountData = contact ? Call(contact, &IFNXCustomer::get_AccountData) : nullptr)
            Call(accountData, &IFNXAccountData::SetSegment, nullptr);
    }

    BString GetField(TextView name)
    {
        // This one name is worked out from the contact and answered as "1" or "0". If there is no
        // contact, it is looked up like any other field.
        if (const auto contact = name == u"NationalAccountAllowed" ? Contact() : nullptr)
            return GetNationalAccountAllowed(*contact) ? u"1" : u"0";
        return m_fields.Select(name);
    }

    // The customer is told as if the segment had changed, so that its record is saved with the new text.
    void SetField(TextView name, TextView value)
    {
        // Without a record element the value stays in this object alone, and no customer is told.
        m_fields.Set(name, value);
        if (m_recordElement) {
            SetElementText(m_recordElement, name, value);
            MarkUserParameterDataChanged();
        }
    }

    frame::Link<IFNXCustomer> m_owner;
    // Takes the place of m_owner once it is set. Unlike that link, it holds a reference to the
    // contact.
    IPtr<IFNXCustomer> m_givenContact;
    IPtr<IFNXSegment> m_segment;
    // What was written while there was no segment, once for each property. One is made of it only when somebody asks
    // for it. Most accounts are the other party of a payment with two or three values, which a list holds in less
    // memory than a map.
    using PendingValue = std::pair<const Property*, BString>;
    std::vector<PendingValue> m_pendingValues;
    AccountFields m_fields;
    // Null for an account that has no place in a customer's record.
    xml::Node m_recordElement;
};

} // namespace

IPtr<IFNXAccount1> CreateAccount(frame::Link<IFNXCustomer> customer, IPtr<IFNXSegment> segment, TextView extraFields,
                                 xml::Node recordElement)
{
    // Fields are written as child elements, which only an element can hold. Any other node is
    // treated as no record, and the account works without one.
    if (recordElement && !recordElement.IsElement())
        recordElement = {};
    return frame::Make<FNXAccount>(std::move(customer), std::move(segment), extraFields, std::move(recordElement));
}

IPtr<IFNXAccount1> CreateAccount()
{
    return frame::Make<FNXAccount>();
}

frame::NewObject NewFNXAccount()
{
    return frame::New<FNXAccount>();
}
