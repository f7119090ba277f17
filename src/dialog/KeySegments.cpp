/*
 * Builds the three key orders from one common start and reads key names, public keys and new PINs
 * back out of segments. The layout depends on the segment version: from version 3 on, a profile
 * group stands before the key name and moves what follows by one. KeyNameGroup holds that rule,
 * and both the writing and the reading side take their positions from it. The functions share no
 * state beyond constants, so they can be called in any order.
 */
#include "dialog/KeySegments.h"

#include "foundation/Utility.h"
#include "hbci/Protocol.h"
#include "messages/SecurityCodes.h"

namespace {

// Groups 2 and 3 are the same in all three orders. Group 4 is the profile from version 3 on and
// the key name before that.
constexpr LONG kRelationGroup = 2;
constexpr LONG kFunctionGroup = 3;
constexpr LONG kProfileGroup = 4;
constexpr LONG kFirstVersionWithProfile = 3;

namespace hiisa {
constexpr LONG kKeyNameGroup = 6;
constexpr LONG kPublicKeyGroup = 7;
constexpr LONG kCertificateGroup = 8;
constexpr LONG kModulusElement = 4;
} // namespace hiisa

constexpr LONG kReplyExpected = 2;
constexpr LONG kModulusTag = 12;
constexpr LONG kExponentTag = 13;
constexpr TextView kLockedForOtherReason = u"999";

enum class KeyFunction : LONG
{
    Replace = 112,
    Request = 124,
    Revoke = 130
};

struct OperationModes
{
    TextView rdhVersion;
    LONG signing;
    LONG ciphering;
};

// clang-format off
constexpr OperationModes kOperationModes[] = {
    {u"2",  kIso9796_2, kIso9796_2},
    {u"3",  kPkcs1,     kPkcs1},
    {u"5",  kPkcs1,     kPkcs1},
    {u"6",  kPkcs1,     kPkcs1},
    {u"7",  kPss,       kPkcs1},
    {u"8",  kPkcs1,     kPkcs1},
    {u"9",  kPss,       kPkcs1},
    {u"10", kPss,       kCbc},
};
// clang-format on

LONG OperationMode(const KeyProfile& profile, bool isForSigning)
{
    // RDH version "9" gives kPss for signing and kPkcs1 for ciphering. A version that is not in
    // the table, such as "1", falls back to kIso9796_1, as does any procedure other than RDH.
    const auto* modes =
        std::ranges::find(kOperationModes, profile.procedureVersion.View(), &OperationModes::rdhVersion);
    if (profile.procedureCode != u"RDH" || modes == std::end(kOperationModes))
        return kIso9796_1;
    return isForSigning ? modes->signing : modes->ciphering;
}

bool HasProfile(const qvFNXSegmentWrapper& order)
{
    return order.GetVersion() >= kFirstVersionWithProfile;
}

// An HIISA has its key name at a fixed place. In an order it is group 5 in version 3 and group 4
// in version 2. Groups after the name must be counted from this result.
LONG KeyNameGroup(const qvFNXSegmentWrapper& segment)
{
    if (segment.IsType(u"HIISA"))
        return hiisa::kKeyNameGroup;
    return HasProfile(segment) ? kProfileGroup + 1 : kProfileGroup;
}

void SetGroup(const qvFNXSegmentWrapper& segment, LONG group, std::initializer_list<Variant> values)
{
    // Elements count from 1, and an empty value still uses up its number, so the ones after it
    // keep their places.
    for (LONG element = 1; const Variant& value : values)
        segment.SetString(value.ToBString(), group, element++);
}

// The three orders are alike up to the key name.
qvFNXSegmentWrapper NewKeyOrder(TextView type, LONG version, KeyFunction function, const KeyProfile& profile,
                                const KeyName& name)
{
    qvFNXSegmentWrapper order(type, version);
    order.SetLong(kReplyExpected, kRelationGroup);
    order.SetLong(static_cast<LONG>(function), kFunctionGroup);
    if (HasProfile(order))
        SetGroup(order, kProfileGroup, {profile.procedureCode, profile.procedureVersion});
    // KeyNameOf reads these six elements back in the same order; the two have to change together.
    SetGroup(order, KeyNameGroup(order),
             {name.countryCode, name.bankCode, name.userID, name.type, name.number, name.version});
    return order;
}

} // namespace

