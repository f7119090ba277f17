// The TAN procedures: one step, process 1 (hash first, then order and TAN) and process 2 (order first, then TAN).
#include "bank/Visit.h"

namespace testbank {
namespace {

// The groups of HKTAN by version; 0 where a version has none.
struct TanLayout
{
    // Group 1 is the segment head and group 2 the step, so the positions here start at 3.
    int orderType, account, hash, reference, tanList, moreFollow, cancel, challengeClass, medium;
};

// Indexed by version - 1, so a configured TAN method needs a version from 1 to 5. The reference,
// for example, is group 4 in versions 1 to 4 and group 7 in version 5.
constexpr TanLayout kTanLayouts[] = {
    {0, 0, 3, 4, 5, 6, 0, 0, 0},   // 1
    {0, 0, 3, 4, 5, 6, 7, 8, 0},   // 2
    {0, 0, 3, 4, 5, 6, 7, 8, 10},  // 3
    {0, 0, 3, 4, 5, 6, 7, 9, 11},  // 4
    {3, 4, 5, 6, 7, 8, 9, 11, 13}, // 5
};

// An HKTAN with the method under which it was sent.
struct TanStep
{
    // All three are references: a TanStep must not outlive the message's orders or the configured
    // methods.
    const Segment& hktan;
    const TanMethod& method;
    const TanLayout& layout;

