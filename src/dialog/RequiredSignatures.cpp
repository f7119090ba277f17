#include "dialog/RequiredSignatures.h"

#include "dialog/Messages.h"
#include "foundation/Trace.h"

namespace {

constexpr size_t kAccountDigitsInIban = 10;
constexpr LONG kFirstHiupdVersionWithIban = 6;

constexpr std::pair<TextView, TextView> kAccountNumberElements[] = {
    {u"AuftraggeberKontoverbindung1", u"Kontonummer1"},
    {u"Depot1", u"Depotnummer1"},
    {u"KontoverbindungKunde1", u"Kontonummer1"},
};
constexpr TextView kOrdersWithDtaRecord[] = {u"HKSUB", u"HKSLE", u"HKTSE", u"HKSLA"};
constexpr TextView kAmountGroups[] = {u"Zahlungsbetrag1",    u"Betrag1",     u"Anlagebetrag1",    u"Ladebetrag1",
                                      u"LadebetragPrepaid1", u"Summenfeld1", u"SummeDerBetraege1"};

struct OrderAccount
{
    BString number;
    BString iban; // Only when the order has no account number.
    BString currency;
};

BString AccountNumberInDtaRecord(const Variant& content)
{
    const IPtr<IUnknown> object = content.IsObject() ? content.ToUnknown() : nullptr;
    auto record = TryQuery<IFNXDTARecord>(object);
    if (const auto data = TryQuery<IFNXDataObject2>(object); data && !record) {
        record = CreateInstance<IFNXDTARecord>(CLSID_FNXDTAUSFile);
        Call(data, &IFNXDataObject2::WriteToObject, record);
        TraceFormat(u"Enthält DataObject\r\n");
    }
    if (record)
        return Call(record, &IFNXDTARecord::get_MyAccountNumber);
    TraceFormat(u"Unkown content type: VT = {}\r\n", content.vt);
    return {};
}

BString GetOrderAccountNumber(const qvFNXSegmentWrapper& order)
{
    for (const auto& [group, element] : kAccountNumberElements) {
        if (BString number = order.GetString(group, element); !number.IsEmpty())
            return number;
    }
    if (std::ranges::any_of(kOrdersWithDtaRecord, [&](TextView type) { return order.IsType(type); }))
        return AccountNumberInDtaRecord(order.GetItem(u"DTADatensatz1"));
    return {};
}

BString GetOrderCurrency(const qvFNXSegmentWrapper& order)
{
    for (const TextView group : kAmountGroups) {
        if (BString currency = order.GetString(group, u"Waehrung1"); !currency.IsEmpty())
            return currency;
    }
    return {};
}

OrderAccount GetOrderAccount(const qvFNXSegmentWrapper& order)
{
    OrderAccount account{GetOrderAccountNumber(order), {}, GetOrderCurrency(order)};
    if (account.number.IsEmpty()) {
        account.iban = order.GetString(u"AuftraggeberKontoverbindung1", u"IBAN1");
        if (account.iban.Length() >= kAccountDigitsInIban)
            account.number = account.iban.View().substr(account.iban.Length() - kAccountDigitsInIban);
    }
    return account;
}

BString StripLeadingZeros(BString number)
{
    const TextView digits = number.Trim();
    return digits.substr(std::min(digits.find_first_not_of(u'0'), digits.size()));
}

bool Describes(const qvFNXSegmentWrapper& hiupd, const OrderAccount& account)
{
    const BString currency = hiupd.GetString(u"Kontowaehrung1");
    const bool fitsCurrency = currency.IsEmpty() || account.currency.IsEmpty() || currency == account.currency;
    if (hiupd.GetVersion() >= kFirstHiupdVersionWithIban && !account.iban.IsEmpty()) {
        const BString iban = hiupd.GetString(u"IBAN1");
        TraceFormat(u"HIUPD Account IBAN: {} Currency: {}\r\n", iban, currency);
        return fitsCurrency && iban == account.iban;
    }
    const BString number = hiupd.GetString(u"Kontoverbindung1", u"Kontonummer1");
    TraceFormat(u"HIUPD Account: {} Currency: {}\r\n", number, currency);
    return fitsCurrency && (account.number.IsEmpty() || StripLeadingZeros(number) == StripLeadingZeros(account.number));
}

qvFNXSegmentWrapper FindOrderAccountHIUPD(const qvFNXSegmentWrapper& order, const qvFNXCustomerWrapper& customer)
{
    const OrderAccount account = GetOrderAccount(order);
    const IPtr<IFNXAccountData> accountData = Call(customer.Get(), &IFNXCustomer::get_AccountData);
    const auto segments = ItemsOf(Call(accountData, &IFNXAccountData::get_Segments));
    TraceFormat(u"Number of HIUPD Segments: {}\r\n", segments.size());
    TraceFormat(u"OrderAccount: {} Currency: {}\r\n", account.number, account.currency);
    for (const qvFNXSegmentWrapper segment : segments) {
        if (segment.GetType().View() == u"HIUPD" && Describes(segment, account)) {
            TraceFormat(u"Matching HIUPD found\r\n");
            return segment;
        }
    }
    TraceFormat(u"No HIUPD found\r\n");
    return {};
}

std::optional<LONG> SignaturesListedFor(const BString& orderType, const qvFNXSegmentWrapper& hiupd)
{
    TraceFormat(u"DetermineNumberOfRequiredSignatures checking HIUPD\r\n");
    for (LONG number = 1;; ++number) {
        const BString group = Format(u"ErlaubteGeschaeftsvorfaelle{}", number);
        const BString allowedType = hiupd.GetString(group, 1);
        if (allowedType.IsEmpty())
            return std::nullopt;
        if (allowedType == orderType) {
            const LONG signatures = hiupd.GetLong(group, 2);
            TraceFormat(u"Order found. Signatures required: {}\r\n", signatures);
            return signatures;
        }
    }
}

} // namespace

bool NeedsTan(const BString& orderType, const qvFNXCustomerWrapper& customer)
{
    LONG count = 0;
    Query<IFNXCustomer4>(customer.Get())->TransactionNeedsTAN(orderType.Get(), &count);
    return count > 0;
}

LONG DetermineNumberOfRequiredSignatures(const qvFNXSegmentWrapper& order, const qvFNXCustomerWrapper& customer)
{
    const BString type = order.GetType();
    TraceFormat(u"DetermineNumberOfRequiredSignatures: {}\r\n", type);
    if (!NeedsTan(type, customer))
        return 0;
    const BString minimum = customer.GetField(u"MinimumNumberOfSignatures");
    const LONG otherwise = minimum.IsEmpty() ? 1 : static_cast<LONG>(minimum.ParseLeadingNumber());
    const qvFNXSegmentWrapper hiupd = FindOrderAccountHIUPD(order, customer);
    return hiupd ? SignaturesListedFor(type, hiupd).value_or(otherwise) : otherwise;
}
