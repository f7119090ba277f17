/*
 * Turns one parameter definition and an order segment into the text that goes into the challenge.
 * The parameter's source selects the way: a DTA, DTAZV or SEPA record is taken from the segment
 * and its detail looked up in a table of names and readers, while other sources name an element of
 * the segment. Each call appends one value, so that values and parameters stay in step, unless it
 * sets NextSet, when it appends none. Data that cannot be read mostly becomes empty text instead
 * of an error.
 */
#include "dialog/ChallengeParameterSet.h"

#include "hbci/Catalogue.h"
#include "hbci/DataElement.h"
#include "messages/SegmentLookup.h"

#include <algorithm>

namespace {

constexpr TextView kBatchSet = u"HKSTP_HHD14_MULTI";
constexpr TextView kChequeSet = u"HKAUB_HHD14_SCHECK";
constexpr LONG kFirstChequeKind = 20;
constexpr LONG kLastChequeKind = 33;

// Older devices have classes of their own for these recipients.
constexpr TextView kClassForeignAccountNumber = u"21";
constexpr TextView kClassIbanWithoutDigits = u"23";
// A real IBAN has two check digits after its country code, so text with fewer than two digits
// cannot be one.
constexpr ptrdiff_t kLeastIbanDigits = 2;

// SEPA orders that are to be executed at once are dated 1 January 1999.
constexpr int kYearOfUndatedOrders = 1999;

// What cannot be read counts as empty, or as 0.
template <class Read>
auto OrEmpty(const Read& read) -> decltype(read())
{
    // The empty result is that of the reader's own type: a null pointer, an empty text or a 0.
    // Exceptions that are not a ComError still pass through.
    try {
        return read();
    } catch (const platform::ComError&) {
        return {};
    }
}

// One field of a record, by the name that the definitions give it.
template <class Record>
struct Detail
{
    // A plain function pointer keeps the tables constexpr, so the lambdas in them must not capture
    // anything.
    TextView name;
    BString (*read)(const Record&);
};

// A name that the table does not know gives empty text, just like a field that cannot be read.
template <class Record, size_t Count>
BString ReadDetail(const Detail<Record> (&details)[Count], TextView name, const Record& record)
{
    const auto detail = std::ranges::find_if(details, [&](const Detail<Record>& entry) { return entry.name == name; });
    return detail == std::end(details) ? BString() : OrEmpty([&] { return detail->read(record); });
}

BString CountText(LONG count)
{
    return Format(u"{}", static_cast<ULONG>(count));
}

BString AmountText(qvCOM::Currency amount)
{
    return amount.ToString();
}

// A date of 0 means that none is set. 36526, for example, becomes 20000101.
BString DateText(DATE date)
{
    return date == 0 ? BString() : qvCOM::Date(date).Format(u"YYYYMMDD");
}

// The whole year 1999 counts as undated, not only its first day: 36161, which is 1 January 1999,
// gives empty text. An unset date of 0 falls in 1899 and is emptied by DateText.
BString OrderDateText(DATE date)
{
    return qvCOM::Date(date).GetYear() == kYearOfUndatedOrders ? BString() : DateText(date);
}

// Empty text does not start with a digit.
bool StartsWithDigit(TextView text)
{
    return !text.empty() && platform::IsDigit(text.front());
}

// One field holds an account number or an IBAN, another a bank code or a BIC.
BString IfNational(const BString& text)
{
    // The first character alone decides. "12345678" comes back from here and is empty from
    // IfInternational; "DE12" is the other way round. A definition can thus list both details, and
    // only one of them is filled.
    return StartsWithDigit(text) ? text : BString();
}

BString IfInternational(const BString& text)
{
    return StartsWithDigit(text) ? BString() : text;
}

// Asks for the first occurrence, hence the 1 after each name: group "A" with member "B" reads item
// "A1", "B1". Without a member, it reads element 1 of the group.
Variant ItemOf(const IPtr<IFNXSegment>& order, TextView group, TextView member = {})
{
    const Variant element = member.empty() ? Variant(1) : Variant(Format(u"{}1", member));
    return OrEmpty([&] { return Call(order, &IFNXSegment::get_Item, Format(u"{}1", group), element); });
}

// The element holds the record itself, or its bytes in a data object. Empty when it holds neither.
template <class Interface>
IPtr<Interface> RecordOf(const IPtr<IFNXSegment>& order, TextView element, REFCLSID recordClass)
{
    const Variant item = ItemOf(order, element);
    const IPtr<IUnknown> object = item.IsObject() ? item.ToUnknown() : nullptr;
    if (auto record = TryQuery<Interface>(object))
        return record;
    const auto data = TryQuery<IFNXDataObject2>(object);
    if (!data)
        return nullptr;
    // OrEmpty does not cover this part. Bytes that cannot be restored raise an error, whereas a
    // null result means only that the element holds no record.
    auto restored = CreateInstance<Interface>(recordClass);
    Call(data, &IFNXDataObject2::WriteToObject, restored);
    return restored;
}

using DtaRecord = IPtr<IFNXDTARecord>;

// Strips leading zeros: "000120" becomes "120". For "0000" the search finds nothing, and std::min
// turns that into the length, so that substr gives empty text and does not throw.
BString ChecksumOf(const DtaRecord& record)
{
    const BString sum = Call(record, &IFNXDTARecord::get_AccountNumberCheckSum);
    return sum.View().substr(std::min(sum.View().find_first_not_of(u'0'), sum.Length()));
}

// Currency is fixed, since the record is not asked for it. Count has an OrEmpty of its own, so a
// count that cannot be read shows as 0 and not as empty text.
constexpr Detail<DtaRecord> kDtaDetails[] = {
    {u"Currency", [](auto&) { return BString(u"EUR"); }},
    {u"Count", [](auto& dta) { return CountText(OrEmpty([&] { return Call(dta, &IFNXDTARecord::get_Count); })); }},
    {u"TotalAmount", [](auto& dta) { return AmountText(Call(dta, &IFNXDTARecord::get_TotalAmount)); }},
    {u"AccountNumberCheckSum", ChecksumOf},
    {u"MyAccountNumber", [](auto& dta) { return Call(dta, &IFNXDTARecord::get_MyAccountNumber); }},
    {u"MyBankcode", [](auto& dta) { return Call(dta, &IFNXDTARecord::get_MyBankcode); }},
    {u"ExecutionDate", [](auto& dta) { return DateText(Call(dta, &IFNXDTARecord::get_ExecutionDate)); }},
};

BString DtaValue(const ChallengeParameter& parameter, const IPtr<IFNXSegment>& order)
{
    const auto record = RecordOf<IFNXDTARecord>(order, parameter.source, CLSID_FNXDTAUSFile);
    return record ? ReadDetail(kDtaDetails, parameter.detail, record) : BString();
}

// Reads the count and the first payment once, for all the readers in the table. The members are
// initialised in the order of their declaration, so record has to stay ahead of the two that are
// read from it.
struct ForeignPayments
{
    explicit ForeignPayments(IPtr<IFNXDTAZVRecord> file)
        : record(std::move(file)),
          count(OrEmpty([&] { return Call(record, &IFNXDTAZVRecord::get_Count); })),
          first(OrEmpty([&] { return Call(record, &IFNXDTAZVRecord::get_Item, 0); }))
    {}