    // A position of 0 gives an empty string, because Segment::At treats group 0 as absent. Callers
    // can thus ask for a field that the version lacks, but must look at the layout before they
    // demand one.
    std::string Get(int TanLayout::* field) const { return hktan.Get(layout.*field); }
};

// The security function with which the dialog's user signed this message.
int SecurityFunction(const Visit& visit)
{
    // Needs a message signed by the dialog's user, as the result of OwnerSignature is dereferenced
    // directly.
    const int function = visit.OwnerSignature()->header.GetNumber(visit.Shifted(2));
    Require(Contains(AllowedFunctions(visit.config, visit.Owner()), function), Code::NotAllowed,
            "{} may not use the security function {}", visit.dialog.user, function);
    return function;
}

// Finds the configured method that agrees with the signature's security function, the version of
// the HKTAN and the process. A client whose function stands for process 2 therefore cannot start
// with step 1.
TanStep ReadStep(const Visit& visit, const Segment& hktan, int process)
{
    const int function = SecurityFunction(visit);
    for (const TanMethod& method : visit.config.tanMethods)
        if (method.function == function && method.version == hktan.Version() && method.process == process)
            return {hktan, method, kTanLayouts[method.version - 1]};
    throw Mistake{Code::Invalid, fmt::format("step {} in HKTAN version {} does not go with the security function {}",
                                             hktan.Get(2), hktan.Version(), function)};
}

// Before version 4 HITAN has no group of its own for the challenge data, so the data is put in
// front of the text, each part with a length of four digits.
std::string ChallengeText(const TanMethod& method)
{
    if (method.version >= 4 || method.challengeData.empty())
        return method.challenge;
    // The text is counted in Latin-1, as it will be sent: "Grüße" has 7 bytes in UTF-8 but is
    // announced as 0005.
    return fmt::format("CHLGUC  {:04}{}CHLGTEXT{:04}{}", method.challengeData.size(), method.challengeData,
                       Latin1(method.challenge).size(), method.challenge);
}

// Builds the HITAN group by group, so the order of the appends fixes the position of each field.
void SendChallenge(Visit& visit, const TanStep& step, const std::string& reference)
{
    const TanMethod& method = step.method;
    // Empty data has to stay an empty group; Binary would make "@0@" of it.
    const auto binary = [](const std::string& bytes) { return bytes.empty() ? bytes : Binary(bytes); };
    std::string body = fmt::format("{}+{}+{}+{}", step.hktan.Get(2), binary(step.Get(&TanLayout::hash)), reference,
                                   Escaped(ChallengeText(method)));
    if (method.version >= 4)
        body += '+' + binary(method.challengeData);
    body += "+20991231:235959";
    const std::string medium = step.Get(&TanLayout::medium);
    // The list's group is written even when empty if a medium follows, so that the medium keeps
    // its place. An empty list and the medium "M1" give "+++M1", the list "7" gives "+7++M1".
    if (!method.tanList.empty() || !medium.empty())
        body += '+' + Escaped(method.tanList);
    if (!medium.empty())
        body += "++" + Escaped(medium);
    visit.Send(step.hktan, "HITAN", method.version, body);
}

// A medium that is named must belong to the user even if none is required. Versions 1 and 2 have
// no group for it, so there the requirement lapses.
void CheckMedium(const Visit& visit, const TanStep& step, const std::string& user)
{
    const std::string medium = step.Get(&TanLayout::medium);
    const bool required = step.method.mediumRequired && step.layout.medium != 0;
    Require(medium.empty() ? !required : Contains(visit.bank.UserNamed(user).tanMedia, medium), Code::Invalid,
            "\"{}\" is not a TAN medium of {}", medium, user);
}

// Reads the first HKTAN for an order, which tells what the TAN will be for.
PendingOrder Announced(const Visit& visit, const TanStep& step)
{
    CheckMedium(visit, step, visit.dialog.user);
    const bool classRequired = step.method.classRequired && step.layout.challengeClass != 0;
    Require(!classRequired || !step.Get(&TanLayout::challengeClass).empty(), Code::Invalid,
            "HKTAN has no challenge class");
    // The dialog's user counts as challenged from the start. The order itself stays empty here;
    // HoldOrder fills it in for process 2.
    return {{},
            step.Get(&TanLayout::orderType),
            step.Get(&TanLayout::account),
            step.Get(&TanLayout::hash),
            {visit.dialog.user},
            {}};
}

// An HKTAN without a type fits any order, which covers versions 1 to 4, where the group is
// missing. The account matters for payments alone: it may be left out unless required, but one
// that is named has to match.
void CheckAnnouncement(const PendingOrder& pending, const Segment& order, bool accountRequired)
{
    Require(pending.type.empty() || pending.type == order.Type(), Code::Invalid, "HKTAN announced {}, but {} came",
            pending.type, order.Type());
    Require(!IsPayment(order.Type()) || (pending.iban.empty() && !accountRequired) || pending.iban == order.Get(2),
            Code::Invalid, "HKTAN names the account \"{}\" for an order of {}", pending.iban, order.Get(2));
}

// The result points into the map and is valid until that entry is erased.
PendingOrder& Referenced(Visit& visit, const TanStep& step)
{
    const std::string reference = step.Get(&TanLayout::reference);
    const auto found = visit.bank.pendingOrders.find(reference);
    // Process 2 stores the order and process 1 does not, so this also keeps a reference of one
    // process from being used in the other.
    Require(found != visit.bank.pendingOrders.end() && found->second.order.has_value() == (step.method.process == 2),
            Code::Invalid, "no order waits under the reference \"{}\"", reference);
    return found->second;
}

void ChallengeFurtherSigner(PendingOrder& pending, const std::string& user)
{
    // TakeTan moves a user from challenged to confirmed, so both lists have to be searched.
    Require(!Contains(pending.confirmed, user) && !Contains(pending.challenged, user), Code::Invalid,
            "{} wants to sign the order twice", user);
    pending.challenged.push_back(user);
}

void CheckTan(const Visit& visit, const Signer& signer)
{
    Require(signer.tan == visit.bank.UserNamed(signer.user).tan, Code::BadTan, "wrong TAN \"{}\" of {}", signer.tan,
            signer.user);
}

// Process 1, first step. A further signer names the reference that the first one got.
void TakeHash(Visit& visit, const TanStep& step)
{
    // Only version 5 has a group for the type, so older versions are not asked for it.
    Require(step.layout.orderType == 0 || !step.Get(&TanLayout::orderType).empty(), Code::Invalid,
            "HKTAN does not name the order's type");
    Require(!step.Get(&TanLayout::moreFollow).empty(), Code::Invalid, "HKTAN does not say whether more TANs follow");
    std::string reference = step.Get(&TanLayout::reference);
    if (reference.empty()) {
        reference = visit.bank.NewId("ORDER");
        // Announced runs its checks before anything is inserted, so a mistake there leaves no
        // waiting order behind.
        visit.bank.pendingOrders.emplace(reference, Announced(visit, step));
    } else {
        PendingOrder& pending = Referenced(visit, step);
        // Signers share one reference only if they mean the same order, and its hash is all that
        // is known of it so far.
        Require(pending.hash == step.Get(&TanLayout::hash), Code::Invalid, "the signers announce different hashes");
        CheckMedium(visit, step, visit.dialog.user);
        ChallengeFurtherSigner(pending, visit.dialog.user);
    }
    // TakeAnnouncedOrder looks the order up by this reference. A later announcement in the same
    // dialog replaces it.
    visit.dialog.announcedOrder = reference;
    visit.Acknowledge(step.hktan, Code::TanNeeded);
    SendChallenge(visit, step, reference);
}

std::string HashOf(const Visit& visit, const Segment& order)
{
    // With no hash configured, the HKTAN must have left its hash empty too, or the comparison in
    // TakeAnnouncedOrder fails.
    if (visit.config.orderHash == OrderHash::None)
        return "";
    // The text includes the segment head, so the client has to hash the order with the segment
    // number that it will have when it is sent.
    return Digest(visit.config.orderHash == OrderHash::Sha1 ? Hash::Sha1 : Hash::Ripemd160, order.Text());
}

// Process 1, second step.
void TakeAnnouncedOrder(Visit& visit, const Segment& order)
{
    // Taken out of the map before the checks, so a wrong hash or TAN uses up the announcement and
    // the client has to start again. An unknown reference gives an empty handle.
    const auto pending = visit.bank.pendingOrders.extract(visit.dialog.announcedOrder);
    Require(!pending.empty(), Code::Unexpected, "{} needs a TAN, but no HKTAN announced it", order.Type());
    Require(pending.mapped().hash == HashOf(visit, order), Code::Invalid, "{} does not have the announced hash",
            order.Type());
    // In process 1 the account may be missing whatever the method demands, but a wrong one is
    // still refused.
    CheckAnnouncement(pending.mapped(), order, false);
    for (const Signer& signer : visit.signers) {
        Require(Contains(pending.mapped().challenged, signer.user), Code::Unexpected, "{} got no challenge",
                signer.user);
        CheckTan(visit, signer);
    }
    // No HKTAN accompanies the order here, so the order is its own carrier and the answers refer
    // to it.
    CarryOut(visit, {order, order, visit.SignerNames()});
}

// Process 2, first step: the order with an HKTAN of step 4.
void HoldOrder(Visit& visit, const Segment& order, const TanStep& step)
{
    // The segment numbers show the sequence within the message: an HKTAN numbered 3 cannot go with
    // an order numbered 4.
    Require(step.hktan.Get(2) == "4" && step.hktan.Number() > order.Number(), Code::Invalid,
            "{} is not followed by an HKTAN of step 4", order.Type());
    for (const Signer& signer : visit.signers)
        Require(signer.tan.empty(), Code::Unexpected, "{} sent a TAN before the challenge", signer.user);
    PendingOrder pending = Announced(visit, step);
    // Only version 5 has a group for the account, and the method must require both the account and
    // the challenge class.
    CheckAnnouncement(pending, order,
                      step.layout.account != 0 && step.method.accountRequired && step.method.classRequired);
    // Besides keeping the order for CarryOut, this marks the entry as process 2 for Referenced.
    pending.order = order;

    const std::string reference = visit.bank.NewId("ORDER");
    // Every check lies above, so a refused order is not left waiting.
    visit.bank.pendingOrders.emplace(reference, std::move(pending));
    visit.Acknowledge(order, Code::TanNeeded);
    SendChallenge(visit, step, reference);
}

// Process 2, step 3: a further signer asks for a challenge.
void ChallengeAgain(Visit& visit, const TanStep& step)
{
    // The challenge goes to whoever signed first, who need not be the dialog's user. ReadStep has
    // already relied on a signature, so the list is not empty.
    const std::string& user = visit.signers.front().user;
    CheckMedium(visit, step, user);
    ChallengeFurtherSigner(Referenced(visit, step), user);
    visit.Acknowledge(step.hktan, Code::TanNeeded);
    // The order keeps its reference, under which the signers' TANs are gathered.
    SendChallenge(visit, step, step.Get(&TanLayout::reference));
}

// Process 2, step 2: the TAN of whoever signed first. A mistake here ends the order.
void TakeTan(Visit& visit, const TanStep& step)
{
    const std::string reference = step.Get(&TanLayout::reference);
    // The entry is moved out and erased before the checks, so a mistake further down loses the
    // order. An unknown reference throws first and erases nothing.
    PendingOrder pending = std::move(Referenced(visit, step));
    visit.bank.pendingOrders.erase(reference);

    const Signer& signer = visit.signers.front();
    // std::erase returns how many names it removed; 0 means that this user has no open challenge.
    Require(std::erase(pending.challenged, signer.user) != 0, Code::Unexpected, "{} got no challenge", signer.user);
    // One HKTAN brings one TAN, so co-signers must not send theirs along. Comparing addresses
    // singles out the first signer.
    for (const Signer& other : visit.signers)
        Require(&other == &signer || other.tan.empty(), Code::Unexpected, "{} sent a TAN unasked", other.user);
    Require(step.Get(&TanLayout::tanList) == step.method.tanList, Code::Invalid, "HKTAN names the TAN list \"{}\"",
            step.Get(&TanLayout::tanList));
    const std::string moreFollow = step.Get(&TanLayout::moreFollow);
    Require(!moreFollow.empty(), Code::Invalid, "HKTAN does not say whether more TANs follow");

    // Cancelling needs no TAN. Nothing is put back, so the order is gone. Version 1 has no such
    // group and reads as empty, hence never as "J".
    if (step.Get(&TanLayout::cancel) == "J") {
        visit.Acknowledge(step.hktan, {static_cast<int>(Code::Done), "Auftrag storniert."});
    } else {
        CheckTan(visit, signer);
        pending.confirmed.push_back(signer.user);
        // If an order needs two signatures, the first TAN makes the count 1 and the order waits
        // again under the same reference; the second makes it 2 and the order is carried out.
        if (std::ssize(pending.confirmed) < SignaturesNeeded(visit, *pending.order)) {
            visit.Acknowledge(step.hktan, {static_cast<int>(Code::Received), "Weitere Signatur erforderlich."});
            visit.bank.pendingOrders.emplace(reference, std::move(pending));
        } else {
            Require(moreFollow == "N", Code::Invalid, "HKTAN announces a TAN that the order does not need");
            // The signers are those whose TANs were confirmed over all messages, not those of this
            // message. The answers refer to the HKTAN that completed the order.
            CarryOut(visit, {*pending.order, step.hktan, pending.confirmed});
        }
    }
    // Sent after a cancellation, a partial confirmation and a completed order alike. The hash
    // between step and reference stays empty.
    visit.Send(step.hktan, "HITAN", step.method.version, "2++" + reference);
}

} // namespace

// Chooses the procedure by function and content: the one-step function checks the TANs at once, an
// HKTAN in the same message means process 2, and otherwise the order must have been announced in
// process 1.
void ServeWithTan(Visit& visit, const Segment& order)
{
    if (SecurityFunction(visit) == kOneStepFunction) {
        // Each signer needs a valid TAN before the order is carried out.
        for (const Signer& signer : visit.signers)
            CheckTan(visit, signer);
        CarryOut(visit, {order, order, visit.SignerNames()});
    } else if (const Segment* hktan = FindSegment(visit.orders, "HKTAN")) {
        HoldOrder(visit, order, ReadStep(visit, *hktan, 2));
    } else {
        TakeAnnouncedOrder(visit, order);
    }
}

void ServeTanSegment(Visit& visit, const Segment& hktan)
{
    const std::string step = hktan.Get(2);
    // Scripted answers come before all checks, so a test can replace the reply to an HKTAN. Step 4
    // is left out because it belongs to its order.
    if (step != "4" && AnswerAsScripted(visit, {hktan, hktan, {}}))
        return;
    Require(visit.encryption == Procedure::PinTan, Code::Unexpected, "HKTAN outside PIN/TAN");
    if (step == "1") {
        TakeHash(visit, ReadStep(visit, hktan, 1));
    } else if (step == "2") {
        TakeTan(visit, ReadStep(visit, hktan, 2));
    } else if (step == "3") {
        ChallengeAgain(visit, ReadStep(visit, hktan, 2));
    } else {
        // Step 4 has been answered together with its order.
        const auto needsTan = [&](const Segment& order) { return Contains(visit.config.tanRequired, order.Type()); };
        // One HKTAN can cover only one order, so two orders that need a TAN are refused. An
        // unknown step such as "5" ends up here as well.
        Require(step == "4" && std::ranges::count_if(visit.orders, needsTan) == 1, Code::Invalid,
                "an HKTAN of step \"{}\" without exactly one order that needs a TAN", step);
    }
}

} // namespace testbank
