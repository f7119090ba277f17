/*
 * Builds the signature header, signature trailer and encryption header of a message, and reads
 * back from them what is needed to verify or decrypt. The local Header class hides that newer
 * segment versions have one more group, so the remaining code uses one set of group numbers. The
 * codes come from the SecurityProcedure row of the profile, the names, keys and signature ids from
 * the Signer. A trailer can be made only after its header, since it copies the control reference
 * from there.
 */
#include "messages/SecuritySegments.h"

#include "foundation/Utility.h"
#include "messages/SecurityCodes.h"
#include "messages/qvFNXSegment.h"

namespace {

// HBCI 3.0 puts the security profile first in both headers, which moves all other groups by one.
constexpr LONG kProfileGroup = 2;
constexpr LONG kFirstHnshkWithProfile = 4;
constexpr LONG kFirstHnvskWithProfile = 3;

// The groups of the three segments.
namespace hnshk {
constexpr LONG kSecurityFunction = 2;
constexpr LONG kControlReference = 3;
constexpr LONG kScope = 4;
constexpr LONG kRole = 5;
constexpr LONG kIdentification = 6;
constexpr LONG kSignatureID = 7;
constexpr LONG kTimestamp = 8;
constexpr LONG kHashAlgorithm = 9;
constexpr LONG kSignatureAlgorithm = 10;
constexpr LONG kKeyName = 11;
} // namespace hnshk

namespace hnsha {
constexpr LONG kControlReference = 2;
constexpr LONG kSignature = 3;
// CreateSignatureTrailer fills either this group or kSignature, never both.
constexpr LONG kPinTan = 4;
} // namespace hnsha

namespace hnvsk {
constexpr LONG kSecurityFunction = 2;
constexpr LONG kRole = 3;
constexpr LONG kIdentification = 4;
constexpr LONG kTimestamp = 5;
constexpr LONG kAlgorithm = 6;
constexpr LONG kKeyName = 7;
constexpr LONG kCompression = 8;
} // namespace hnvsk

constexpr LONG kCardIDElement = 2;
constexpr LONG kPartyElement = 3;
// These two numbers must agree with the order of the values in CreateEncryptionHeader and
// SetKeyName, where the cryptogram is fourth and the key version sixth. SessionKeyOf reads them by
// number.
constexpr LONG kCryptogramElement = 4;
constexpr LONG kKeyVersionElement = 6;
constexpr LONG kPinElement = 1;
constexpr LONG kTanElement = 2;

// The codes that are the same in every message.
constexpr LONG kScopeHeaderAndOrders = 1;
constexpr LONG kMessageSender = 1;
constexpr LONG kSecurityTimestamp = 1;
constexpr LONG kOwnerHashing = 1;
constexpr LONG kOwnerSymmetric = 2;
constexpr LONG kTwoKeyTripleDes = 13;
constexpr LONG kClearInitialValue = 1;
constexpr LONG kNoCompression = 0;

constexpr LONG kEncryptionHeaderNumber = 998;
constexpr size_t kMaxControlReferenceLength = 14;

// Each character travels as one byte of ISO 8859-1.
constexpr char16_t kHighestWireCharacter = 0xFF;

// An HNSHK or HNVSK, addressed by the group numbers of the versions without a security profile.
class Header
{
public:
    // For a segment that exists already, such as one to be read; its type decides which version
    // limit applies.
    explicit Header(const qvFNXSegmentWrapper& segment) : Header(segment, segment.GetType()) {}

    // The type of a header that we make is known, and need not be asked of the segment, and so is its last group.
    Header(TextView type, LONG number, LONG lastGroup, const SecurityContext& context)
        : Header(qvFNXSegmentWrapper(type, context.hbciVersion), type)
    {
        m_segment.SetSeqNo(number);
        // Counts from group 2 to the last one. For an HNSHK whose last group is 11, that is 11
        // groups with a profile, as the last becomes 12, and 10 without.
        const LONG groupCount = Shifted(lastGroup) - kProfileGroup + 1;
        m_setter.ReserveGroups(static_cast<size_t>(groupCount));
        if (!m_hasProfile)
            return;
        const SecurityProfile& profile = context.profile;
        // The table knows PIN/TAN as TAN, but the header has to say PIN. The other procedures go
        // out under the name in the profile.
        Variant values[] = {BString(profile.Procedure().IsPinTan() ? u"PIN" : profile.procedureCode.View()),
                            profile.procedureVersion};
        // Written to its real group number; Shifted would move the profile itself out of its
        // place.
        m_setter.PutGroup(values, kProfileGroup);
    }

