// A customer's accounts: their list in the record, and what the bank tells about them beyond the user parameter data.
#include "banking/AccountSegments.h"
#include "banking/qvFNXAccount.h"
#include "banking/qvFNXAccounts.h"
#include "banking/qvFNXCustomer.h"
#include "foundation/Utility.h"
#include "foundation/XmlTools.h"
#include "frame/PersistentObject.h"
#include "hbci/qvFNXSegmentWrapper.h"
#include "messages/ReturnCodes.h"
#include "messages/SegmentLookup.h"

#include <array>

namespace {

constexpr TextView kAccountElements = u"Accounts/Account";
// Bounds the search of MarkSepaAccounts, which tries the groups SEPAKontoverbindung1 to
// SEPAKontoverbindung999 and normally stops at the first one that is missing.
constexpr int kMostSepaConnections = 999;

// From version 4 on, HKTAB must name a class of media, and not every bank accepts "all".
constexpr LONG kLastHktabWithoutClass = 3;
constexpr TextView kTanMediumClasses[] = {u"A", u"M", u"G"}; // All, mobile phones, generators.
constexpr LONG kAllTanMedia = 0;
constexpr LONG kTanMediumKindGroup = 2;
constexpr LONG kTanMediumClassGroup = 3;

// What tells one account from another: its names in the record and in a segment.
struct AccountKeyPart
{
    // The first is the name of the child element in the record, the second that of the data
    // element in a bank segment.
    TextView field;
    TextView element;
};

// The same table serves to write the account elements and to build the keys that are looked up
// among them. A part added here therefore changes both, and records written before would lack it.
constexpr AccountKeyPart kAccountKeyParts[] = {{u"AccountNumber", u"Kontonummer1"},
                                               {u"SubAccountNumber", u"Unterkontomerkmal1"},
                                               {u"CountryCode", u"Laenderkennzeichen1"},
                                               {u"BankCode", u"Kreditinstitutcode1"}};

using AccountKey = std::array<std::u16string, std::size(kAccountKeyParts)>;

// The caller's function says where a part is read from: the record by its field, or a segment by
// its element. Keys compare as exact text, so "0815" and "815" are different accounts.
template <class Read>
AccountKey MakeAccountKey(Read read)
{
    AccountKey key;
    std::ranges::transform(kAccountKeyParts, key.begin(),
                           [&](const AccountKeyPart& part) { return std::u16string(read(part).View()); });
    return key;
}

bool MayOrder(const IPtr<IFNXAccountData>& accountData, TextView orderType)
{
    // Unless UPDVerwendung is 0, the bank says nothing about the orders that it does not list.
    const auto userData = Call(accountData, &IFNXAccountData::get_UserData);
    // With a value of 0, or with no user data segment at all, only the orders listed with the
    // accounts count, and one account that lists the order is enough.
    if (userData && GetSegmentLong(userData, u"UPDVerwendung1", 1) != 0)
        return true;
    return std::ranges::any_of(AccountSegments(accountData),
                               [&](const auto& account) { return AccountListsOrder(account, orderType); });
}

// Looks only at the first transaction and its first response segment. An answer without
// transactions or without segments gives null, which callers take as nothing received.
IPtr<IFNXSegment> FirstResponseSegment(const IPtr<IFNXMessage>& answer)
{
    const auto transactions = Call(answer, &IFNXMessage::get_Transactions);
    if (Call(transactions, &IFNXTransactions::get_Count) == 0)
        return nullptr;
    const auto transaction = Call(transactions, &IFNXTransactions::get_Item, 0);
    const auto segments = Call(transaction, &IFNXTransaction::get_ResponseSegments);
    return Call(segments, &IFNXSegments::get_Count) > 0 ? Call(segments, &IFNXSegments::get_Item, 0) : nullptr;
}

// Runs the order to its end without ever suspending, which UpdateAccountInformation relies on. The
// result code is asked of the dialog directly after the order, before another one can replace it.
frame::Task<OrderAnswer> ExecuteIn(IFNXDialog* dialog, IPtr<IFNXSegment> order)
{
    OrderAnswer answer;
    answer.message = Call(dialog, &IFNXDialog::ExecuteSegment, order);
    answer.resultCode = Call(dialog, &IFNXDialog::get_HBCIResultCode);
    co_return answer;
}

// The bank's HITAB; empty when it gives none.
frame::Task<IPtr<IFNXSegment>> OrderTanMedia(const OrderRunner& run, qvFNXSegmentWrapper parameters)
{
    // The order uses the version of the bank's parameters. Version 3 leads to a single order
    // without a class, version 4 to as many as three, with A, then M, then G.
    const bool namesClass = parameters.GetVersion() > kLastHktabWithoutClass;
    for (const TextView mediumClass : kTanMediumClasses) {
        const qvFNXSegmentWrapper order(u"HKTAB", parameters.GetVersion());
        order.SetLong(kAllTanMedia, kTanMediumKindGroup);
        if (namesClass)
            order.SetString(mediumClass, kTanMediumClassGroup);

        const OrderAnswer answer = co_await run(order.Segment());
        // The first answer without an error ends the search, even if it holds no segment; the
        // result is then null and the remaining classes are not tried.
        if (answer.resultCode < kFirstErrorCode)
            co_return FirstResponseSegment(answer.message);
        // Without a class, another round would send the very same order again.
        if (!namesClass)
            break;
    }
    co_return nullptr;
}

// The bank's HISPA; empty when it gives none. The accounts are of use without it, so that is no failure.
frame::Task<IPtr<IFNXSegment>> OrderSepaConnections(const OrderRunner& run, qvFNXSegmentWrapper parameters)
{
    const qvFNXSegmentWrapper order(u"HKSPA", parameters.GetVersion());
    try {
        // The result code is not looked at here: whatever first segment the answer holds is
        // returned. Only a ComError is swallowed; other exceptions reach the caller.
        const OrderAnswer answer = co_await run(order.Segment());
        co_return FirstResponseSegment(answer.message);
    } catch (const platform::ComError&) {
        co_return nullptr;
    }
}

// Nothing when the list has ended, or cannot be read.
std::optional<bool> IsSepaConnection(const IPtr<IFNXSegment>& connections, TextView group)
{
    // False and no value mean different things to MarkSepaAccounts: after false it goes on to the
    // next connection, after no value it stops.
    try {
        const Variant usage = Call(connections, &IFNXSegment::get_Item, group, u"SEPAVerwendung1");
        return usage.IsEmpty() ? std::nullopt : std::optional(usage.ToBool());
    } catch (const platform::ComError&) {
        return std::nullopt;
    }
}

// Expects account elements without IBANs, as RebuildAccountElements leaves them, since an element
// that has one is taken as already matched. The nodes in the map are those of the record, so
// setting their text changes the record itself.
void MarkSepaAccounts(const xml::Node& record, const IPtr<IFNXSegment>& connections)
{
    std::multimap<AccountKey, xml::Node> accounts;
    for (const xml::Node& account : record.SelectNodes(kAccountElements))
        accounts.emplace(MakeAccountKey([&](const auto& part) { return GetNodeText(account, part.field); }), account);

    for (int number = 1; number <= kMostSepaConnections; ++number) {
        const BString group = Format(u"SEPAKontoverbindung{}", number);
        const std::optional<bool> isSepa = IsSepaConnection(connections, group);
        if (!isSepa)
            return;
        const auto [first, last] = accounts.equal_range(
            MakeAccountKey([&](const auto& part) { return GetSegmentString(connections, group, part.element); }));
        // Accounts may share a key, and equal keys keep the order of the record. With two such
        // accounts, the first SEPA connection fills the first, the second finds an IBAN there and
        // fills the other, and a third finds no match and is passed over.
        const auto match =
            std::find_if(first, last, [](const auto& entry) { return GetNodeText(entry.second, u"IBAN").IsEmpty(); });
        if (*isSepa && match != last) {
            SetElementText(match->second, u"SEPAVerwendung", u"Y");
            SetElementText(match->second, u"IBAN", GetSegmentString(connections, group, u"IBAN1"));
            SetElementText(match->second, u"BIC", GetSegmentString(connections, group, u"BIC1"));
        }
    }
}

} // namespace

