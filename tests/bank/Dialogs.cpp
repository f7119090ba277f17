// Begins, continues and ends dialogs, and hands each order to the step that serves it.
#include "bank/Visit.h"

namespace testbank {
namespace {

constexpr std::string_view kAnonymousCustomer = "9999999999";

// The values are the modes that HKSYN carries in element 2, so the order must match the keys "0"
// to "2" in SynchroniseUser.
enum class Synchronise
{
    SystemId,
    MessageNumber,
    SignatureId
};

// The first match wins: the anonymous customer id outranks HKSAK, and HKSAK outranks HKSYN.
DialogKind KindOfDialog(const Visit& visit)
{
    if (visit.orders.front().Get(3) == kAnonymousCustomer)
        return DialogKind::Anonymous;
    if (FindSegment(visit.orders, "HKSAK"))
        return DialogKind::KeySubmission;
    return FindSegment(visit.orders, "HKSYN") ? DialogKind::Synchronisation : DialogKind::Standard;
}

void CheckSystemId(const Visit& visit, const Segment& hkidn)
{
    const Segment* hksyn = FindSegment(visit.orders, "HKSYN");
    const bool asksForOne = hksyn && Synchronise{hksyn->GetNumber(2)} == Synchronise::SystemId;
    // A client has a system id to show only if it claims one with status 1, is not just asking for
    // one and is not submitting keys. In all other cases the id must be "0".
    const bool hasOne = hkidn.Get(5) == "1" && !asksForOne && visit.dialog.kind != DialogKind::KeySubmission;
    // This must stay ahead of the call to Owner() below, since an anonymous dialog has no user; it
    // refuses status 1 there.
    Require(hkidn.Get(5) == "0" || (hkidn.Get(5) == "1" && visit.dialog.kind != DialogKind::Anonymous), Code::Invalid,
            "HKIDN has the system status \"{}\"", hkidn.Get(5));
    const std::string expected = hasOne ? visit.Owner().systemId : "0";
    Require(hkidn.Get(4) == expected, Code::Invalid, "HKIDN has the system id \"{}\", not {}", hkidn.Get(4), expected);
}

void IdentifyUser(Visit& visit, const Segment& hkidn)
{
    Require(visit.signers.size() == 1, Code::BadSignature, "the initialisation has {} signatures",
            visit.signers.size());
    // The user comes from the signature; HKIDN only has to name the customer that belongs to it.
    visit.dialog.user = visit.signers.front().user;
    const User& user = visit.Owner();
    Require(hkidn.Get(3) == user.CustomerId(), Code::Invalid, "HKIDN names the customer \"{}\"", hkidn.Get(3));
    // Notes which keys the dialog began with. A key submission records none.
    if (visit.dialog.kind != DialogKind::KeySubmission) {
        visit.dialog.firstSignatureKey = user.signatureKey;
        visit.dialog.firstCipherKey = user.cipherKey;
    }
}

void Identify(Visit& visit)
{
    const Segment& hkidn = visit.orders.front();
    Require(hkidn.Type() == "HKIDN" && hkidn.Version() == 2, Code::Unexpected,
            "the dialog does not begin with HKIDN:2");
    visit.RequireThisBank(hkidn, 2);
    Dialog& dialog = visit.dialog;
    // The kind comes first, because IdentifyUser and CheckSystemId both decide by it.
    dialog.kind = KindOfDialog(visit);
    dialog.hbciVersion = visit.hbciVersion;
    dialog.systemId = hkidn.Get(4);
    if (dialog.kind != DialogKind::Anonymous)
        IdentifyUser(visit, hkidn);
    CheckSystemId(visit, hkidn);
}

void SendAllowedFunctions(Visit& visit, const Segment& hkvvb)
{
    std::vector<std::string> functions;
    for (const int function : AllowedFunctions(visit.config, visit.Owner()))
        functions.push_back(std::to_string(function));
    visit.Acknowledge(hkvvb, Standard(Code::AllowedFunctions, functions));
}

void Prepare(Visit& visit, const Segment& hkvvb)
{
    constexpr std::size_t kLongestProduct = 25;
    constexpr std::size_t kLongestProductVersion = 5;
    const auto fits = [&](int group, std::size_t longest) {
        return !hkvvb.Get(group).empty() && Latin1(hkvvb.Get(group)).size() <= longest;
    };
    // Elements 2 to 4 must be numbers before GetNumber reads two of them below.
    Require(ParseNumber(hkvvb.Get(2)) && ParseNumber(hkvvb.Get(3)) && ParseNumber(hkvvb.Get(4)) &&
                fits(5, kLongestProduct) && fits(6, kLongestProductVersion),
            Code::Invalid, "malformed {}", hkvvb.Text());

    // A version that the HBCI version does not define prepares nothing: HBCI 2.2 has only HKVVB:2, FinTS 3.0 only 3.
    const bool isPreparation = hkvvb.Version() == visit.ByVersion(2, 3);
    const DialogKind kind = visit.dialog.kind;
    // Any difference counts, not just an older version: a client with version 0 or with one that
    // is too high gets the parameters again.
    const bool sendsBpd = isPreparation && hkvvb.GetNumber(2) != visit.config.bpdVersion;
    // Anonymous dialogs and key submissions never get user parameters, and a synchronisation gets
    // them only if the configuration says so.
    const bool sendsUpd =
        isPreparation && hkvvb.GetNumber(3) != visit.config.updVersion &&
        (kind == DialogKind::Standard || (kind == DialogKind::Synchronisation && visit.config.updInSynchronisation));
    visit.Acknowledge(hkvvb, Code::Done);
    if (sendsBpd || sendsUpd)
        visit.Acknowledge(hkvvb, Code::ParametersFollow);
    if (visit.encryption == Procedure::PinTan)
        SendAllowedFunctions(visit, hkvvb);
    if (sendsBpd)
        SendBankParameters(visit, hkvvb);
    if (sendsUpd)
        SendUserParameters(visit, hkvvb);
}

void SynchroniseUser(Visit& visit, const Segment& hksyn)
{
    const User& user = visit.Owner();
    auto& usedIds = visit.bank.signatureIds[user.id];
    // The plus signs move the value to its own element: message 5 is sent as "+5", and 17 as the
    // highest signature id as "++17". A user without signature ids gets 0.
    const std::map<std::string, std::string> answers = {
        {"0", Escaped(user.systemId)},
        {"1", fmt::format("+{}", visit.bank.lastMessages[user.id])},
        {"2", fmt::format("++{}", usedIds.empty() ? 0 : *usedIds.rbegin())},
    };
    // Checking the mode here lets answers.at() and the conversion to Synchronise below rely on it.
    Require(hksyn.Version() == visit.ByVersion(2, 3) && answers.contains(hksyn.Get(2)), Code::Invalid, "malformed {}",
            hksyn.Text());
    visit.Acknowledge(hksyn, Code::Done);
    visit.Send(hksyn, "HISYN", visit.ByVersion(3, 4), answers.at(hksyn.Get(2)));
    // A client that has fetched its system id starts counting signatures afresh, so the ids used
    // before are forgotten.
    if (Synchronise{hksyn.GetNumber(2)} == Synchronise::SystemId)
        usedIds.clear();
}

void Begin(Visit& visit)
{
    using Step = void (*)(Visit&, const Segment&);
    // The only segments that may follow HKIDN in an initialisation.
    static const std::map<std::string, Step> steps = {
        {"HKVVB", Prepare}, {"HKSYN", SynchroniseUser}, {"HKISA", SendBankKey}, {"HKSAK", TakeUserKey}};

    Require(visit.messageNumber == 1, Code::Unexpected, "a dialog begins with the message number {}",
            visit.messageNumber);
    visit.dialogId = visit.bank.NewId("DIALOG");
    Identify(visit);
    // Here as in Resume, the signatures are checked once visit.dialog is filled in, and before any
    // order is served.
    CheckSignatures(visit);
    Require(FindSegment(visit.orders, "HKVVB") || visit.dialog.kind == DialogKind::KeySubmission, Code::Malformed,
            "HKVVB is missing");
    // Starts at the second segment, as Identify has dealt with HKIDN.
    for (auto order = visit.orders.begin() + 1; order != visit.orders.end(); ++order) {
        Require(steps.contains(order->Type()), Code::Unexpected, "{} in a dialog initialisation", order->Type());
        // A scripted answer replaces the normal step, but only for a segment type that belongs
        // here.
        if (!AnswerAsScripted(visit, {*order, *order, {}}))
            steps.at(order->Type())(visit, *order);
    }
    for (const Notice& notice : visit.config.notices)
        visit.answers.emplace_back("HIKIM", 2, Escaped(notice.subject) + '+' + Escaped(notice.text));
}

void Resume(Visit& visit)
{
    const auto found = visit.bank.dialogs.find(visit.dialogId);
    Require(found != visit.bank.dialogs.end(), Code::Unexpected, "no such dialog is open");
    // This is a copy: counting up the message number below does not touch the entry in
    // visit.bank.dialogs.
    visit.dialog = found->second;
    const int due = ++visit.dialog.lastMessage;
    // If message 3 was the last, only 4 is accepted; a repeated or skipped number is refused.
    Require(visit.messageNumber == due, Code::Unexpected, "message {} was due", due);
    Require(visit.hbciVersion == visit.dialog.hbciVersion, Code::Invalid, "the HBCI version changed");
    CheckSignatures(visit);
    // SynchroniseUser reports this number for mode 1. It is recorded after the checks, so a
    // refused message does not count.
    if (visit.dialog.kind == DialogKind::Standard)
        visit.bank.lastMessages[visit.dialog.user] = visit.messageNumber;
}

void End(Visit& visit, const Segment& hkend)
{
    // HKEND must be the only order and must repeat the id of the dialog that it ends.
    Require(visit.orders.size() == 1 && hkend.Get(2) == visit.dialogId, Code::Invalid,
            "HKEND is not alone, or names the dialog \"{}\"", hkend.Get(2));
    visit.messageReturns = {Standard(Code::Received), Standard(Code::DialogEnded)};
    visit.endsDialog = true;
}

bool NeedsTan(const Visit& visit, const Segment& order)
{
    return visit.encryption == Procedure::PinTan && Contains(visit.config.tanRequired, order.Type());
}

void ServeOrder(Visit& visit, const Segment& order)
{
    // A scripted order needs no offer in the configuration and is also taken in an anonymous
    // dialog.
    const bool scripted = FindBy(visit.bank.scriptedOrders, order.Type(), &ScriptedOrder::type);
    // A user who has lost the keys locks them anonymously.
    const bool allowed = visit.dialog.kind == DialogKind::Standard ||
                         (visit.dialog.kind == DialogKind::Anonymous && (scripted || order.Type() == "HKSSP"));
    Require(allowed, Code::NotAllowed, "{} in a dialog that takes no orders", order.Type());
    Require(scripted || IsOffered(visit, order), Code::NotPossible, "{} version {} is not offered", order.Type(),
            order.Version());
    // HKTAN is tested first, so it goes to its own step even if the configuration lists it as
    // needing a TAN.
    if (order.Type() == "HKTAN")
        ServeTanSegment(visit, order);
    else if (NeedsTan(visit, order))
        ServeWithTan(visit, order);
    else
        CarryOut(visit, {order, order, visit.SignerNames()});
}

void ServeOrders(Visit& visit)
{
    for (const Segment& order : visit.orders) {
        try {
            ServeOrder(visit, order);
        } catch (const Mistake& mistake) {
            // A mistake spoils only its own order; the remaining ones are still served. In Begin,
            // by contrast, it ends the whole initialisation.
            visit.Note(mistake);
            visit.Acknowledge(order, mistake.code);
        }
    }
}

// A TAN that nothing asked for was left over from an earlier order.
void RefuseStrayTan(const Visit& visit)
{
    // One order that needs a TAN, or one HKTAN with 2 in element 2, permits TANs from all signers
    // of the message.
    const bool asked = std::ranges::any_of(visit.orders, [&](const Segment& order) {
        return NeedsTan(visit, order) || (order.Type() == "HKTAN" && order.Get(2) == "2");
    });
    for (const Signer& signer : visit.signers)
        Require(asked || signer.tan.empty(), Code::Unexpected, "{} sent a TAN that nothing needs", signer.user);
}

} // namespace

void Serve(Visit& visit)
{
    // Comes before Begin and Resume, so a message with a stray TAN neither opens a dialog nor
    // advances one.
    RefuseStrayTan(visit);
    // A client sends the id "0" as long as the bank has not given it one.
    if (visit.dialogId == "0")
        return Begin(visit);
    Resume(visit);
    // Resume has already checked the number and the signatures, so ending a dialog takes a valid
    // message too.
    if (const Segment* hkend = FindSegment(visit.orders, "HKEND"))
        End(visit, *hkend);
    else
        ServeOrders(visit);
}

} // namespace testbank