    BString HisBank() const { return Call(first, &IFNXDTAZVPayment::get_HisBankcode); }

    // Drops one leading slash, so "/12345" becomes "12345". With the slash left in, IfNational and
    // IfInternational would take a plain account number for an IBAN.
    BString HisAccount() const
    {
        const BString account = Call(first, &IFNXDTAZVPayment::get_HisAccount);
        return account.View().substr(account.View().starts_with(u'/') ? 1 : 0);
    }

    // A batch is shown as a batch even if it starts with a cheque, or the user would confirm only that one amount.
    TextView SpecialSet() const
    {
        if (count > 1)
            return kBatchSet;
        // A kind that cannot be read is 0, which lies outside the range of cheques. Both limits
        // belong to it: a single payment of kind 20 or 33 gets the cheque set, one of kind 34 gets
        // none.
        const LONG kind = OrEmpty([&] { return Call(first, &IFNXDTAZVPayment::get_Kind); });
        return kind >= kFirstChequeKind && kind <= kLastChequeKind ? kChequeSet : TextView();
    }

    IPtr<IFNXDTAZVRecord> record;
    LONG count;
    IPtr<IFNXDTAZVPayment> first;
};

// The single fields describe the first payment, while Count and TotalAmount cover the whole file.
// TotalAmount is passed on as the record gives it, without AmountText.
constexpr Detail<ForeignPayments> kDtazvDetails[] = {
    {u"HisAccountNumberOrIBAN", [](auto& file) { return file.HisAccount(); }},
    {u"HisAccountNumber", [](auto& file) { return IfNational(file.HisAccount()); }},
    {u"HisIBAN", [](auto& file) { return IfInternational(file.HisAccount()); }},
    {u"HisBankcode", [](auto& file) { return IfNational(file.HisBank()); }},
    {u"HisBIC", [](auto& file) { return IfInternational(file.HisBank()); }},
    {u"Currency", [](auto& file) { return Call(file.first, &IFNXDTAZVPayment::get_Currency); }},
    {u"Amount", [](auto& file) { return AmountText(Call(file.first, &IFNXDTAZVPayment::get_Amount)); }},
    {u"Count", [](auto& file) { return CountText(file.count); }},
    {u"MyAccountNumber", [](auto& file) { return Call(file.record, &IFNXDTAZVRecord::get_MyAccountNumber); }},
    {u"MyBankcode", [](auto& file) { return Call(file.record, &IFNXDTAZVRecord::get_MyBankcode); }},
    {u"TotalAmount", [](auto& file) { return Call(file.record, &IFNXDTAZVRecord::get_TotalAmount); }},
};

void AppendDtazvValue(ChallengeParameterSet& set, TextView challengeSet, const ChallengeParameter& parameter,
                      const IPtr<IFNXSegment>& order)
{
    const auto record = RecordOf<IFNXDTAZVRecord>(order, parameter.source, CLSID_FNXDTAZVFile);
    if (!record) {
        // The empty value holds the parameter's place, so that later values do not move up.
        set.Values.emplace_back();
        return;
    }
    const ForeignPayments payments(record);
    // The comparison with Name stops the special set from naming itself as its own successor when
    // its parameters are read in turn. Values that were appended before the switch stay in Values.
    if (const TextView special = payments.SpecialSet();
        challengeSet == kChallengeSetHhd14 && !special.empty() && special != set.Name) {
        set.NextSet = special;
        return;
    }
    // The reference stays valid because nothing is appended after it.
    const BString& value = set.Values.emplace_back(ReadDetail(kDtazvDetails, parameter.detail, payments));
    if (challengeSet == kChallengeSetGad && parameter.detail == u"HisAccountNumberOrIBAN" && StartsWithDigit(value))
        set.Class = kClassForeignAccountNumber;
}

// Message, orders and count are each read from the one before, so their order of declaration
// matters. If the orders cannot be read, the count is 0.
struct SepaPayments
{
    explicit SepaPayments(IPtr<IFNXSepaMessage> document)
        : message(std::move(document)),
          orders(OrEmpty([&] { return Call(message, &IFNXSepaMessage::get_Orders); })),
          count(OrEmpty([&] { return Call(orders, &IFNXSepaOrders::get_Count); }))
    {}

