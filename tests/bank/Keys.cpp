// The life of RDH keys: the bank hands out its own, and takes, replaces and locks those of its users.
#include "bank/Visit.h"

namespace testbank {
namespace {

// The purpose of a key as HKSAK and HIISA state it, which must go with the key type: 5 for "V", 6
// for the others.
constexpr int kSigning = 6;
constexpr int kCiphering = 5;

// The values of "function type" in the key segments.
constexpr int kReplaceKey = 112;
constexpr int kRequestKey = 124;
constexpr int kRevokeKey = 130;
constexpr int kKeyNotice = 224;
constexpr int kRevocationNotice = 231;

// Checks what HKISA, HKSAK and HKSSP have in common, and returns the group of the key name.
int KeyNameGroup(const Visit& visit, const Segment& order, int function)
{
    // The profile is an element of its own from HBCI 3.0 on and pushes the later ones back, which
    // is why the key name is found through Shifted.
    Require(order.Version() == visit.ByVersion(2, 3) && order.GetNumber(2) == 2 && order.GetNumber(3) == function &&
                (visit.hbciVersion < kHbci30 || order.Get(4) == "RDH"),
            Code::Invalid, "{} has a wrong version, function or profile", order.Type());
    const int group = visit.Shifted(4);
    visit.RequireThisBank(order, group);
    return group;
}

// Null if the bank does not offer the profile; both callers check for that.
const RdhProfile* NamedProfile(const Visit& visit, const Segment& order)
{
    return OfferedRdhProfile(visit, visit.ByVersion(0, order.GetNumber(4, 2)));
}

// For example, RDH-2 gives its signature mode even for a ciphering key, while a profile above 2
// gives its cipher mode there.
int OperationMode(const RdhProfile& profile, bool signing)
{
    // RDH-1 and RDH-2 name their signature mode for both keys.
    return signing || profile.version <= 2 ? static_cast<int>(profile.signatureMode)
                                           : static_cast<int>(profile.cipherMode);
}

// The dialog and message number tell the client which message a key notice answers.
std::string AnswerTo(const Visit& visit, int function)
{
    return fmt::format("1+{}+{}+{}", visit.dialogId, visit.messageNumber, function);
}

// A key that is already on file is never overwritten here; the client just learns that the keys
// are known. LockUserKeys empties both keys, so a user can submit new ones afterwards, and that
// lifts the lock.
void TakeFirstKey(Visit& visit, const Segment& hksak, std::optional<PublicKey>& stored)
{
    if (stored)
        return visit.Acknowledge(hksak, Code::KeysKnown);
    // Checks the key before anything about the user changes.
    stored = SubmittedKey(visit, hksak);
    visit.Owner().keysLocked = false;
    visit.Acknowledge(hksak, Code::Done);
    visit.Acknowledge(hksak, visit.config.asksForIniLetter ? Code::IniLetterNeeded : Code::IniLetterNotNeeded);
}

// The new key must differ from the old one and, under the same key number, have a higher version.
// With number 1 and version 3 on file, version 4 is taken and version 3 refused, while another
// number may come with any version. If nothing is on file, there is nothing to compare.
void ReplaceKey(Visit& visit, const Segment& hksak, std::optional<PublicKey>& stored)
{
    const PublicKey key = SubmittedKey(visit, hksak);
    Require(!stored || key.modulus != stored->modulus, Code::Invalid, "the new key is the old one");
    Require(!stored || key.number != stored->number || key.version > stored->version, Code::Invalid,
            "the version of the new key is not higher than that of the old one");
    stored = key;
    // Forgets the signature ids recorded for the user, whichever key was replaced.
    visit.bank.signatureIds.erase(visit.dialog.user);
    visit.Acknowledge(hksak, Code::Done);
}

} // namespace

// Checks the key in HKSAK and returns it without storing it; that is left to the callers. All
// types but "V" are treated as signing keys, including "D".
PublicKey SubmittedKey(const Visit& visit, const Segment& hksak)
{
    constexpr std::size_t kShortestModulus = 88;
    const int name = KeyNameGroup(visit, hksak, kReplaceKey);
    const int key = name + 1;
    const bool signing = hksak.Get(name, 4) != "V";
    Require(hksak.Get(name, 3) == visit.dialog.user, Code::Invalid, "HKSAK names the user \"{}\"", hksak.Get(name, 3));
    Require(hksak.GetNumber(key) == (signing ? kSigning : kCiphering), Code::Invalid,
            "the purpose in HKSAK does not go with the key type {}", hksak.Get(name, 4));
    if (visit.hbciVersion >= kHbci30) {
        const RdhProfile* profile = NamedProfile(visit, hksak);
        Require(profile && hksak.GetNumber(key, 2) == OperationMode(*profile, signing), Code::Invalid,
                "the operation mode {} in HKSAK is not that of an offered RDH-{}", hksak.Get(key, 2), hksak.Get(4, 2));
    }

    std::string modulus = hksak.Get(key, 4);
    // Without leading zeros the length check sees the real size, and ReplaceKey recognises the
    // same key however it was padded. A modulus of nothing but zeros becomes empty and fails the
    // length check, which therefore has to stand before back().
    modulus.erase(0, modulus.find_first_not_of('\0'));
    Require(hksak.IsBinary(key, 4) && modulus.size() >= kShortestModulus && (modulus.back() & 1) != 0 &&
                hksak.Get(key, 6).ends_with(kPublicExponent),
            Code::Invalid, "HKSAK holds no RSA key");
    return {hksak.GetNumber(name, 5), hksak.GetNumber(name, 6), modulus};
}

// Answers a request for one of the bank's public keys, with "S" for signing and "V" for ciphering.
void SendBankKey(Visit& visit, const Segment& hkisa)
{
    const int name = KeyNameGroup(visit, hkisa, kRequestKey);
    const std::string letter = hkisa.Get(name, 4);
    Require(letter == "S" || letter == "V", Code::Invalid, "HKISA asks for a key of type \"{}\"", letter);
    const char type = letter.front();
    // A profile already settled for this message takes precedence over the one named in the order.
    const RdhProfile* profile = visit.rdh ? visit.rdh : NamedProfile(visit, hkisa);
    // Asking for a profile that the bank lacks is how a client finds out.
    if (!profile)
        return visit.Acknowledge(hkisa, Code::NotPossible);

    visit.Acknowledge(hkisa, Code::Done);
    const int version = visit.bank.KeyVersion(type);
    // A client that names the current version has the key already and gets just the
    // acknowledgement. So does one that asks for the signature key of a bank that does not sign.
    if (hkisa.GetNumber(name, 6) == version || (type == 'S' && !visit.config.signsAnswers))
        return;
    // SignedAnswers signs by this profile, so the answer that delivers a key can be signed
    // although the request named no profile in an envelope.
    visit.rdh = profile;
    visit.Send(hkisa, "HIISA", hkisa.Version(),
               fmt::format("{}+{}:{}:{}:{}:{}+{}:{}:10:{}:12:{}:13", AnswerTo(visit, kKeyNotice), visit.BankId(),
                           visit.config.code, type, profile->version, version, type == 'S' ? kSigning : kCiphering,
                           OperationMode(*profile, type == 'S'), Binary(visit.bank.Key(type).modulus),
                           Binary(kPublicExponent)));
}

void TakeUserKey(Visit& visit, const Segment& hksak)
{
    const std::string type = hksak.Get(visit.Shifted(4), 4);
    Require(type == "S" || type == "V" || type == "D", Code::Invalid, "HKSAK holds a key of type \"{}\"", type);
    // Nothing is ever signed with the key for digital signatures, so it is checked and dropped.
    std::optional<PublicKey> dropped;
    // All three branches are objects of the same type, so this refers to the user's own key and an
    // assignment through it reaches the user. For "D" it refers to the local that is dropped on
    // return.
    auto& stored = type == "S" ? visit.Owner().signatureKey : type == "V" ? visit.Owner().cipherKey : dropped;
    if (visit.dialog.kind == DialogKind::KeySubmission)
        TakeFirstKey(visit, hksak, stored);
    else
        ReplaceKey(visit, hksak, stored);
}

// Both keys go, although HKSSP names just the signature key.
void LockUserKeys(Visit& visit, const Segment& hkssp)
{
    const int name = KeyNameGroup(visit, hkssp, kRevokeKey);
    User& user = visit.bank.UserNamed(hkssp.Get(name, 3));
    Require(user.signatureKey.has_value(), Code::KeyUnknown, "{} has no keys to lock", user.id);
    // A copy, since the key is reset below while HISSP still has to name its number and version.
    const PublicKey key = *user.signatureKey;
    // An anonymous dialog has no user of its own to compare with, so there the order alone says
    // whose keys to lock. In other dialogs the user can lock just their own keys and must name the
    // current signature key.
    if (visit.dialog.kind != DialogKind::Anonymous) {
        Require(user.id == visit.dialog.user && hkssp.GetNumber(name, 5) == key.number &&
                    hkssp.GetNumber(name, 6) == key.version,
                Code::Invalid, "HKSSP does not name the signature key of {}", visit.dialog.user);
        // Tells Encrypted to send the answer in the clear, as the user's ciphering key is about to
        // go.
        visit.dialog.kind = DialogKind::KeysLocked;
    }
    user.signatureKey.reset();
    user.cipherKey.reset();
    user.keysLocked = true;
    visit.Acknowledge(hkssp, Code::Done);
    visit.Send(hkssp, "HISSP", hkssp.Version(),
               fmt::format("{}+{}:{}:S:{}:{}+{}+6:20240305:120000", AnswerTo(visit, kRevocationNotice), visit.BankId(),
                           Escaped(user.id), key.number, key.version, Escaped(hkssp.Get(name + 1))));
}

} // namespace testbank
