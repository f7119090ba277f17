// Checks who signed a message: by PIN, or by RSA signature and signature id.
#include "bank/Visit.h"

namespace testbank {
namespace {

// CheckSignature takes a security function of 900 or more as PIN/TAN. The 1 and 2 that
// SignatureProfile accepts for RSA lie below it.
constexpr int kFirstPinTanFunction = 900;

// Covers the PIN alone; the TAN is compared later, in CheckTan. A missing or malformed profile
// version reads as 0 and so fails from HBCI 3.0 on.
void CheckPin(const Visit& visit, const User& user, const Segment& header, const Segment& trailer)
{
    Require(visit.hbciVersion < kHbci30 || header.GetNumber(2, 2) == 1 || header.GetNumber(2, 2) == 2, Code::Invalid,
            "the PIN profile has the version \"{}\"", header.Get(2, 2));
    Require(trailer.Get(4) == user.pin, Code::BadPin, "wrong PIN of {}", user.id);
}

// HBCI 2.2 has no profile; there the signature mode tells RDH-1 from RDH-2.
const RdhProfile& SignatureProfile(const Visit& visit, const Segment& header)
{
    const SignatureMode mode{header.GetNumber(visit.Shifted(10), 3)};
    // From HBCI 3.0 on the version stands in the profile group of the header. In 2.2 any mode but
    // Iso9796_2 selects RDH-1, so the comparison of modes below is what turns down an unknown one.
    const int version = visit.ByVersion(mode == SignatureMode::Iso9796_2 ? 2 : 1, header.GetNumber(2, 2));
    const RdhProfile* profile = OfferedRdhProfile(visit, version);
    Require(profile, Code::BadSignature, "RDH-{} is not offered", version);
    // The security function has to fit as well: 1 for RDH-1, 2 for every other version.
    Require(mode == profile->signatureMode && header.GetNumber(visit.Shifted(9), 2) == profile->hashCode &&
                header.GetNumber(visit.Shifted(2)) == (version == 1 ? 1 : 2),
            Code::Invalid, "the algorithms in HNSHK are not those of RDH-{}", version);
    return *profile;
}

// The keys that may have signed: a first submission is signed with the key it brings, and after a key change the
// old key stays good until the dialog ends.
std::vector<PublicKey> SignatureKeys(const Visit& visit, const User& user)
{
    std::vector<PublicKey> keys;
    // The lock is not looked at during a key submission, so a user with locked keys can still
    // bring new ones.
    if (visit.dialog.kind == DialogKind::KeySubmission) {
        for (const Segment& order : visit.orders)
            if (order.Type() == "HKSAK" && order.Get(visit.Shifted(4), 4) == "S")
                keys.push_back(SubmittedKey(visit, order));
    } else {
        Require(!user.keysLocked, Code::KeysLocked, "the keys of {} are locked", user.id);
    }
    if (user.signatureKey)
        keys.push_back(*user.signatureKey);
    // The older key belongs to the dialog's user, so it must not be accepted for a co-signer. It
    // may equal the current key, which does no harm as one match is enough.
    if (user.id == visit.dialog.user && visit.dialog.firstSignatureKey)
        keys.push_back(*visit.dialog.firstSignatureKey);
    return keys;
}

// Records the id as a side effect, so it must run once per signature and only after the signature
// has been verified.
void CheckSignatureId(Visit& visit, const User& user, const Segment& header)
{
    // Parsed directly instead of with GetNumber, which would turn a missing id into 0 and thereby
    // skip the check for duplicates.
    const auto id = ParseNumber(header.Get(visit.Shifted(7)));
    Require(id.has_value(), Code::Invalid, "the signature id is not a number");
    // A client that submits keys or synchronises cannot know which signature ids are used up, and 0 means it counts
    // none.
    if (*id == 0 || (visit.messageNumber == 1 && visit.dialog.kind != DialogKind::Standard))
        return;
    // insert reports false for an id already in the user's set. Ids need not ascend: 7 after 9 is
    // fine, a second 9 is a duplicate.
    Require(visit.bank.signatureIds[user.id].insert(*id).second, Code::Duplicate, "{} used the signature id {} before",
            user.id, *id);
}

// Narrows the user's possible keys to those the header names, then accepts the signature if one of
// them verifies it.
void CheckRsaSignature(Visit& visit, const User& user, const Segment& header, const Segment& trailer)
{
    const RdhProfile& profile = SignatureProfile(visit, header);
    // The signature covers the signer's own header followed by the orders, byte for byte as in
    // their text. Trailers and the headers of other signers stay outside.
    const std::string digest = Digest(profile.hash, header.Text() + JoinSegments(visit.orders));
    const int keyName = visit.Shifted(11);
    std::vector<PublicKey> keys = SignatureKeys(visit, user);
    // After a key change the old and the new key may both be candidates; number and version in the
    // key name decide between them.
    std::erase_if(keys, [&](const PublicKey& key) {
        return key.number != header.GetNumber(keyName, 5) || key.version != header.GetNumber(keyName, 6);
    });
    Require(!keys.empty(), Code::KeyUnknown, "{} has no signature key {}:{}", user.id, header.Get(keyName, 5),
            header.Get(keyName, 6));
    const auto made = [&](const PublicKey& key) { return Verify(profile, key.modulus, digest, trailer.Get(3)); };
    Require(trailer.IsBinary(3) && std::ranges::any_of(keys, made), Code::BadSignature, "wrong signature of {}",
            user.id);
    // Comes last so that a message with a wrong signature does not use up an id.
    CheckSignatureId(visit, user, header);
    // The profile kept for the message is the one of the dialog's user; a co-signer's must not
    // replace it.
    if (user.id == visit.dialog.user)
        visit.rdh = &profile;
}

void CheckSignature(Visit& visit, const Signer& signer, const Segment& trailer)
{
    const Segment& header = signer.header;
    visit.RequireThisBank(header, visit.Shifted(11));
    Require(header.Get(visit.Shifted(11), 4) == "S", Code::Invalid, "HNSHK does not name a signature key");
    const User& user = visit.bank.UserNamed(signer.user);

    // The envelope has one procedure for the whole message, so signers cannot mix PIN and RSA: a
    // function of 900 needs PinTan, a function of 2 needs Rdh.
    const bool pin = header.GetNumber(visit.Shifted(2)) >= kFirstPinTanFunction;
    Require(visit.encryption == (pin ? Procedure::PinTan : Procedure::Rdh), Code::Invalid,
            "the envelope does not go with the signature of {}", user.id);
    Require(visit.hbciVersion < kHbci30 || header.Get(2) == (pin ? "PIN" : "RDH"), Code::Invalid,
            "the profile {} in HNSHK does not go with its security function", header.Get(2));
    if (pin)
        CheckPin(visit, user, header, trailer);
    else
        CheckRsaSignature(visit, user, header, trailer);
}

} // namespace

// Version 0 stands for the lowest one offered that HBCI 2.2 can express.
const RdhProfile* OfferedRdhProfile(const Visit& visit, int version)
{
    const auto& offered = visit.config.rdhVersions;
    // With versions 2 and 3 offered, 0 becomes 2. If neither 1 nor 2 is offered, it also becomes
    // 2, and the lookup below then yields null.
    if (version == 0 && visit.hbciVersion < kHbci30)
        version = Contains(offered, 1) ? 1 : 2;
    return Contains(offered, version) ? FindRdhProfile(version) : nullptr;
}

// The kind of dialog decides whether signatures are forbidden, optional or required. Whatever
// signatures a keyless message does carry still go through the full check.
void CheckSignatures(Visit& visit)
{
    const DialogKind kind = visit.dialog.kind;
    if (kind == DialogKind::Anonymous) {
        Require(visit.signers.empty() && visit.encryption == Procedure::None, Code::Unexpected,
                "an anonymous message is signed or encrypted");
        return;
    }
    // Such a message may come unsigned, but it still has to be encrypted by RDH.
    const bool keyless =
        kind == DialogKind::KeysLocked || (kind == DialogKind::KeySubmission && visit.messageNumber > 1);
    if (keyless && visit.signers.empty() && visit.encryption == Procedure::Rdh)
        return;

    const Signer* owner = visit.OwnerSignature();
    Require(owner, Code::BadSignature, "the message is not signed by {}", visit.dialog.user);
    const std::string party = owner->header.Get(visit.Shifted(6), 3);
    // The system id may be left out; otherwise it must be the one of this dialog or the one stored
    // for the user.
    Require(party.empty() || party == visit.dialog.systemId || party == visit.Owner().systemId, Code::Invalid,
            "HNSHK names the system id \"{}\"", party);
    const std::vector<std::string> names = visit.SignerNames();
    // Has to precede the loop, which records signature ids. The set drops repeated names, so two
    // signatures by one user give sizes 1 and 2.
    Require(std::set(names.begin(), names.end()).size() == names.size(), Code::Invalid, "a user signed twice");
    // Signers and trailers are matched by index, so both lists must keep the same order and
    // length.
    for (std::size_t i = 0; i < visit.signers.size(); ++i)
        CheckSignature(visit, visit.signers[i], visit.trailers[i]);
}

} // namespace testbank