HRESULT FNXCustomer::get_Accounts(IFNXAccounts** ppiAccounts)
{
    return Returning(ppiAccounts, [&] {
        // Accounts of segments that the UPD no longer hold would write where nothing is saved.
        if (m_accounts && AccountSegments(EnsureAccountData()) != m_accountSegments)
            m_accounts = nullptr;
        // Callers get the same list again until the segments change or an update drops it.
        if (!m_accounts)
            m_accounts = BuildAccounts();
        return m_accounts;
    });
}

HRESULT FNXCustomer::UpdateAccountInformation(IFNXDialog* piDialog)
{
    return Guarded([&] {
        // Without a dialog the list is made anew from the user parameter data alone. IBANs, BICs
        // and SEPA marks from an earlier update are gone afterwards.
        if (!piDialog) {
            RebuildAccountElements(AccountSegments(EnsureAccountData()));
            return;
        }
        // This runner never waits, so the task has ended when Start returns.
        const OrderRunner runner = std::bind_front(ExecuteIn, piDialog);
        // The task holds the runner by reference, so the runner needs a name and must outlive the
        // task. A temporary would be gone before Start.
        frame::Task<> update = UpdateAccounts(runner);
        update.Start();
        update.TakeResult();
    });
}

// The list is rebuilt first, because the SEPA connections are written into its elements. HITAB is
// emptied before the bank is asked, so that media from an earlier update do not remain when none
// are given now. The runner is used after suspensions and must live until the task has ended.
frame::Task<> FNXCustomer::UpdateAccounts(const OrderRunner& run)
{
    const auto accountData = EnsureAccountData();
    RebuildAccountElements(AccountSegments(accountData));
    PutField(u"HITAB", u"");
    // TAN media are asked for only with PIN/TAN, SEPA connections with any medium. Both need the
    // user parameter data to allow the order.
    if (ParseLong(GetField(u"SecurityMediaType")) == fnxSecurityMediaPINTAN && MayOrder(accountData, u"HKTAB"))
        co_await FetchTanMedia(run);
    if (MayOrder(accountData, u"HKSPA"))
        co_await FetchSepaAccounts(run);
}