    const qvFNXSegmentWrapper& Segment() const { return m_segment; }
    bool HasProfile() const { return m_hasProfile; }

    Variant Get(LONG group, LONG element = 1) const { return m_segment.GetItemAt(Shifted(group), element); }
    void Set(LONG group, LONG element, Variant value) const { m_setter.Put(std::move(value), Shifted(group), element); }

    // Sets the elements of a group in their order, but for those that are empty. The values are moved in.
    template <size_t N>
    void Set(LONG group, Variant (&&values)[N]) const
    {
        m_setter.PutGroup(values, Shifted(group));
    }

private:
    Header(const qvFNXSegmentWrapper& segment, TextView type)
        : m_segment(segment),
          m_setter(m_segment.Get()),
          m_hasProfile(m_segment.GetVersion() >=
                       (platform::EqualsNoCase(type, u"HNSHK") ? kFirstHnshkWithProfile : kFirstHnvskWithProfile))
    {}

    // Group 11 of an HNSHK is 12 from version 4 on and stays 11 before.
    LONG Shifted(LONG group) const { return m_hasProfile ? group + 1 : group; }

    // Must be declared before the setter and the flag, since both are initialised from it.
    qvFNXSegmentWrapper m_segment;
    SegmentSetter m_setter;
    bool m_hasProfile;
};

// Turns the table's zero into an empty Variant, which the group setter passes over, so the element
// stays unset instead of carrying a 0.
Variant Code(LONG code)
{
    return code == SecurityProcedure::kNoCode ? Variant() : Variant(code);
}

void SetIdentification(const Header& header, LONG group, const SecurityProfile& profile)
{
    header.Set(group, {kMessageSender});
    // The card id takes precedence over the party identification. With neither, the group holds
    // just the sender code.
    if (!profile.cardID.IsEmpty())
        header.Set(group, kCardIDElement, profile.cardID);
    else if (!profile.partyIdentification.IsEmpty())
        header.Set(group, kPartyElement, profile.partyIdentification);
}

// Every header carries one, so its six digits are written directly rather than read from a pattern.
BString TimeOfDay(const qvCOM::Date& date)
{
    // 9:05:07 becomes "090507"; without the padding the digits could not be told apart.
    const SYSTEMTIME time = date.GetSystemTime();
    std::u16string digits;
    for (const WORD part : {time.wHour, time.wMinute, time.wSecond})
        platform::AppendZeroPadded(digits, part, 2);
    return digits;
}

void SetTimestamp(const Header& header, LONG group)
{
    // Date and time come from one reading of the clock, so they cannot fall on two sides of
    // midnight.
    const qvCOM::Date now = qvCOM::Date::Now();
    header.Set(group, {kSecurityTimestamp, now, TimeOfDay(now)});
}

// The bank's ciphering key is named after BankUserID, unless that is empty or the anonymous id.
// Then, and for the user's own keys, the customer's user id stands in.
BString OwnerOfKey(const Signer& signer, FNXKeyIDs key)
{
    if (key == fnxBankCipheringKeyID) {
        if (BString id = signer.CustomerOrSecurityParameter(u"BankUserID"); !id.IsEmpty() && id != kAnonymousID)
            return id;
    }
    return signer.Customer().GetUserID();
}

void SetKeyName(const Header& header, LONG group, const Signer& signer, FNXKeyIDs key)
{
    const qvFNXCustomerWrapper& customer = signer.Customer();
    // When filled, this field replaces the customer's own bank code in the key name.
    const BString otherBankCode = customer.GetField(u"USEBLZ");
    // The country code goes as a text, which is what a host reads back from the header.
    header.Set(group,
               {NumberText(customer.GetCountryCode()), otherBankCode.IsEmpty() ? customer.GetBankCode() : otherBankCode,
                OwnerOfKey(signer, key), key == fnxBankCipheringKeyID ? u"V" : u"S",
                signer.KeyAttribute(key, fnxKeyNumber), signer.KeyAttribute(key, fnxKeyVersion)});
}

// The header's number, a slash and the program's name, put together without a format string.
BString MakeControlReference(LONG headerNumber)
{
    const fmt::format_int number(headerNumber);
    std::u16string reference(number.data(), number.data() + number.size());
    reference += u'/';
    reference += ExeBaseName().View();
    // Cuts the end of the program's name, never the number in front: header 1 of "BankingProgram"
    // gives "1/BankingProgr", 14 characters.
    return TextView(reference).substr(0, kMaxControlReferenceLength);
}

void SetPinAndTan(const SegmentSetter& trailer, TextView value)
{
    std::u16string_view tan = value;
    // Splits the value at the first colon: "12345:678901" leaves 12345 as the PIN and 678901 as
    // the TAN.
    const TextView pin = platform::TakeUntil(tan, u':');
    // Checked before it is stored, so a refused PIN never gets into the trailer.
    RequireUnchangedOnTheWire(pin, u"Die PIN");
    trailer.Put(BString(pin), hnsha::kPinTan, kPinElement);
    // An empty TAN or the marker for none leaves the element unset; the marker must not go to the
    // bank as if it were a TAN.
    if (!tan.empty() && !platform::EqualsNoCase(tan, kNoTanRequired)) {
        RequireUnchangedOnTheWire(tan, u"Die TAN");
        trailer.Put(BString(tan), hnsha::kPinTan, kTanElement);
    }
}

} // namespace