    // Counts from 0. Errors are not caught here but by the OrEmpty of the callers.
    IPtr<IFNXSepaOrder> Order(LONG index) const { return Call(orders, &IFNXSepaOrders::get_Item, index); }
    IPtr<IFNXAccount1> To() const { return TryQuery<IFNXAccount1>(Call(Order(0), &IFNXSepaOrder::get_ToAccount)); }
    IPtr<IFNXAccount> From() const { return Call(message, &IFNXSepaMessage::get_FromAccount); }

    // Looks for a creditor first and falls back on the debtor. The creditor needs its own OrEmpty,
    // or an error there would end the reading before the debtor is tried.
    BString OtherPartyName() const
    {
        const BString creditor = OrEmpty([&] { return Call(Order(0), &IFNXSepaOrder::GetValue, u"/Cdtr/Nm"); });
        return creditor.IsEmpty() ? Call(Order(0), &IFNXSepaOrder::GetValue, u"/Dbtr/Nm") : creditor;
    }

    // An amount that cannot be read ends the sum with an error, which ReadDetail turns into empty
    // text. So a partial total is never shown: 10.00, 20.50 and an unreadable third amount give
    // nothing, not 30.50.
    qvCOM::Currency Total() const
    {
        qvCOM::Currency total;
        for (LONG i = 0; i < count; ++i)
            total += Call(Order(i), &IFNXSepaOrder::get_Amount);
        return total;
    }