IPtr<IFNXAccounts> FNXCustomer::BuildAccounts()
{
    const auto segments = AccountSegments(EnsureAccountData());
    // Elements and segments are paired by position below, so their numbers must agree, or the
    // iterator would run past the last segment. With three elements and two segments the list is
    // rebuilt and has two.
    if (m_record.FullRecord().SelectNodes(kAccountElements).size() != segments.size())
        RebuildAccountElements(segments);

    const auto accounts = frame::Make<FNXAccounts>();
    auto segment = segments.begin();
    for (const xml::Node& element : m_record.FullRecord().SelectNodes(kAccountElements))
        accounts->Items().Insert(CreateAccount(frame::Link<IFNXCustomer>(*this), *segment++, element.Xml(), element));
    // Kept so that get_Accounts can tell when the list no longer fits the parameter data.
    m_accountSegments = segments;
    return accounts;
}

void FNXCustomer::RebuildAccountElements(const std::vector<IPtr<IFNXSegment>>& accounts)
{
    const xml::Node record = m_record.FullRecord();
    // The old list goes only when the new one is whole.
    const xml::Node list = CreateXMLDocument().AppendElement(u"Accounts");
    for (const auto& account : accounts) {
        const xml::Node element = list.AppendElement(u"Account");
        // Stays N unless MarkSepaAccounts finds a SEPA connection for the account.
        SetElementText(element, u"SEPAVerwendung", u"N");
        for (const AccountKeyPart& part : kAccountKeyParts)
            SetElementText(element, part.field, GetSegmentString(account, u"Kontoverbindung1", part.element));
        SetElementText(element, u"CustomerID", GetSegmentString(account, u"Kundenid1", 1));
    }

    // The new list goes in before the first old one, and then every other Accounts element is
    // removed, so that the record ends with exactly one, even if it had several.
    record.InsertBefore(list, record.Child(u"Accounts"));
    for (const xml::Node& other : record.SelectNodes(u"Accounts")) {
        if (other != list)
            other.Remove();
    }
    // Accounts made earlier refer to the elements just removed; the next get_Accounts makes new
    // ones.
    m_accounts = nullptr;
}

frame::Task<> FNXCustomer::FetchTanMedia(const OrderRunner& run)
{
    // The search is first made with 3, the last version that needs no class of media, and only if
    // that finds nothing without a limit. No HITABS at all means that no order is sent.
    auto parameters = FindBankSegment(EnsureBankData(), u"HITABS", kLastHktabWithoutClass);
    if (!parameters)
        parameters = FindBankSegment(EnsureBankData(), u"HITABS");
    if (!parameters)
        co_return;
    const IPtr<IFNXSegment> media = co_await OrderTanMedia(run, parameters);
    // When the bank gives no media, the field keeps the empty value from UpdateAccounts.
    if (media)
        PutField(u"HITAB", BString(frame::SaveObjectToBytes(media.Get(), false)));
}

frame::Task<> FNXCustomer::FetchSepaAccounts(const OrderRunner& run)
{
    // Without HISPAS there is no version to send HKSPA in, and the accounts keep their N.
    const auto parameters = FindBankSegment(EnsureBankData(), u"HISPAS");
    if (!parameters)
        co_return;
    const IPtr<IFNXSegment> connections = co_await OrderSepaConnections(run, parameters);
    if (connections) {
        MarkSepaAccounts(m_record.FullRecord(), connections);
        // MarkSepaAccounts edits the nodes directly and not through PutField, so the record has to
        // be marked here, or a save could pass the IBANs over.
        m_record.MarkChanged();
        // The host may have fetched the accounts during the order, and those lack the IBANs.
        m_accounts = nullptr;
    }
}