void RequireUnchangedOnTheWire(TextView secret, TextView name)
{
    // The error text is put together from the name and the reason alone, so the secret cannot slip
    // into it.
    const auto refuse = [&](TextView reason) {
        throw qvCOM::Error(E_INVALIDARG,
                           Format(u"{} kann so nicht an die Bank gehen: {}", BString(name), BString(reason)));
    };
    if (platform::Trimmed<char16_t>(secret) != secret)
        refuse(u"Sie beginnt oder endet mit einem Leerzeichen, das bei der Übertragung verloren ginge.");
    // The euro sign is U+20AC, of which only the byte AC would travel, a different character in
    // ISO 8859-1. An empty secret passes both checks.
    if (std::ranges::any_of(secret, [](char16_t c) { return c > kHighestWireCharacter || c == u'\0'; }))
        refuse(u"Sie enthält ein Zeichen, das HBCI nicht überträgt, wie das Eurozeichen.");
}

qvFNXSegmentWrapper CreateSignatureHeader(const SecurityContext& context, FNXSignerRole role, LONG number)
{
    const Signer& signer = context.signer;
    const SecurityProcedure& procedure = context.profile.Procedure();
    // The special roles are ours. To the bank, such a signer is the issuer.
    const LONG roleCode = role < fnxSignerSynchronizeCustomerSystemID ? role : fnxSignerIsIssuer;

    const Header header(u"HNSHK", number, hnshk::kKeyName, context);
    // The PIN/TAN row has no function of its own, because the code is that of the user's TAN
    // method; so the signer is asked instead.
    header.Set(hnshk::kSecurityFunction,
               {procedure.IsPinTan() ? Variant(signer.PinTanSecurityFunction()) : Code(procedure.securityFunction)});
    header.Set(hnshk::kControlReference, {MakeControlReference(number)});
    header.Set(hnshk::kScope, {kScopeHeaderAndOrders});
    header.Set(hnshk::kRole, {roleCode});
    SetIdentification(header, hnshk::kIdentification, context.profile);
    // Has to follow SetIdentification, since it replaces the party identification that may have
    // been written there. When a system id is being synchronised, "0" stands in its place.
    if (role == fnxSignerSynchronizeCustomerSystemID)
        header.Set(hnshk::kIdentification, kPartyElement, u"0");
    // Takes the role as the caller gave it, not roleCode, so that the signer can still tell the
    // special roles apart.
    header.Set(hnshk::kSignatureID, {signer.NextSignatureID(role)});
    SetTimestamp(header, hnshk::kTimestamp);
    header.Set(hnshk::kHashAlgorithm, {kOwnerHashing, Code(procedure.hashAlgorithm), kClearInitialValue});
    header.Set(hnshk::kSignatureAlgorithm,
               {kOwnerSigning, Code(procedure.signatureAlgorithm), Code(procedure.signatureMode)});
    SetKeyName(header, hnshk::kKeyName, signer, fnxUserSignatureKeyID);
    return header.Segment();
}

