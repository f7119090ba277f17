// The inside of the bank: what it remembers, the message it is working on, and the steps that work on it.
#pragma once

#include "bank/Bank.h"
#include "bank/Crypto.h"

#include <fmt/format.h>

#include <algorithm>
#include <list>
#include <map>
#include <set>

namespace testbank {

inline constexpr std::string_view kCountry = "280";
inline constexpr int kFirstWarning = 3000;
inline constexpr int kFirstError = 9000;

enum class Code
{
    Received = 10,
    Done = 20,
    TanNeeded = 30,
    DialogEnded = 100,
    NoEntries = 3010,
    ParametersFollow = 3050,
    Warnings = 3060,
    IniLetterNeeded = 3310,
    IniLetterNotNeeded = 3320,
    KeysKnown = 3330,
    AllowedFunctions = 3920,
    NotPossible = 9010,
    Errors = 9050,
    Malformed = 9110,
    Unexpected = 9120,
    InvalidSyntax = 9130,
    Invalid = 9210,
    KeyUnknown = 9310,
    KeysLocked = 9330,
    BadSignature = 9340,
    TooFewSignatures = 9370,
    NotAllowed = 9380,
    Duplicate = 9390,
    Aborted = 9800,
    BadTan = 9941,
    BadPin = 9942,
};

Return Standard(Code code, std::vector<std::string> parameters = {});

// Thrown for what the client did wrong. It fails the order that is being worked on, or else the whole dialog.
struct Mistake
{
    Code code;
    std::string description;
};

template <class... Arguments>
void Require(bool condition, Code code, fmt::format_string<Arguments...> description, Arguments&&... arguments)
{
    if (!condition)
        throw Mistake{code, fmt::format(description, std::forward<Arguments>(arguments)...)};
}

template <class Range, class Value>
bool Contains(const Range& range, const Value& value)
{
    return std::find(std::begin(range), std::end(range), value) != std::end(range);
}

// Null if no item has this value in that member.
template <class Range, class Value, class Member>
auto* FindBy(Range& range, const Value& value, Member member)
{
    const auto found = std::ranges::find(range, value, member);
    return found == std::end(range) ? nullptr : &*found;
}

enum class DialogKind
{
    Anonymous,
    Standard,
    Synchronisation,
    KeySubmission,
    KeysLocked
};

struct Dialog
{
    DialogKind kind = DialogKind::Anonymous;
    int hbciVersion = 0;
    int lastMessage = 1;
    std::string user;
    std::string systemId;
    std::optional<PublicKey> firstSignatureKey; // the user's keys when the dialog began
    std::optional<PublicKey> firstCipherKey;
    std::string announcedOrder; // the reference of TAN process 1, whose order is the next to come
};

// An order that waits for TANs. In process 1 the bank knows only its hash.
struct PendingOrder
{
    std::optional<Segment> order;
    std::string type;
    std::string iban;
    std::string hash;
    std::vector<std::string> challenged;
    std::vector<std::string> confirmed;
};

struct ScriptedOrder
{
    std::string type;
    std::vector<Return> returns;
    std::vector<Segment> segments;
};

struct BankState
{
    BankConfig config;
    std::map<std::string, Dialog> dialogs;
    std::map<std::string, PendingOrder> pendingOrders;
    std::map<std::string, std::set<long long>> signatureIds;
    std::map<std::string, int> lastMessages;
    std::map<std::pair<char, int>, RsaKey> keys;
    int nextId = 1;

    std::list<Override> overrides;
    std::list<ScriptedOrder> scriptedOrders;
    std::vector<Exchange> transcript;
    std::vector<Payment> payments;
    std::vector<std::string> mistakes;

    std::string NewId(std::string_view prefix) { return fmt::format("{}{:06}", prefix, nextId++); }
    User& UserNamed(const std::string& id);
    int KeyVersion(char type) const { return type == 'S' ? 1 : config.cipherKeyVersion; }
    const RsaKey& Key(char type);
};

enum class Procedure
{
    None,
    PinTan,
    Rdh
};

// One message on its way through the bank.
struct Visit : Exchange
{
    explicit Visit(BankState& state) : bank(state), config(state.config) {}

    BankState& bank;
    BankConfig& config;
    Dialog dialog;
    bool endsDialog = false;

    std::vector<Segment> trailers; // one for each signer
    Procedure encryption = Procedure::None;
    const RdhProfile* rdh = nullptr; // set if the message or its answer is protected by RDH

    std::vector<Return> messageReturns;
    std::map<int, std::vector<Return>> orderReturns;

    // Segments differ between the HBCI versions, and those of 3.0 often have one more group in front.
    template <class Value>
    Value ByVersion(Value hbci22, Value hbci30) const
    {
        return hbciVersion >= kHbci30 ? hbci30 : hbci22;
    }
    int Shifted(int group) const { return group + ByVersion(0, 1); }

    std::string BankId() const { return fmt::format("{}:{}", kCountry, config.code); }
    void RequireThisBank(const Segment& segment, int group, int element = 1) const;
    User& Owner() const { return bank.UserNamed(dialog.user); }
    const Signer* OwnerSignature() const { return FindBy(signers, dialog.user, &Signer::user); }
    std::vector<std::string> SignerNames() const;

    void Acknowledge(const Segment& order, Return value) { orderReturns[order.Number()].push_back(std::move(value)); }
    void Acknowledge(const Segment& order, Code code) { Acknowledge(order, Standard(code)); }
    void Send(const Segment& order, std::string_view type, int version, std::string_view body)
    {
        answers.emplace_back(type, version, body, order.Number());
    }
    void Note(const Mistake& mistake);
};

// Envelope.cpp
void OpenMessage(Visit& visit);
std::string SealAnswer(Visit& visit, bool forgeSignature);

// Signatures.cpp
void CheckSignatures(Visit& visit);
const RdhProfile* OfferedRdhProfile(const Visit& visit, int version);

// Dialogs.cpp
void Serve(Visit& visit);

// Parameters.cpp
bool IsOffered(const Visit& visit, const Segment& order);
std::vector<int> AllowedFunctions(const BankConfig& config, const User& user);
std::string AccountId(const Visit& visit, const Account& account);
void SendBankParameters(Visit& visit, const Segment& order);
void SendUserParameters(Visit& visit, const Segment& order);

// Orders.cpp. The answers refer to the carrier, which is the order itself or the HKTAN that brought its last TAN.
struct Job
{
    const Segment& order;
    const Segment& carrier;
    std::vector<std::string> signers;
};

const Account& InternationalAccount(const Visit& visit, const Segment& order);
int SignaturesNeeded(const Visit& visit, const Segment& order);
bool AnswerAsScripted(Visit& visit, const Job& job);
void CarryOut(Visit& visit, const Job& job);

// Payments.cpp
bool IsPayment(std::string_view type);
void TakePayment(Visit& visit, const Job& job);

// Tans.cpp
void ServeWithTan(Visit& visit, const Segment& order);
void ServeTanSegment(Visit& visit, const Segment& hktan);

// Keys.cpp
PublicKey SubmittedKey(const Visit& visit, const Segment& hksak);
void SendBankKey(Visit& visit, const Segment& hkisa);
void TakeUserKey(Visit& visit, const Segment& hksak);
void LockUserKeys(Visit& visit, const Segment& hkssp);

} // namespace testbank
