// The frame of a message: header and trailer, encryption, and the signature segments around the orders.
#include "bank/Visit.h"

namespace testbank {
namespace {

// The version that OpenMessage demands of HNHBK in a request and that SealAnswer writes into an
// answer.
constexpr int kHeaderVersion = 3;
// The two envelope segments bear these fixed numbers instead of running ones. OpenMessage unwraps
// them before it counts, so they leave no gap in the numbering of the segments inside.
constexpr int kEncryptionHeaderNumber = 998;
constexpr int kEncryptedDataNumber = 999;
// A security function, not a segment number, although it has the same value as
// kEncryptionHeaderNumber.
constexpr int kPlainFunction = 998;
constexpr int kEncryptionFunction = 4;
constexpr int kTripleDes = 13;
// Stands in for the message number in an answer to a request whose own number could not be read.
constexpr int kUnknownMessage = 9999;
// The size is padded with zeros to this fixed width, so SealAnswer can count the size field itself
// before it knows the size.
constexpr std::size_t kSizeDigits = 12;
constexpr std::string_view kSecurityTime = "1:20240305:120000";

// Callers that do not care about one of the values pass the segment's own, which makes that
// comparison trivially true.
void RequireHead(const Segment& segment, std::string_view type, int number, int version)
{
    Require(segment.Type() == type && segment.Number() == number && segment.Version() == version, Code::Malformed,
            "{}:{}:{} stands where {}:{}:{} belongs", segment.Type(), segment.Number(), segment.Version(), type, number,
            version);
}

// The version, dialog and message number are stored before they are checked, because SealAnswer
// needs them to answer a message that is refused further on. The message number comes last, so a
// number other than zero means that the other two were stored as well.
void ReadHeader(Visit& visit, const Segment& header)
{
    Require(header.Type() == "HNHBK", Code::Malformed, "the message begins with {}", header.Type());
    visit.hbciVersion = header.GetNumber(3);
    visit.dialogId = header.Get(4);
    visit.messageNumber = header.GetNumber(5);
    Require(Contains(visit.config.hbciVersions, visit.hbciVersion), Code::Invalid, "HBCI version {} is not offered",
            visit.hbciVersion);
    RequireHead(header, "HNHBK", 1, kHeaderVersion);
    // Compared as text, so the padding counts too: a request of 321 bytes must say 000000000321.
    Require(header.Get(2) == fmt::format("{:0{}}", visit.requestBytes.size(), kSizeDigits), Code::Malformed,
            "the header gives the size {} for {} bytes", header.Get(2), visit.requestBytes.size());
}

// Decrypts in two stages: the bank's private key opens the session key in the header, and the
// session key opens the data. The profile has to be settled first, since it decides the cipher
// mode for the session key.
std::string DecryptWithBankKey(Visit& visit, const Segment& header, std::string_view cipher)
{
    const int algorithm = visit.Shifted(6);
    // The profile stays in the visit, where it later decides how the answer is signed and
    // encrypted.
    visit.rdh = OfferedRdhProfile(visit, visit.ByVersion(0, header.GetNumber(2, 2)));
    Require(visit.rdh, Code::BadSignature, "HNVSK names an RDH version that is not offered");
    Require(CipherMode{header.GetNumber(algorithm, 2)} == visit.rdh->cipherMode &&
                header.GetNumber(algorithm, 3) == kTripleDes,
            Code::Invalid, "the cipher in HNVSK is not that of RDH-{}", visit.rdh->version);

    // The lookup goes by the version that the client names, so data under any ciphering key still
    // held in the map can be read.
    const auto key = visit.bank.keys.find({'V', header.GetNumber(visit.Shifted(7), 6)});
    Require(key != visit.bank.keys.end(), Code::KeyUnknown, "HNVSK names a key that the bank never gave out");
    const auto sessionKey = DecryptSessionKey(visit.rdh->cipherMode, key->second, header.Get(algorithm, 4));
    Require(sessionKey.has_value(), Code::Invalid, "the session key was not encrypted with the bank's key");
    const auto plain = DecryptData(*sessionKey, cipher);
    Require(plain.has_value(), Code::Invalid, "HNVSD was not encrypted with the session key");
    return *plain;
}

// Expects the message without HNHBK and HNHBS, and returns the segments that were inside the
// envelope. A PIN/TAN message has the same envelope, but its data are plain segments that need no
// key.
std::vector<Segment> Decrypt(Visit& visit, const std::vector<Segment>& envelope)
{
    Require(envelope.size() == 2, Code::Malformed, "the envelope is not just HNVSK and HNVSD");
    const Segment& header = envelope[0];
    const Segment& data = envelope[1];
    RequireHead(header, "HNVSK", kEncryptionHeaderNumber, visit.ByVersion(2, 3));
    RequireHead(data, "HNVSD", kEncryptedDataNumber, 1);
    Require(data.IsBinary(2) && header.IsBinary(visit.Shifted(6), 4), Code::Malformed, "key or data are not binary");
    visit.RequireThisBank(header, visit.Shifted(7));
    Require(header.Get(visit.Shifted(7), 4) == "V", Code::Invalid, "HNVSK does not name a ciphering key");

    // The function decides between the two procedures: 998 means PIN/TAN with readable data, 4
    // means RDH. From HBCI 3.0 on the header also names a profile, which must agree with it.
    const int function = header.GetNumber(visit.Shifted(2));
    const bool plain = function == kPlainFunction;
    Require(plain || function == kEncryptionFunction, Code::Invalid, "HNVSK has the security function {}", function);
    Require(visit.hbciVersion < kHbci30 || header.Get(2) == (plain ? "PIN" : "RDH"), Code::Invalid,
            "the profile {} in HNVSK does not go with the security function {}", header.Get(2), function);
    // Encrypted and SignedAnswers read this later, so the answer follows the procedure of the
    // request.
    visit.encryption = plain ? Procedure::PinTan : Procedure::Rdh;
    return ParseSegments(plain ? data.Get(2) : DecryptWithBankKey(visit, header, data.Get(2)));
}

// Signatures nest: the innermost header and trailer belong to the first signer.
void SeparateSignatures(Visit& visit, std::vector<Segment> segments)
{
    // With at least two segments, front and back are different ones. For the segments HNSHK a,
    // HNSHK b, order, HNSHA b, HNSHA a, the first pass takes off pair a and the second pair b.
    // Inserting at the front then leaves the signers as b, a, the innermost first.
    while (segments.size() >= 2 && segments.front().Type() == "HNSHK") {
        const Segment& header = segments.front();
        const Segment& trailer = segments.back();
        RequireHead(header, "HNSHK", header.Number(), visit.ByVersion(3, 4));
        RequireHead(trailer, "HNSHA", trailer.Number(), visit.ByVersion(1, 2));
        // An empty reference is refused on its own, as two empty ones would count as equal.
        Require(!trailer.Get(2).empty() && trailer.Get(2) == header.Get(visit.Shifted(3)), Code::Malformed,
                "the control references of HNSHK and HNSHA differ");
        visit.signers.insert(visit.signers.begin(), {header.Get(visit.Shifted(11), 3), trailer.Get(4, 2), header});
        visit.trailers.insert(visit.trailers.begin(), trailer);
        // The references header and trailer dangle from here on; what is needed of them was copied
        // into the visit above.
        segments.pop_back();
        segments.erase(segments.begin());
    }
    visit.orders = std::move(segments);
    Require(!visit.orders.empty(), Code::Malformed, "the message holds no order");
}

// Returns the profile together with its closing "+", or nothing before HBCI 3.0, where the
// segments lack this element. Callers can thus put it in front of the security function without a
// condition. Without RDH it repeats the version from the first signer's header, so there must be a
// signer.
std::string Profile(const Visit& visit)
{
    if (visit.hbciVersion < kHbci30)
        return "";
    if (visit.rdh)
        return fmt::format("RDH:{}+", visit.rdh->version);
    return fmt::format("PIN:{}+", visit.signers.front().header.Get(2, 2));
}

// The system id goes into wire text as it came, so it has to be escaped.
std::string Party(const Visit& visit)
{
    return "2::" + Escaped(visit.dialog.systemId);
}

// Builds the part of HNSHK after the segment head. The reference must be the one that goes into
// HNSHA, since that is what pairs the two.
std::string SignatureHeaderBody(const Visit& visit, std::string_view reference)
{
    // PIN/TAN fills the algorithms with the values of RDH-1.
    const RdhProfile& profile = visit.rdh ? *visit.rdh : *FindRdhProfile(1);
    // Without RDH the answer repeats the security function that the first signer used. With RDH
    // the function is 1 for RDH-1 and 2 for the later profiles.
    const int function = !visit.rdh             ? visit.signers.front().header.GetNumber(visit.Shifted(2))
                         : profile.version == 1 ? 1
                                                : 2;
    return fmt::format("{}{}+{}+1+1+{}+1+{}+1:{}:1+6:10:{}+{}:{}:S:{}:1", Profile(visit), function, reference,
                       Party(visit), kSecurityTime, profile.hashCode, static_cast<int>(profile.signatureMode),
                       visit.BankId(), visit.config.code, profile.version);
}

// Numbers the answers and returns them as wire text, between the bank's signature segments if it signs.
std::string SignedAnswers(Visit& visit, bool forge, int& number)
{
    constexpr std::string_view kReference = "BANK1";
    // An RDH answer can be signed as soon as the visit has a profile, even if the request came
    // unencrypted: SendBankKey sets one for this purpose.
    const bool signs = visit.config.signsAnswers && (visit.rdh || visit.encryption == Procedure::PinTan);
    std::string text;
    if (signs)
        text = fmt::format("HNSHK:{}:{}+{}'", number++, visit.ByVersion(3, 4), SignatureHeaderBody(visit, kReference));
    // Answers get their final numbers here, after HNSHK has taken its own. The reference to the
    // segment they answer is kept.
    for (Segment& segment : visit.answers)
        segment.Renumber(number++, segment.Reference());
    text += JoinSegments(visit.answers);
    if (!signs)
        return text;

    std::string signature;
    if (visit.rdh) {
        // The digest runs from HNSHK to the last answer and leaves out HNSHA. Forging changes just
        // the digested text, so the client receives intact answers under a signature that does not
        // match them.
        const std::string digest = Digest(visit.rdh->hash, forge ? text + "forged" : text);
        signature = '+' + Binary(Sign(*visit.rdh, visit.bank.Key('S'), digest));
    }
    // A PIN/TAN answer has no signature to show, so its HNSHA ends after the reference.
    return text + fmt::format("HNSHA:{}:{}+{}{}'", number++, visit.ByVersion(1, 2), kReference, signature);
}

// Writes HNVSK and HNVSD in one go. The caller supplies the finished algorithm group and the data,
// already encrypted if need be; the number and version of the key tell the client which of its
// keys to use.
std::string Envelope(const Visit& visit, int function, std::string_view algorithm, const PublicKey& key,
                     std::string_view data)
{
    return fmt::format("HNVSK:{}:{}+{}{}+1+{}+{}+{}+{}:{}:V:{}:{}+0'HNVSD:{}:1+{}'", kEncryptionHeaderNumber,
                       visit.ByVersion(2, 3), Profile(visit), function, Party(visit), kSecurityTime, algorithm,
                       visit.BankId(), Escaped(visit.dialog.user), key.number, key.version, kEncryptedDataNumber,
                       Binary(data));
}

// PIN/TAN answers are wrapped but stay readable, RDH answers are encrypted for the user, and the
// rest go out without an envelope.
std::string Encrypted(const Visit& visit, std::string plain)
{
    if (visit.encryption == Procedure::PinTan)
        return Envelope(visit, kPlainFunction, fmt::format("2:2:{}:{}:5:1", kTripleDes, Binary(std::string(8, '\0'))),
                        {0, 0}, plain);
    // While keys are being submitted, and once they are locked, the bank has none to encrypt with.
    if (visit.encryption == Procedure::None || !visit.dialog.firstCipherKey ||
        visit.dialog.kind == DialogKind::KeysLocked)
        return plain;

    // The user's key may have been replaced during this dialog. Unless the configuration wants new
    // keys used at once, the answer is still encrypted with the key that the dialog holds. That
    // one also steps in when the user has no key now.
    const PublicKey& first = *visit.dialog.firstCipherKey;
    const PublicKey key = visit.config.usesNewKeysAtOnce ? visit.Owner().cipherKey.value_or(first) : first;
    // Each encrypted answer gets a session key of its own.
    const std::string sessionKey = RandomBytes(kSessionKeySize);
    const CipherMode mode = visit.rdh->cipherMode;
    const std::string algorithm = fmt::format("2:{}:{}:{}:6:1", static_cast<int>(mode), kTripleDes,
                                              Binary(EncryptSessionKey(mode, key.modulus, sessionKey)));
    return Envelope(visit, kEncryptionFunction, algorithm, key, EncryptData(sessionKey, plain));
}

} // namespace

// Fills the visit from the raw request, from the outside in: header, envelope, numbering,
// signatures. Each step relies on the one before, as the version from the header decides where the
// elements of later segments lie.
void OpenMessage(Visit& visit)
{
    std::vector<Segment> segments = ParseSegments(visit.requestBytes);
    // A header, a trailer and at least one segment between them, so front() below has something to
    // return.
    Require(segments.size() >= 3, Code::Malformed, "the message has fewer than three segments");
    ReadHeader(visit, segments.front());
    // A copy, because the next line destroys the original and the trailer can be checked only
    // after the segments have been counted.
    const Segment trailer = segments.back();
    segments.pop_back();
    segments.erase(segments.begin());
    if (segments.front().Type() == "HNVSK")
        segments = Decrypt(visit, segments);

    // HNHBK is 1, so the rest count from 2 and HNHBS follows the last one, as if there were no
    // envelope. With one signature and one order: HNSHK 2, order 3, HNSHA 4, HNHBS 5. This has to
    // happen before SeparateSignatures takes the segments apart.
    int number = 2;
    for (const Segment& segment : segments)
        RequireHead(segment, segment.Type(), number++, segment.Version());
    RequireHead(trailer, "HNHBS", number, 1);
    Require(trailer.GetNumber(2) == visit.messageNumber, Code::Malformed, "HNHBS has the message number {}",
            trailer.Get(2));
    SeparateSignatures(visit, std::move(segments));
}

// Also works for a request that could not be read, for which it falls back on HBCI 3.0, an unknown
// dialog and message 9999.
std::string SealAnswer(Visit& visit, bool forgeSignature)
{
    const bool readable = visit.messageNumber != 0;
    const int messageNumber = readable ? visit.messageNumber : kUnknownMessage;
    const std::string dialogId = readable && visit.dialogId != "0" ? Escaped(visit.dialogId) : "unbekannt";

    int number = 2;
    // Must come before the rest is formatted: SignedAnswers advances the number, and HNHBS takes
    // the value it leaves.
    const std::string body = Encrypted(visit, SignedAnswers(visit, forgeSignature, number));
    const std::string head = fmt::format("HNHBK:1:{}+", kHeaderVersion);
    // Dialog and message number appear twice: first as those of the answer, then as the reference
    // to the request.
    const std::string rest = fmt::format("+{0}+{1}+{2}+{1}:{2}'{3}HNHBS:{4}:1+{2}'",
                                         readable ? visit.hbciVersion : kHbci30, dialogId, messageNumber, body, number);
    // The size covers the whole message including its own twelve digits. The head has 10 bytes, so
    // a rest of 200 gives 10 + 12 + 200, written as 000000000222.
    return fmt::format("{}{:0{}}{}", head, head.size() + kSizeDigits + rest.size(), kSizeDigits, rest);
}

} // namespace testbank