// Key IDs not named here count as ciphering keys.
TextView KeyTypeOf(FNXKeyIDs key)
{
    switch (key) {
    case fnxBankSignatureKeyID:
    case fnxUserSignatureKeyID:
    case fnxTempSignatureKeyID:
        return u"S";
    case fnxUserDigSigKeyID:
        return u"D";
    default:
        return u"V";
    }
}

qvFNXSegmentWrapper NewHKISA(LONG hbciVersion, const KeyProfile& profile, const KeyName& name)
{
    return NewKeyOrder(u"HKISA", hbciVersion, KeyFunction::Request, profile, name);
}

qvFNXSegmentWrapper NewHKSAK(LONG hbciVersion, const KeyProfile& profile, const KeyName& name, const PublicKey& key)
{
    // Unlike the other two orders, this one does not use the HBCI version as its segment version:
    // it is 3 from kHbci300 on and 2 below.
    const LONG version = hbciVersion >= kHbci300 ? kFirstVersionWithProfile : kFirstVersionWithProfile - 1;
    qvFNXSegmentWrapper hksak = NewKeyOrder(u"HKSAK", version, KeyFunction::Replace, profile, name);

    // Version 3 puts the name in group 5, the key in 6 and the certificate in 7; version 2 puts
    // them in 4, 5 and 6.
    const LONG publicKeyGroup = KeyNameGroup(hksak) + 1;
    // Types "S" and "D" both count as signing.
    const bool isForSigning = name.type != u"V";
    SetGroup(hksak, publicKeyGroup,
             {isForSigning ? kOwnerSigning : kOwnerCiphering, OperationMode(profile, isForSigning), kRsa, key.modulus,
              kModulusTag, kPublicExponent, kExponentTag});
    if (!key.certificateType.IsEmpty())
        SetGroup(hksak, publicKeyGroup + 1, {key.certificateType, key.certificate});
    return hksak;
}

qvFNXSegmentWrapper NewHKSSP(LONG hbciVersion, const KeyProfile& profile, const KeyName& name)
{
    qvFNXSegmentWrapper hkssp = NewKeyOrder(u"HKSSP", hbciVersion, KeyFunction::Revoke, profile, name);
    // The reason for locking follows the key name directly: group 6 with a profile, group 5
    // without.
    hkssp.SetString(kLockedForOtherReason, KeyNameGroup(hkssp) + 1);
    return hkssp;
}

KeyName KeyNameOf(const qvFNXSegmentWrapper& segment)
{
    const LONG group = KeyNameGroup(segment);
    // Each call moves on by one element. This relies on the braces below, which C++ evaluates from
    // left to right; in the arguments of an ordinary function call the order would be open.
    auto next = [&, element = 0]() mutable { return segment.GetString(group, ++element); };
    return {ParseLong(next()), next(), next(), next(), next(), next()};
}

PublicKey PublicKeyOf(const qvFNXSegmentWrapper& hiisa)
{
    constexpr std::u16string_view kZeroByte = u"00";
    // The parameter does not hide the namespace of the same name, since a name before :: is looked
    // up only among namespaces, types and templates. The view below points into this string, which
    // must therefore stay alive until the return.
    const BString padded = hiisa.GetString(hiisa::kPublicKeyGroup, hiisa::kModulusElement);
    std::u16string_view modulus = padded.View();
    // Removes whole bytes of two digits, so "00000A1B" becomes "0A1B" and keeps the zero that
    // belongs to its first byte. A modulus of nothing but zeros ends up empty.
    while (modulus.starts_with(kZeroByte))
        modulus.remove_prefix(kZeroByte.size());
    // Type 0 means no certificate. The type then stays empty, which is what NewHKSAK tests.
    if (hiisa.GetLong(hiisa::kCertificateGroup, 1) == 0)
        return {modulus, {}, {}};
    return {modulus, hiisa.GetString(hiisa::kCertificateGroup, 1), hiisa.GetString(hiisa::kCertificateGroup, 2)};
}

BString NewPinOf(const qvFNXSegmentWrapper& order)
{
    constexpr LONG kNewPinGroup = 2;
    const BString named = order.GetString(u"NeuePIN1");
    return named.IsEmpty() ? order.GetString(kNewPinGroup) : named;
}