    IPtr<IFNXSepaMessage> message;
    IPtr<IFNXSepaOrders> orders;
    LONG count;
};

// In a batch, the details of the other party and the single amount are those of the first order.
// Only TotalAmount and Count take in all orders.
constexpr Detail<SepaPayments> kSepaDetails[] = {
    {u"IBAN", [](auto& sepa) { return Call(sepa.To(), &IFNXAccount1::get_IBAN); }},
    {u"BIC", [](auto& sepa) { return Call(sepa.To(), &IFNXAccount1::get_BIC); }},
    {u"Name", [](auto& sepa) { return sepa.OtherPartyName(); }},
    {u"Currency", [](auto& sepa) { return Call(sepa.Order(0), &IFNXSepaOrder::get_CurrencyCode); }},
    {u"Amount", [](auto& sepa) { return AmountText(Call(sepa.Order(0), &IFNXSepaOrder::get_Amount)); }},
    {u"TotalAmount", [](auto& sepa) { return AmountText(sepa.Total()); }},
    {u"Count", [](auto& sepa) { return CountText(sepa.count); }},
    {u"IBANSender", [](auto& sepa) { return Call(Query<IFNXAccount1>(sepa.From()), &IFNXAccount1::get_IBAN); }},
    {u"Kontonummer", [](auto& sepa) { return Call(sepa.From(), &IFNXAccount::get_AccountNumber); }},
    {u"ExecutionDate",
     [](auto& sepa) { return OrderDateText(Call(sepa.message, &IFNXSepaMessage::get_ExecutionDate)); }},
};

// The ordering account stands in for an IBAN that must not be missing.
BString ValueWithoutSepaMessage(const ChallengeParameter& parameter, const IPtr<IFNXSegment>& order)
{
    const bool needsIban = parameter.isMandatory && (parameter.detail == u"IBAN" || parameter.detail == u"IBANSender");
    return needsIban ? GetSegmentString(order, u"AuftraggeberKontoverbindung1", u"IBAN1") : BString();
}

void AppendSepaValue(ChallengeParameterSet& set, TextView challengeSet, const ChallengeParameter& parameter,
                     const IPtr<IFNXSegment>& order)
{
    const auto message = RecordOf<IFNXSepaMessage>(order, parameter.source, CLSID_FNXSepaMessage);
    if (!message) {
        set.Values.push_back(ValueWithoutSepaMessage(parameter, order));
        return;
    }
    const SepaPayments payments(message);
    // Without orders the table is not consulted at all, so even details of the sender are then
    // empty.
    const BString& value =
        set.Values.emplace_back(payments.count > 0 ? ReadDetail(kSepaDetails, parameter.detail, payments) : BString());
    // The account must exist for the class to change. An existing account with an empty IBAN has 0
    // digits and gets the class, while a missing account leaves it alone. To() needs OrEmpty here,
    // as it runs outside ReadDetail.
    if (challengeSet == kChallengeSetGad && parameter.detail == u"IBAN" && OrEmpty([&] { return payments.To(); }) &&
        std::ranges::count_if(value.View(), platform::IsDigit<char16_t>) < kLeastIbanDigits)
        set.Class = kClassIbanWithoutDigits;
}

// Searches groups to any depth, so the name may belong to an element anywhere in the segment.
bool HasDtaText(std::span<const qvHBCI::SyntaxNode> elements, TextView name)
{
    return std::ranges::any_of(elements, [&](const qvHBCI::SyntaxNode& element) {
        return (element.name == name && element.format.type == fnxFormatDTAText) || HasDtaText(element.members, name);
    });
}

// Whether the segment has an element of this name in the DTA character set.
bool FindSegmentElement(TextView type, LONG version, TextView name)
{
    // For a segment type or version without a known syntax the answer is false, and the text stays
    // unconverted.
    const auto syntax = qvHBCI::FindSyntax(type, version);
    return syntax && HasDtaText(syntax->elements, name);
}

BString TextOf(const Variant& value)
{
    // Amounts and dates need the same form as those from the records, so they do not go through
    // the general conversion. An order dated in 1999 gives empty text here too.
    switch (value.vt) {
    case VT_DECIMAL:
        return value.ToDecimal().ToString();
    case VT_CY:
        return AmountText(value.cyVal);
    case VT_DATE:
        return OrderDateText(value.date);
    default:
        return value.ToBString();
    }
}

// Without a detail, the source is itself the element whose format counts. Only text of a DTA
// element is converted; the value of any other format is passed on unchanged.
BString ElementValue(const ChallengeParameter& parameter, const IPtr<IFNXSegment>& order)
{
    const BString text = OrEmpty([&] { return TextOf(ItemOf(order, parameter.source, parameter.detail)); });
    const bool isDtaText =
        FindSegmentElement(Call(order, &IFNXSegment::get_Type), Call(order, &IFNXSegment::get_Version),
                           parameter.detail.empty() ? parameter.source : parameter.detail);
    return isDtaText ? qvHBCI::ConvertToDTACharset(text) : text;
}

} // namespace

// Meant to be called once for each parameter, in the order of the definition. It never clears
// Class or NextSet, so the caller has to look at NextSet after a call before going on to the next
// parameter.
void ChallengeParameterSet::GetChallengeParameterValue(TextView challengeSet, const ChallengeParameter& parameter,
                                                       const IPtr<IFNXSegment>& order)
{
    if (parameter.source == u"DTADatensatz")
        Values.push_back(DtaValue(parameter, order));
    else if (parameter.source == u"DTAZVDatensatz")
        AppendDtazvValue(*this, challengeSet, parameter, order);
    else if (parameter.source == u"SEPAPainMessage")
        AppendSepaValue(*this, challengeSet, parameter, order);
    else if (parameter.source == u"Wertpapierorder")
        Values.emplace_back();
    else
        Values.push_back(ElementValue(parameter, order));
}
