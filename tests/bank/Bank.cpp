#include "bank/Bank.h"

#include "bank/Visit.h"

#include <utility>

namespace testbank {
namespace {

constexpr int kReturnsVersion = 2;

void Abort(Visit& visit, const Mistake& mistake)
{
    visit.Note(mistake);
    visit.endsDialog = true;
    visit.answers.clear();
    visit.orderReturns.clear();
    visit.messageReturns = {Standard(Code::Aborted), Standard(mistake.code)};
    // The client may be unable to read a protected answer, or may not be who it claims to be.
    visit.encryption = Procedure::None;
    visit.rdh = nullptr;
}

void Work(Visit& visit)
{
    try {
        OpenMessage(visit);
        Serve(visit);
    } catch (const Mistake& mistake) {
        Abort(visit, mistake);
    } catch (const SyntaxError& error) {
        Abort(visit, {Code::Malformed, error.what()});
    }
}

Override TakeOverride(Visit& visit)
{
    auto& overrides = visit.bank.overrides;
    const auto found = std::ranges::find_if(
        overrides, [&](const Override& change) { return change.on.empty() || FindSegment(visit.orders, change.on); });
    if (found == overrides.end())
        return {};
    Override change = std::move(*found);
    overrides.erase(found);
    return change;
}

Code Summary(const Visit& visit)
{
    int highest = 0;
    for (const auto& [order, returns] : visit.orderReturns)
        for (const Return& value : returns)
            highest = std::max(highest, value.code);
    return highest >= kFirstError ? Code::Errors : highest >= kFirstWarning ? Code::Warnings : Code::Received;
}

void SettleReturns(Visit& visit, const Override& change)
{
    const Segment* order = FindSegment(visit.orders, change.on);
    if (!visit.orders.empty())
        for (const Return& value : change.orderReturns)
            visit.Acknowledge(order ? *order : visit.orders.front(), value);
    if (!change.messageReturns.empty())
        visit.messageReturns = change.messageReturns;
    if (visit.messageReturns.empty())
        visit.messageReturns = {Standard(Summary(visit))};
    if (FindBy(visit.messageReturns, static_cast<int>(Code::Aborted), &Return::code))
        visit.endsDialog = true;
}

Segment ReturnsSegment(std::string_view type, const std::vector<Return>& returns, int reference)
{
    std::vector<std::string> groups;
    for (const Return& value : returns) {
        groups.push_back(fmt::format("{:04}::{}", value.code, Escaped(value.text)));
        for (const std::string& parameter : value.parameters)
            groups.back() += ':' + Escaped(parameter);
    }
    return {type, kReturnsVersion, fmt::format("{}", fmt::join(groups, "+")), reference};
}

void ArrangeAnswers(Visit& visit, const Override& change)
{
    std::vector<Segment> segments{ReturnsSegment("HIRMG", visit.messageReturns, 0)};
    for (const auto& [order, returns] : visit.orderReturns)
        segments.push_back(ReturnsSegment("HIRMS", returns, order));
    std::ranges::move(visit.answers, std::back_inserter(segments));
    std::ranges::move(ParseSegments(change.segments), std::back_inserter(segments));
    if (change.editSegments)
        change.editSegments(segments);
    visit.answers = std::move(segments);
}

std::string Outcome(const Exchange& exchange)
{
    std::set<Code> codes;
    for (const Segment& segment : exchange.answers)
        if (segment.Type() == "HIRMG" || segment.Type() == "HIRMS")
            for (int group = 2; group <= segment.GroupCount(); ++group)
                codes.insert(Code{segment.GetNumber(group)});
    const bool challenge = codes.contains(Code::TanNeeded);
    std::erase_if(codes, [](Code code) { return code < Code{kFirstError}; });
    // These two only say that there was an error; a code beside them says which.
    for (const Code summary : {Code::Errors, Code::Aborted})
        if (codes.size() > 1)
            codes.erase(summary);
    if (codes.empty())
        return challenge ? "challenge" : "ok";
    return std::to_string(static_cast<int>(*codes.rbegin()));
}

std::string ConversationLine(const Exchange& exchange)
{
    std::vector<std::string> signers;
    for (const Signer& signer : exchange.signers)
        signers.push_back(signer.user + (signer.tan.empty() ? "" : "(TAN)"));
    if (signers.empty())
        signers.emplace_back("-");
    std::string orders;
    for (const Segment& order : exchange.orders)
        orders += ' ' + order.Type() + (order.Type() == "HKTAN" ? '/' + order.Get(2) : "");
    return fmt::format("{}:{} -> {}", fmt::join(signers, "+"), orders, Outcome(exchange));
}

} // namespace

Bank::Bank(BankConfig config) : m_state(std::make_unique<BankState>())
{
    m_state->config = std::move(config);
}

Bank::~Bank() = default;

std::string Bank::Answer(std::string_view request)
{
    const std::scoped_lock lock(m_mutex);
    Visit visit(*m_state);
    visit.requestBytes = request;
    Work(visit);

    const Override change = TakeOverride(visit);
    SettleReturns(visit, change);
    ArrangeAnswers(visit, change);
    visit.answerBytes = change.bytes.value_or(SealAnswer(visit, change.forgeSignature));
    if (change.editBytes)
        change.editBytes(visit.answerBytes);

    if (visit.endsDialog)
        m_state->dialogs.erase(visit.dialogId);
    else
        m_state->dialogs[visit.dialogId] = visit.dialog;
    return m_state->transcript.emplace_back(static_cast<Exchange&&>(visit)).answerBytes;
}

BankConfig Bank::Config() const
{
    const std::scoped_lock lock(m_mutex);
    return m_state->config;
}

void Bank::Configure(const std::function<void(BankConfig&)>& change)
{
    const std::scoped_lock lock(m_mutex);
    change(m_state->config);
}

std::string Bank::Modulus(char keyType)
{
    const std::scoped_lock lock(m_mutex);
    return m_state->Key(keyType).modulus;
}

std::string Bank::KeyHash()
{
    constexpr std::size_t kLeastSize = 128;
    const std::string modulus = Modulus('S');
    const auto padded = [&](std::string_view number) {
        return std::string(std::max(kLeastSize, modulus.size()) - number.size(), '\0').append(number);
    };
    return ToHex(Digest(Hash::Ripemd160, padded(kPublicExponent) + padded(modulus)));
}

void Bank::OverrideAnswer(Override change)
{
    ParseSegments(change.segments); // A slip in the test should throw in the test, not on a server's thread.
    const std::scoped_lock lock(m_mutex);
    m_state->overrides.push_back(std::move(change));
}

void Bank::AnswerOrder(std::string type, std::vector<Return> returns, std::string_view segments)
{
    const std::scoped_lock lock(m_mutex);
    m_state->scriptedOrders.push_back({std::move(type), std::move(returns), ParseSegments(segments)});
}

std::vector<std::string> Bank::Conversation() const
{
    const std::scoped_lock lock(m_mutex);
    std::vector<std::string> lines;
    std::ranges::transform(m_state->transcript, std::back_inserter(lines), ConversationLine);
    return lines;
}

std::vector<Exchange> Bank::Transcript() const
{
    const std::scoped_lock lock(m_mutex);
    return m_state->transcript;
}

void Bank::ClearTranscript()
{
    const std::scoped_lock lock(m_mutex);
    m_state->transcript.clear();
}

std::vector<Payment> Bank::Payments() const
{
    const std::scoped_lock lock(m_mutex);
    return m_state->payments;
}

std::size_t Bank::OpenDialogs() const
{
    const std::scoped_lock lock(m_mutex);
    return m_state->dialogs.size();
}

std::vector<std::string> Bank::TakeMistakes()
{
    const std::scoped_lock lock(m_mutex);
    return std::exchange(m_state->mistakes, {});
}

} // namespace testbank