qvFNXSegmentWrapper CreateSignatureTrailer(const SecurityContext& context, const qvFNXSegmentWrapper& header,
                                           TextView value, LONG number)
{
    qvFNXSegmentWrapper trailer(u"HNSHA", context.hbciVersion);
    trailer.SetSeqNo(number);
    // The trailer has no profile group in any version, so its groups are set directly, without the
    // shift that Header makes.
    const SegmentSetter values(trailer.Get());
    // Copied from the header rather than made again: the trailer has another segment number, and a
    // reference built from that would not match.
    values.Put(ControlReferenceOf(header), hnsha::kControlReference);
    if (context.profile.Procedure().IsPinTan())
        SetPinAndTan(values, value);
    else
        values.Put(BString(value), hnsha::kSignature);
    return trailer;
}

qvFNXSegmentWrapper CreateEncryptionHeader(const SecurityContext& context, LONG securityFunction, TextView cryptogram)
{
    const SecurityProcedure& procedure = context.profile.Procedure();
    // The segment number is fixed and does not depend on how many orders or signatures the message
    // has.
    const Header header(u"HNVSK", kEncryptionHeaderNumber, hnvsk::kCompression, context);
    header.Set(hnvsk::kSecurityFunction, {securityFunction});
    header.Set(hnvsk::kRole, {LONG{fnxSignerIsIssuer}});
    SetIdentification(header, hnvsk::kIdentification, context.profile);
    SetTimestamp(header, hnvsk::kTimestamp);
    // The order of the values fixes the element numbers. A procedure without a cipher mode leaves
    // that element empty, and the cryptogram remains the fourth.
    header.Set(hnvsk::kAlgorithm, {kOwnerSymmetric, Code(procedure.cipherMode), kTwoKeyTripleDes, BString(cryptogram),
                                   Code(procedure.sessionKeyKind), kClearInitialValue});
    // The bank's ciphering key is named here, while the signature header names the user's signing
    // key.
    SetKeyName(header, hnvsk::kKeyName, context.signer, fnxBankCipheringKeyID);
    header.Set(hnvsk::kCompression, {kNoCompression});
    return header.Segment();
}

qvFNXSegmentWrapper WithoutPinAndTan(const qvFNXSegmentWrapper& trailer)
{
    if (!trailer.HasItem(hnsha::kPinTan, kPinElement) && !trailer.HasItem(hnsha::kPinTan, kTanElement))
        return trailer;
    // Builds a new trailer from the groups to keep instead of deleting from the old one, so the
    // caller's segment still has its PIN and TAN. Version and segment number are taken over.
    qvFNXSegmentWrapper copy(u"HNSHA", trailer.GetVersion());
    copy.SetSeqNo(trailer.GetSeqNo());
    for (const LONG group : {hnsha::kControlReference, hnsha::kSignature})
        copy.SetGroupItem(trailer.GetItemAt(group), group);
    return copy;
}

BString ControlReferenceOf(const qvFNXSegmentWrapper& segment)
{
    // In a trailer the reference is always group 2. In a signature header it is group 3 or 4
    // depending on the version, so that case goes through Header.
    if (segment.IsType(u"HNSHA"))
        return segment.GetString(hnsha::kControlReference);
    // The segment gives a copy, so a text is taken over rather than copied once more.
    Variant reference = Header(segment).Get(hnshk::kControlReference);
    return reference.vt == VT_BSTR ? reference.DetachBString() : reference.ToBString();
}

const SecurityProcedure* ProcedureOf(const qvFNXSegmentWrapper& signatureHeader)
{
    if (!Header(signatureHeader).HasProfile())
        return nullptr;
    // The profile's real group number is used, as in the constructor of Header. A name that the
    // table lacks gives the fallback row, not null.
    return &SecurityProcedure::Find(signatureHeader.GetString(kProfileGroup, 1),
                                    signatureHeader.GetString(kProfileGroup, 2));
}

// For a PIN/TAN trailer there is no value in this group, as PIN and TAN have their own.
BString SignatureValueOf(const qvFNXSegmentWrapper& trailer)
{
    return trailer.GetString(hnsha::kSignature);
}

EncryptedSessionKey SessionKeyOf(const qvFNXSegmentWrapper& encryptionHeader)
{
    const Header header(encryptionHeader);
    // Header finds the groups for either layout: the algorithm is group 6, or 7 with a profile,
    // and the key name 7 or 8.
    return {header.Get(hnvsk::kAlgorithm, kCryptogramElement).ToBString(),
            header.Get(hnvsk::kKeyName, kKeyVersionElement).ToLong()};
}
