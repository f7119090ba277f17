// Carries out orders whose signatures and TANs are in order: balances, statements, lists and the PIN change.
#include "bank/Visit.h"

namespace testbank {
namespace {

// From this version on HKSAL and HKKAZ name the account by IBAN, before it by national number.
constexpr int kFirstVersionWithIban = 7;
constexpr std::string_view kBalanceDate = "20240305";

// Drops the sign, which Side gives separately. 123456 becomes "1234,56" and -5 becomes "0,05".
std::string Amount(std::int64_t cents)
{
    return fmt::format("{},{:02}", std::abs(cents) / 100, std::abs(cents) % 100);
}

// HBCI, unlike SWIFT, allows no zeros at the end of an amount.
std::string ShortAmount(std::int64_t cents)
{
    // The comma stops the trimming, so it always stays: 1250 becomes "12,5", 1000 becomes "10,"
    // and 0 becomes "0,".
    const std::string text = Amount(cents);
    return text.substr(0, text.find_last_not_of('0') + 1);
}

// Debit or credit; zero counts as credit.
char Side(std::int64_t cents)
{
    return cents < 0 ? 'D' : 'C';
}

// The element is the place of the account number within the second group: 1 in the national form,
// 3 in the international one. The bank follows two places later. The result refers to the
// configuration itself, which InternationalAccount needs to compare accounts by address.
const Account& NationalAccount(const Visit& visit, const Segment& order, int element)
{
    const std::string number = order.Get(2, element);
    const Account* account = FindBy(visit.config.accounts, number, &Account::number);
    Require(account, Code::Invalid, "{} names the unknown account \"{}\"", order.Type(), number);
    visit.RequireThisBank(order, 2, element + 2);
    return *account;
}

// The accounts that HKSAL or HKKAZ asks for.
std::vector<Account> AskedAccounts(const Visit& visit, const Segment& order)
{
    const Account& named = order.Version() >= kFirstVersionWithIban ? InternationalAccount(visit, order)
                                                                    : NationalAccount(visit, order, 1);
    // The named account has been looked up by now, so an unknown one is refused even if the order
    // means all accounts.
    Require(order.Get(3) == "J" || order.Get(3) == "N", Code::Invalid, "{} does not say whether it means all accounts",
            order.Type());
    return order.Get(3) == "J" ? visit.config.accounts : std::vector{named};
}

// An account without IBAN gets no BIC either. Both elements then stay empty but keep their places.
std::string InternationalId(const Visit& visit, const Account& account)
{
    return fmt::format("{}:{}:{}", account.iban, account.iban.empty() ? "" : visit.config.bic,
                       AccountId(visit, account));
}

// Sends one HISAL per account and a single acknowledgement at the end. An unknown account is
// refused before anything is sent.
void SendBalances(Visit& visit, const Job& job)
{
    const int version = job.order.Version();
    for (const Account& account : AskedAccounts(visit, job.order)) {
        const std::string id =
            version >= kFirstVersionWithIban ? InternationalId(visit, account) : AccountId(visit, account);
        visit.Send(job.carrier, "HISAL", version,
                   fmt::format("{}+{}+EUR+{}:{}:EUR:{}", id, Escaped(account.product), Side(account.balanceCents),
                               ShortAmount(account.balanceCents), kBalanceDate));
    }
    visit.Acknowledge(job.carrier, Code::Done);
}

// Empty if no entry lies in the period.
std::string Mt940(const Visit& visit, const Account& account, const std::string& from, const std::string& to)
{
    std::vector<Entry> entries;
    // Works back from the current balance by taking off the entries since the start, including
    // those after the end of the period. With a balance of 10000, an entry of 500 in the period
    // and one of -200 after it, the opening balance is 9700 and the closing one 10200.
    std::int64_t opening = account.balanceCents;
    for (const Entry& entry : account.entries) {
        // Dates are compared as text, which works because the year comes first. An empty start
        // lies before every date, and an empty end sets no limit.
        if (entry.date >= from)
            opening -= entry.cents;
        if (entry.date >= from && (to.empty() || entry.date <= to))
            entries.push_back(entry);
    }
    // Has to precede the text below, which takes its dates from the first and last entry.
    if (entries.empty())
        return "";

    std::string text = fmt::format("\r\n:20:STARTUMS\r\n:25:{}/{}\r\n:28C:1/1\r\n:60F:{}{}EUR{}\r\n", visit.config.code,
                                   account.number, Side(opening), entries.front().date.substr(2), Amount(opening));
    std::int64_t closing = opening;
    for (const Entry& entry : entries) {
        closing += entry.cents;
        // The first date is written with a year of two digits, the second without one: 20240305
        // gives 240305 and then 0305.
        text += fmt::format(":61:{}{}{}R{}NTRFNONREF\r\n:86:{}?20{}\r\n?32{}\r\n", entry.date.substr(2),
                            entry.date.substr(4), Side(entry.cents), Amount(entry.cents),
                            entry.cents < 0 ? "116?00UEBERWEISUNG" : "166?00GUTSCHRIFT", entry.purpose, entry.name);
    }
    return text + fmt::format(":62F:{}{}EUR{}\r\n-", Side(closing), entries.back().date.substr(2), Amount(closing));
}

void SendStatements(Visit& visit, const Job& job)
{
    // Stays like this only if no account has entries in the period; one statement is enough to
    // report success.
    Code code = Code::NoEntries;
    for (const Account& account : AskedAccounts(visit, job.order)) {
        const std::string statement = Mt940(visit, account, job.order.Get(4), job.order.Get(5));
        if (statement.empty())
            continue;
        // Converted first, so that the binary element holds the Latin-1 bytes.
        visit.Send(job.carrier, "HIKAZ", job.order.Version(), Binary(Latin1(statement)));
        code = Code::Done;
    }
    visit.Acknowledge(job.carrier, code);
}

// Lists every account of the bank's configuration in one HISPA, where "J" or "N" says whether an
// IBAN follows.
void SendSepaAccounts(Visit& visit, const Job& job)
{
    std::vector<std::string> groups;
    for (const Account& account : visit.config.accounts)
        groups.push_back((account.iban.empty() ? "N:" : "J:") + InternationalId(visit, account));
    visit.Send(job.carrier, "HISPA", job.order.Version(), fmt::format("{}", fmt::join(groups, "+")));
    visit.Acknowledge(job.carrier, Code::Done);
}

void SendTanMedia(Visit& visit, const Job& job)
{
    const int version = job.order.Version();
    // From version 4 on the order needs a third element as well.
    Require(!job.order.Get(2).empty() && (version < 4 || !job.order.Get(3).empty()), Code::Invalid, "malformed {}",
            job.order.Text());
    std::string body = "0";
    // Every medium is an active phone; version 1 knows neither phones nor names.
    for (const std::string& name : visit.Owner().tanMedia)
        body += version == 1 ? "+G:1" : "+M:1:::::::::::" + Escaped(name);
    visit.Send(job.carrier, "HITAB", version, body);
    visit.Acknowledge(job.carrier, Code::Done);
}

// Accepts 5 to 20 bytes, both included. Any other PIN leaves the old one in force and is reported
// in the acknowledgement.
void ChangePin(Visit& visit, const Job& job)
{
    constexpr std::size_t kShortestPin = 5;
    constexpr std::size_t kLongestPin = 20;
    const std::string pin = job.order.Get(2);
    const bool acceptable = pin.size() >= kShortestPin && pin.size() <= kLongestPin;
    if (acceptable)
        visit.Owner().pin = pin;
    visit.Acknowledge(job.carrier, acceptable ? Code::Done : Code::BadPin);
}

} // namespace

// Finds the account of an order that may name an IBAN, a national account or both. The national
// form needs the bank's permission, and if both are given they must lead to the same account.
const Account& InternationalAccount(const Visit& visit, const Segment& order)
{
    const std::string iban = order.Get(2);
    const bool national = !order.Get(2, 3).empty();
    Require(!national || visit.config.nationalAccountsAllowed, Code::Invalid, "{} names a national account",
            order.Type());
    if (iban.empty())
        return NationalAccount(visit, order, 3);
    const Account* account = FindBy(visit.config.accounts, iban, &Account::iban);
    Require(account, Code::Invalid, "{} names the unknown IBAN {}", order.Type(), iban);
    // The BIC may be missing, but a wrong one is refused.
    Require(order.Get(2, 2).empty() || order.Get(2, 2) == visit.config.bic, Code::Invalid, "{} names the BIC {}",
            order.Type(), order.Get(2, 2));
    // Both lookups search the same list, so equal addresses mean the same account. The national
    // lookup runs only if there is a number to look up.
    Require(!national || &NationalAccount(visit, order, 3) == account, Code::Invalid,
            "IBAN and account number in {} differ", order.Type());
    return *account;
}

// For a payment the account decides, so this also refuses one from an unknown account. Other
// orders need one signature.
int SignaturesNeeded(const Visit& visit, const Segment& order)
{
    return IsPayment(order.Type()) ? InternationalAccount(visit, order).signatures : 1;
}

// Answers with the first script for this type of order and returns whether there was one. A script
// serves once: with two for the same type, the first order gets the first and the next order the
// second.
bool AnswerAsScripted(Visit& visit, const Job& job)
{
    auto& scripts = visit.bank.scriptedOrders;
    const auto script = std::ranges::find(scripts, job.order.Type(), &ScriptedOrder::type);
    if (script == scripts.end())
        return false;
    for (const Return& value : script->returns)
        visit.Acknowledge(job.carrier, value);
    for (Segment& segment : script->segments) {
        // The number 0 is provisional, as SignedAnswers numbers the answers later. The reference
        // set here is kept.
        segment.Renumber(0, job.carrier.Number());
        visit.answers.push_back(segment);
    }
    // Comes last because the loops above still read from the script.
    scripts.erase(script);
    return true;
}

void CarryOut(Visit& visit, const Job& job)
{
    using Step = void (*)(Visit&, const Job&);
    // The lambdas adapt functions that take the order alone; as they capture nothing, they convert
    // to plain function pointers.
    static const std::map<std::string, Step> steps = {
        {"HKSAL", SendBalances},
        {"HKKAZ", SendStatements},
        {"HKSPA", SendSepaAccounts},
        {"HKTAB", SendTanMedia},
        {"HKPAE", ChangePin},
        {"DKPAE", ChangePin},
        {"HKSAK", [](Visit& v, const Job& j) { TakeUserKey(v, j.order); }},
        {"HKSSP", [](Visit& v, const Job& j) { LockUserKeys(v, j.order); }},
    };

    // Scripts come first, so they can replace the handling of any order, payments included. An
    // order with neither a script nor a step is acknowledged without further effect.
    if (AnswerAsScripted(visit, job))
        return;
    if (IsPayment(job.order.Type()))
        TakePayment(visit, job);
    else if (const auto step = steps.find(job.order.Type()); step != steps.end())
        step->second(visit, job);
    else
        visit.Acknowledge(job.carrier, Code::Done);
}

} // namespace testbank
