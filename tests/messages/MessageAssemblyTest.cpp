/*
 * Signs, sends and optionally encrypts bank messages through the COM classes and compares the
 * resulting bytes with texts spelled out in the tests. A test makes a message, lets one or more
 * parties sign it and then has one of them send it; the order of these calls matters, because
 * sending puts the signatures already made into the text. For the media with keys, KeyedExchange
 * rebuilds the expected envelope, decrypts its content and verifies the signatures inside.
 * Timestamps differ from run to run, so they are replaced before whole texts are compared. The
 * remaining tests follow signer details, failures, TAN requests, masked traces and monitor events
 * along the same path.
 */
#include "Messages.h"
#include "bank/Crypto.h"
#include "foundation/Settings.h"
#include "platform/system/File.h"

#include <regex>

using test::Binary;
using test::FailureOf;
using test::NewMessage;
using test::Party;
using test::WithHeader;
using testing::HasSubstr;
using testing::Not;

namespace {

// The size of a message must not change when its timestamps are replaced by this.
constexpr std::string_view kTime = "1:YYYYMMDD:hhmmss";

// A timestamp such as +1:20250131:093000+ becomes +1:YYYYMMDD:hhmmss+. Both forms have 17
// characters between the plus signs, so binary lengths and the message size, which are written
// into the text, still fit after the replacement.
std::string WithoutTimes(const std::string& bytes)
{
    // The plus signs on both sides belong to the match, so the pattern takes a whole data element
    // and not a part of a longer one. The replacement has to put them back.
    static const std::regex kTimestamp(R"(\+1:20\d\d[01]\d[0-3]\d:[0-2]\d[0-5]\d[0-6]\d\+)");
    return std::regex_replace(bytes, kTimestamp, fmt::format("+{}+", kTime));
}

// The first binary value after the marker.
std::string BinaryAfter(const std::string& bytes, std::string_view marker)
{
    // Finds the digits between the two @ signs. In ":13:@8@12345678" the variable length points at
    // the 8, stoul stops at the next @, and the eight bytes after it are returned. The data may
    // itself contain @ or apostrophes, since it is cut by its length. The marker must occur in the
    // text, with a binary value somewhere after it.
    const size_t length = bytes.find('@', bytes.find(marker) + marker.size()) + 1;
    return bytes.substr(bytes.find('@', length) + 1, std::stoul(bytes.substr(length)));
}

BString HexOf(std::string_view bytes)
{
    return BString(testbank::ToHex(bytes));
}

// Where the HBCI versions differ.
struct Layout
{
    LONG hbciVersion;
    // This and the next three fields are segment versions, each named after its segment. With 300,
    // for example, a signature head starts with HNSHK:2:4, with 201 and 220 with HNSHK:2:3.
    int hnhbk;
    int hnshk;
    int hnsha;
    int hnvsk;
};

// Beyond these numbers, 300 differs in one more way: it puts the security profile in front of the
// security function. Profile() and the PIN/TAN test add that element themselves.
constexpr Layout kLayouts[] = {{201, 2, 3, 1, 2}, {220, 3, 3, 1, 2}, {300, 3, 4, 2, 3}};

// Where the procedures differ. The algorithms are given as they stand in the segments.
struct Procedure
{
    std::string_view profile;
    std::string_view function;
    // Two neighbouring data elements in one text, joined by their plus sign, because they stand
    // side by side in the signature head.
    std::string_view hashAndSignature;
    // Goes into the envelope head HNVSK, whereas the two fields before it go into the signature
    // head.
    std::string_view cipherMode;
    // The hash with which the test itself recomputes what was signed. It must agree with the first
    // element of hashAndSignature; rows that leave it out use RIPEMD-160.
    testbank::Hash hash = testbank::Hash::Ripemd160;
};

// Signs and encrypts a balance request as the bank sees it: it can read the envelope and check the signatures.
class KeyedExchange
{
public:
    // The keys and both parties are made here, once for each procedure, and then serve all calls
    // of Check.
    KeyedExchange(const Procedure& procedure, int rdhVersion) : m_procedure(procedure), m_rdhVersion(rdhVersion) {}

    // Runs one message through signing, sending, opening and verifying. The layout must be stored
    // first, since Header, Trailer, Profile and OpenEnvelope read it from m_layout.
    void Check(const Layout& layout, size_t signerCount)
    {
        SCOPED_TRACE(fmt::format("{} in {} with {}", m_procedure.profile, layout.hbciVersion, signerCount));
        m_layout = layout;
        const auto message = NewMessage(layout.hbciVersion);
        Call(message, &IFNXMessage::put_NumSignaturesRequired, static_cast<LONG>(signerCount));
        // Anna signs first and bernd second, but the heads appear in the reverse order: bernd's is
        // segment 2 and anna's segment 3. The trailers are nested accordingly, anna's before
        // bernd's.
        for (size_t i = 0; i < signerCount; ++i) {
            m_signers[i].SetParameter(u"SignatureID", u"7");
            m_signers[i].Sign(message, i == 0 ? fnxSignerIsIssuer : fnxSignerWitness);
        }

        // The message trailer's number follows from the segments before it. One signer gives HNHBK
        // 1, HNSHK 2, HKSAL 3, HNSHA 4 and so HNHBS 5, which is 2 * 1 + 3; a second signer adds a
        // head and a trailer and makes it 7.
        const std::string inside = OpenEnvelope(m_signers[0].Send(message, true), 2 * signerCount + 3);
        if (signerCount == 1) {
            // The order is spelled with its final segment number, because the signature covers
            // these exact bytes.
            const std::string order = "HKSAL:3:5+4711::280:12345678+N'";
            EXPECT_EQ(WithoutTimes(inside), Header(2, 1, "anna") + order + Trailer(4, 2, 0, inside, order));
        } else {
            // With two heads in front, the order moves from segment 3 to 4. Each signature covers
            // its own head and this order, but not the other signer's head.
            const std::string order = "HKSAL:4:5+4711::280:12345678+N'";
            EXPECT_EQ(WithoutTimes(inside), Header(2, 4, "bernd") + Header(3, 1, "anna") + order +
                                                Trailer(5, 3, 0, inside, order) + Trailer(6, 2, 1, inside, order));
        }
    }

private:
    // An RDH medium first needs a signature key of its own and the bank's public ciphering key. A
    // DDV medium is used as it is created.
    Party NewSigner(TextView user) const
    {
        const Party party(m_rdhVersion ? CLSID_FNXSecurityRDH : CLSID_FNXSecurityDDV, user);
        if (m_rdhVersion) {
            party.SetParameter(u"SecurityProcedureVersion", Format(u"{}", m_rdhVersion));
            Call(party.medium, &IFNXSecurity::GeneratePrivateKey, fnxUserSignatureKeyID);
            // Only the modulus of the bank's key is handed over; the private part stays with the
            // test, which can therefore recover the session key. The two numbers after the key
            // kind reappear at the end of the key name in HNVSK, so RDH version 5 is expected
            // there as 5:1.
            Call(party.medium, &IFNXSecurity::ImportPublicKey, fnxBankCipheringKeyID, m_rdhVersion, 1,
                 HexOf(m_bankKey.modulus), 0, u"");
        }
        return party;
    }

    // Brings its own plus sign, so that for 201 and 220 the whole element disappears and no empty
    // one is left behind.
    std::string Profile() const { return m_layout.hbciVersion == 300 ? fmt::format("{}+", m_procedure.profile) : ""; }
    // RDH keys carry the procedure version as their number, so version 7 gives 7. DDV has version
    // 0, which is raised to 1.
    int KeyNumber() const { return std::max(m_rdhVersion, 1); }

    // RDH names the signer by a customer system ID, which depends on the user. DDV gives an
    // eight-byte binary value that is the same for both users, so the argument has no effect
    // there.
    std::string Identification(std::string_view user) const
    {
        return m_rdhVersion ? fmt::format("1::SYS-{}", user) : "1:@8@12345678";
    }

    // Takes the two binary values out of the message, builds the complete expected text around
    // them and compares the whole. Everything but those two values is thereby checked literally;
    // the values themselves are checked by decrypting them, and the plain text is returned to
    // Check.
    std::string OpenEnvelope(const std::string& sent, size_t trailerNumber) const
    {
        const std::string cryptogram = BinaryAfter(sent, ":13:");
        const std::string data = BinaryAfter(sent, "HNVSD:999:1+");
        // The envelope segments have the fixed numbers 998 and 999, while HNHBS goes on counting
        // from the segments that are now encrypted. That is why its number has to be passed in.
        const std::string envelope =
            fmt::format("HNVSK:998:{}+{}4+1+{}+{}+2:{}:13:{}:{}:1+280:12345678:anna:V:{}:1+0'"
                        "HNVSD:999:1+{}'HNHBS:{}:1+2'",
                        m_layout.hnvsk, Profile(), Identification("anna"), kTime, m_procedure.cipherMode,
                        Binary(cryptogram), m_rdhVersion ? 6 : 5, KeyNumber(), Binary(data), trailerNumber);
        EXPECT_EQ(WithoutTimes(sent),
                  WithHeader(fmt::format("{}+D1+2", m_layout.hbciVersion), envelope, m_layout.hnhbk));
        return testbank::DecryptData(SessionKey(cryptogram), data).value();
    }

    std::string SessionKey(const std::string& cryptogram) const
    {
        // With RDH the session key was encrypted for the bank, so the bank's private key opens it,
        // in the cipher mode of the profile.
        if (m_rdhVersion)
            return testbank::DecryptSessionKey(testbank::FindRdhProfile(m_rdhVersion)->cipherMode, m_bankKey,
                                               cryptogram)
                .value();
        // With DDV the cryptogram made by anna's medium is opened by bernd's. This works only as
        // long as both media hold the same ciphering key.
        return testbank::FromHex(test::Utf8(
            Call(m_signers[1].medium, &IFNXSecurity::DecryptSessionKey, fnxUserCipheringKeyID, HexOf(cryptogram))));
    }

    // The segment number appears twice, the second time in the reference before /test_message that
    // the matching trailer repeats. For anna alone with RDH 2 in version 300 the text begins
    // HNSHK:2:4+RDH:2+2+2/test_message+1+1+1::SYS-anna+7+ and ends with anna:S:2:1'.
    std::string Header(int number, int role, std::string_view user) const
    {
        return fmt::format("HNSHK:{0}:{1}+{2}{3}+{0}/test_message+1+{4}+{5}+7+{6}+{7}+280:12345678:{8}:S:{9}:1'",
                           number, m_layout.hnshk, Profile(), m_procedure.function, role, Identification(user), kTime,
                           m_procedure.hashAndSignature, user, KeyNumber());
    }

    // Takes the signature from the message, and checks it against its header and the order.
    std::string Trailer(int number, int headerNumber, size_t signer, const std::string& inside,
                        const std::string& order) const
    {
        // The signature bytes found here are put back into the returned text, so the comparison in
        // Check cannot fail because of them. Whether they are right is decided by VerifySignature
        // below.
        const std::string head = fmt::format("HNSHA:{}:{}+{}/test_message+", number, m_layout.hnsha, headerNumber);
        const std::string signature = BinaryAfter(inside, head);
        // The head is cut out of the received text and not built by Header, since the digest needs
        // its real timestamp. Its first apostrophe ends the segment, because neither the user
        // names nor the binary ID used here contain one.
        const size_t start = inside.find(fmt::format("HNSHK:{}:", headerNumber));
        const std::string header = inside.substr(start, inside.find('\'', start) + 1 - start);
        // The RDH signature is verified with the signer's own signature key, the DDV signature
        // with the key that the medium holds under the bank's signature key ID.
        EXPECT_TRUE(Call(m_signers[signer].medium, &IFNXSecurity::VerifySignature,
                         m_rdhVersion ? fnxUserSignatureKeyID : fnxBankSignatureKeyID,
                         HexOf(testbank::Digest(m_procedure.hash, header + order)), HexOf(signature)));
        return head + Binary(signature) + "'";
    }

    Procedure m_procedure;
    int m_rdhVersion; // 0 for DDV.
    // Holds the layout of the latest Check and is empty until the first one.
    Layout m_layout{};
    // Must stay declared before m_signers, as must m_rdhVersion: members are initialised in the
    // order of their declaration, and NewSigner reads both.
    testbank::RsaKey m_bankKey = testbank::GenerateRsaKey(768);
    Party m_signers[2] = {NewSigner(u"anna"), NewSigner(u"bernd")};
};

// Parameter data by which a PIN change needs a TAN, and a balance request does not.
void GiveTanRules(const IPtr<IFNXCustomer>& customer)
{
    Call(customer, &IFNXCustomer::put_Fields, u"BPD",
         u"HIBPA:4:3:4+1+280:12345678+Testbank+1+1+300'HIPINS:5:1:4+1+1+0+5:20:6:::HKSAL:N:HKPAE:J'");
}

// Runs ten procedures in three HBCI versions with one and with two signers, so 60 messages in all.
// The trace line in Check names the combination that failed.
TEST(MessageAssembly, WritesRdhAndDdvMessagesAsTheStandardLaysThemOut)
{
    using testbank::Hash;
    // The first number is the RDH version, with 0 for DDV. It selects the medium class in
    // NewSigner and has to match the profile beside it.
    const std::pair<int, Procedure> procedures[] = {
        {0, {"DDV:1", "2", "1:999:1+6:1:999", "2"}},
        {1, {"RDH:1", "1", "1:999:1+6:10:16", "2"}},
        {2, {"RDH:2", "2", "1:999:1+6:10:17", "2"}},
        {3, {"RDH:3", "2", "1:1:1+6:10:18", "18", Hash::Sha1}},
        {5, {"RDH:5", "2", "1:1:1+6:10:18", "18", Hash::Sha1}},
        {6, {"RDH:6", "2", "1:3:1+6:10:18", "18", Hash::Sha256}},
        {7, {"RDH:7", "2", "1:6:1+6:10:19", "18", Hash::Sha256}},
        {8, {"RDH:8", "2", "1:3:1+6:10:18", "18", Hash::Sha256}},
        {9, {"RDH:9", "2", "1:6:1+6:10:19", "18", Hash::Sha256}},
        {10, {"RDH:10", "2", "1:6:1+6:10:19", "2", Hash::Sha256}},
    };
    // Has to come before the exchanges, whose constructors already create media and make keys.
    test::RegisterStandIn("media");
    for (const auto& [rdhVersion, procedure] : procedures) {
        KeyedExchange exchange(procedure, rdhVersion);
        for (const Layout& layout : kLayouts) {
            exchange.Check(layout, 1);
            exchange.Check(layout, 2);
        }
    }
}

TEST(MessageAssembly, WritesPinTanMessagesAsTheStandardLaysThemOut)
{
    // The placeholders are the HNSHK version, the profile with its plus sign, the timestamp and
    // the HNSHA version, in this order. The TAN 6:5+4 is expected as 6?:5?+4, because colon and
    // plus would otherwise separate elements.
    constexpr std::string_view kOneSigner =
        "HNSHK:2:{0}+{1}999+2/test_message+1+1+1::SYS-anna+7+{2}+1:999:1+6:10:16+280:12345678:anna:S:0:0'"
        "HKSAL:3:5+4711::280:12345678+N'"
        "HNSHA:4:{3}+2/test_message++pin-anna:6?:5?+4'";
    // Both heads come before the order and the trailers close in reverse, as with the keyed media.
    // Only anna was given a TAN, so bernd's trailer ends after the PIN.
    constexpr std::string_view kTwoSigners =
        "HNSHK:2:{0}+{1}999+2/test_message+1+3+1::SYS-bernd+7+{2}+1:999:1+6:10:16+280:12345678:bernd:S:0:0'"
        "HNSHK:3:{0}+{1}999+3/test_message+1+1+1::SYS-anna+7+{2}+1:999:1+6:10:16+280:12345678:anna:S:0:0'"
        "HKSAL:4:5+4711::280:12345678+N'"
        "HNSHA:5:{3}+3/test_message++pin-anna:6?:5?+4'"
        "HNSHA:6:{3}+2/test_message++pin-bernd'";
    for (const Layout& layout : kLayouts) {
        for (const auto& [signers, inside] : {std::pair{1, kOneSigner}, {2, kTwoSigners}}) {
            const auto message = NewMessage(layout.hbciVersion);
            Call(message, &IFNXMessage::put_NumSignaturesRequired, signers);
            const Party anna(CLSID_FNXSecurityTAN);
            anna.SetParameter(u"TAN", u"6:5+4");
            anna.Sign(message);
            // This party is gone before the message is sent, so its signature must not depend on
            // it any longer.
            if (signers == 2)
                Party(CLSID_FNXSecurityTAN, u"bernd").Sign(message, fnxSignerConfirms);

            const std::string_view profile = layout.hbciVersion == 300 ? "PIN:1+" : "";
            // The HNVSD data is the signed text itself, so the expected envelope can be written
            // without decrypting anything. Its length prefix is counted with the replaced
            // timestamps, which is right because they are as long as real ones.
            const std::string envelope = fmt::format(
                "HNVSK:998:{}+{}998+1+1::SYS-anna+{}+2:2:13:{}:5:1+280:12345678:anna:V:0:0+0'HNVSD:999:1+{}'HNHBS:{}:1+"
                "2'",
                layout.hnvsk, profile, kTime, Binary(std::string(8, '\0')),
                Binary(fmt::format(fmt::runtime(inside), layout.hnshk, profile, kTime, layout.hnsha)), 2 * signers + 3);
            EXPECT_EQ(WithoutTimes(anna.Send(message, true)),
                      WithHeader(fmt::format("{}+D1+2", layout.hbciVersion), envelope, layout.hnhbk));
        }
    }
}

// A host that reads the signature head back gets the key name's country code as the text that it always was.
TEST(MessageAssembly, GivesTheHostTheCountryCodeOfTheSignatureHeadAsAText)
{
    const Party party(CLSID_FNXSecurityTAN);
    const auto message = NewMessage(300);
    party.Sign(message);
    party.Send(message);
    const IPtr<IFNXSignatures> signatures = Call(message, &IFNXMessage::get_Signatures);
    const IPtr<IFNXSignature> signature = Call(signatures, &IFNXSignatures::get_Item, 0);
    const IPtr<IFNXSegment> header = Call(signature, &IFNXSignature::get_SignatureHeaderSegment);
    // Elements count from 1 and the segment head is the first. After it come profile, function,
    // reference, area, role, identification, signature ID, time, hash and signature algorithm,
    // which makes the key name element 12. Its first component is the country code.
    const Variant country = Call(header, &IFNXSegment::get_Item, Variant(12), Variant(1));
    // Ends the test on a mismatch, since bstrVal may be read only when the variant really holds a
    // text.
    ASSERT_EQ(country.vt, VT_BSTR);
    EXPECT_EQ(TextView(country.bstrVal), u"280");
}

TEST(MessageAssembly, IdentifiesTheSignerByRoleBankAndSettings)
{
    using Settings = std::vector<std::pair<TextView, TextView>>;
    struct Case
    {
        // A stretch of the signature head. In "+1+1+1::0+55+" the second 1 is the role, 1::0 the
        // identification with system ID 0, and 55 the signature ID.
        std::string expected;
        FNXSignerRole role = fnxSignerIsIssuer;
        // The second row changes only the fourth digit of this code, and the signature ID goes
        // from 1 to 0. The bank code also decides whether the CID 4142 is used: it yields the
        // bytes AB in one row and gives way to SYS-anna in the row with 70020270.
        TextView bankCode = u"12345678";
        Settings fields = {};
        Settings parameters = {};
    };
    const Case cases[] = {
        {"+1+1+1::0+1+", fnxSignerSynchronizeCustomerSystemID},
        {"+1+1+1::0+0+", fnxSignerSynchronizeCustomerSystemID, u"12375678"},
        {"+1+1+1::0+55+", fnxSignerSynchronizeCustomerSystemID, u"12345678", {{u"SpecialSignatureID", u"55"}}},
        {"+1+1+1::0+7+", fnxSignerSynchronizeCustomerSystemID, u"12345678", {}, {{u"IsUniqueSignatureID", u"1"}}},
        {"+1+1+1::SYS-anna+9999999999999999+", fnxSignerSynchronizeSignatureID},
        {"+1+1+1::0+1+", fnxSignerSubmitUserKeys},
        {"+1+1+1::0+0+", fnxSignerIsIssuer, u"12345678", {{u"CustomerSystemID", u""}, {u"SignatureID", u""}}},
        {"+1:@2@AB+7+", fnxSignerIsIssuer, u"12345678", {}, {{u"CID", u"4142"}}},
        {"+1::SYS-anna+7+", fnxSignerIsIssuer, u"70020270", {}, {{u"CID", u"4142"}}},
        {"+280:87654321:anna:S:2:1'", fnxSignerIsIssuer, u"12345678", {{u"USEBLZ", u"87654321"}}},
    };
    test::RegisterStandIn("media");
    for (const Case& row : cases) {
        const Party anna(CLSID_FNXSecurityRDH, u"anna", row.bankCode);
        anna.SetParameter(u"SecurityProcedureVersion", u"2");
        Call(anna.medium, &IFNXSecurity::GeneratePrivateKey, fnxUserSignatureKeyID);
        for (const auto& [name, value] : row.fields)
            anna.SetField(name, value);
        for (const auto& [name, value] : row.parameters)
            anna.SetParameter(name, value);
        const auto message = NewMessage(300);
        // Fields and parameters are set by now, so that they can take part in the signature head.
        anna.Sign(message, row.role);
        EXPECT_THAT(anna.Send(message), HasSubstr(row.expected));
    }
}

TEST(MessageAssembly, TakesVersionTanMethodAndKeyOwnerFromTheCustomer)
{
    const Party anna(CLSID_FNXSecurityTAN);
    anna.SetField(u"HBCIVersion", u"220");
    anna.SetField(u"ITANVerfahren", u"1");
    anna.SetField(u"Sicherheitsfunktion", u"942");
    anna.SetField(u"BankUserID", u"THEBANK");
    // Version 0 leaves the choice to the customer, whose HBCIVersion 220 then shows in the message
    // header, in HNSHK version 3 and in the missing profile element.
    const auto message = NewMessage(0);
    anna.Sign(message);

    EXPECT_THAT(anna.Send(message, true),
                testing::AllOf(HasSubstr("+220+D1+2'"), HasSubstr("HNSHK:2:3+942+"), HasSubstr(":THEBANK:V:")));
    EXPECT_EQ(Call(anna.medium, &IFNXSecurity::get_Parameter, u"SignatureMode"), u"ISO9796");
}

TEST(MessageAssembly, InsistsOnTheNumberOfSignatures)
{
    const Party anna(CLSID_FNXSecurityTAN);
    // Without a required number of signatures the message goes out unsigned. The order is then
    // segment 2 and the trailer 3, as no signature segments are counted.
    EXPECT_EQ(anna.Send(NewMessage(300)), WithHeader("300+D1+2", "HKSAL:2:5+4711::280:12345678+N'HNHBS:3:1+2'"));

    const auto message = NewMessage(300);
    Call(message, &IFNXMessage::put_NumSignaturesRequired, 2);
    anna.Sign(message);
    // One signature of two is too few. The failed attempt must leave the message open, since the
    // second signature is added right after it.
    EXPECT_THAT(FailureOf([&] { anna.Send(message); }),
                testing::FieldsAre(kSecurityError, "Anzahl Signaturen ist falsch"));
    anna.Sign(message);
    EXPECT_THAT(FailureOf([&] { anna.Sign(message); }),
                testing::FieldsAre(E_UNEXPECTED, "AddSignature: Already have all signatures (2)"));

    // Without customer and medium, the caller only wants to see what has been signed so far.
    EXPECT_THAT(test::BytesOf(Call(message, &IFNXMessage::GenerateMessageBuffer, nullptr, nullptr, 0, u"", 0, true)),
                testing::StartsWith("HNSHK:2:"));
    // Looking at the buffer must not count as sending, or the Send that follows would find the
    // message already used up.
    EXPECT_EQ(Call(message, &IFNXMessage::get_State), fnxMessageSigned);
    anna.Send(message);
    EXPECT_EQ(Call(message, &IFNXMessage::get_State), fnxMessageSent);
}

// Each failure strikes at a later stage: two while signing, one while encrypting. The same message
// is then completed, so a leftover from an attempt would show in the final text.
TEST(MessageAssembly, LeavesNothingHalfDoneAfterAFailure)
{
    const Party anna(CLSID_FNXSecurityTAN);
    const auto message = NewMessage(300);
    anna.SetParameter(u"CustomerSystemStatus", u"3");
    EXPECT_EQ(FailureOf([&] { anna.Sign(message); }).hr, kSecurityError);
    anna.SetParameter(u"CustomerSystemStatus", u"1");
    anna.SetParameter(u"PIN", u"");
    EXPECT_EQ(FailureOf([&] { anna.Sign(message); }).hr, kSecurityError);
    anna.SetParameter(u"PIN", u"12345");
    anna.Sign(message);

    // This medium has no key for the session key, which it only notices once the orders are encrypted.
    anna.SetParameter(u"EncryptionMode", u"4");
    EXPECT_EQ(FailureOf([&] { anna.Send(message, true); }).hr, E_NOTIMPL);

    // Each [^']* stays within one segment and the whole text must match. A second signature head
    // or a remaining envelope would shift the numbers 2 to 5 and fail here.
    EXPECT_THAT(anna.Send(message),
                testing::MatchesRegex("HNHBK[^']*'HNSHK:2[^']*'HKSAL:3[^']*'HNSHA:4[^']*'HNHBS:5[^']*'"));
}

TEST(MessageAssembly, AsksAContactForATanThatTheOrderNeeds)
{
    Party anna(CLSID_FNXSecurityTAN);
    GiveTanRules(anna.customer);
    // The rules are written into a customer, exported as XML and loaded into a contact that takes
    // the customer's place. The contact thus knows from the same data which orders need a TAN.
    const BString record = Call(anna.customer, &IFNXCustomer::get_Fields, u"XML");
    anna.customer = CreateInstance<IFNXCustomer>(CLSID_FNXContact);
    anna.SetField(u"XML", record);

    // Used from the back: first a refusal that nevertheless carries a TAN, then a success without
    // one, and last a success with 4711. The first two must make signing fail.
    std::vector<std::u16string> answers = {
        u"<Rs><Status><StatusCode>0</StatusCode><StatusDesc>OK</StatusDesc></Status><TAN>4711</TAN></Rs>",
        u"<Rs><Status><StatusCode>0</StatusCode><StatusDesc>OK</StatusDesc></Status></Rs>",
        u"<Rs><Status><StatusCode>1</StatusCode><StatusDesc>No</StatusDesc></Status><TAN>4711</TAN></Rs>"};
    const test::EventSink host(CreateInstance<IUnknown>(CLSID_FNXStorage).Get(), DFNXBankingEvents::kIid,
                               [&](DISPID, const std::vector<VARIANT>& arguments) {
                                   // Other events reach this sink too and must not use up an
                                   // answer.
                                   if (!TextView(arguments[1].bstrVal).starts_with(u"<OpenTanDialogRq"))
                                       return;
                                   *arguments[2].pbstrVal = BString(answers.at(answers.size() - 1)).Detach();
                                   // One answer serves one request. Were there a fourth request,
                                   // at() would throw, because size() - 1 wraps around for an
                                   // empty vector.
                                   answers.pop_back();
                               });

    // The balance request needs no TAN. If it asked for one, it would receive the refusal and fail
    // at once.
    anna.Sign(NewMessage(300));
    const auto pinChange = NewMessage(300, {"HKPAE:0:1+newpin'"});
    EXPECT_EQ(FailureOf([&] { anna.Sign(pinChange); }).hr, E_ABORT);
    EXPECT_EQ(FailureOf([&] { anna.Sign(pinChange); }).hr, E_ABORT);
    anna.Sign(pinChange);
    EXPECT_THAT(anna.Send(pinChange), HasSubstr("++pin-anna:4711'"));
}

TEST(MessageAssembly, TracesNoPinOrTan)
{
    // Signs and sends a PIN change in two HBCI versions, with secrets in the order, the PIN and
    // the TAN. Each contains the word secret, so a single search finds whatever leaks.
    const auto changePins = [] {
        for (const auto& [version, order] : {std::pair{300, "HKPAE:0:1+new?+secret'"}, {220, "DKPAE:0:1+secret'"}}) {
            const auto message = NewMessage(version, {order});
            Call(message, &IFNXMessage::put_NumSignaturesRequired, 2);
            const Party signers[] = {{CLSID_FNXSecurityTAN}, {CLSID_FNXSecurityTAN, u"bernd"}};
            for (const Party& signer : signers) {
                signer.SetParameter(u"PIN", u"old'secret");
                // The text is padded with x to 200 characters. Signing must refuse it without
                // quoting it in the error description.
                signer.SetParameter(u"TAN", Format(u"{:x<200}", u"too long a secret"));
                EXPECT_THAT(FailureOf([&] { signer.Sign(message); }),
                            testing::FieldsAre(Not(S_OK), Not(HasSubstr("secret"))));
                signer.SetParameter(u"TAN", u"tan:secret");
                signer.Sign(message);
            }
            // The message itself still has to carry the real PIN and TAN; masking concerns the
            // traces alone.
            EXPECT_THAT(signers[0].Send(message, true), HasSubstr("++old?'secret:tan?:secret'"));
        }
    };
    // The order is matched in the 300 message and the trailer, with HNSHA version 1, in the 220
    // message, so both must have been traced. The eleven asterisks equal the length of
    // new?+secret, old?'secret and tan?:secret, each counted with its escape character.
    const auto isMasked = testing::AllOf(Not(HasSubstr("secret")), HasSubstr("HKPAE:4:1+***********'"),
                                         HasSubstr("HNSHA:6:1+2/test_message++***********:***********'"));
    const std::filesystem::path log = test::Home() / "trace.txt";
    SetSetting(u"HbciLogFile", platform::FromPath(log));
    SetSetting(u"IsTraceOn", u"1");

    changePins();
    EXPECT_THAT(platform::ReadFile(log), isMasked);

    // From here on a monitor listens as well. The second run checks what it receives and reads the
    // log file again.
    test::TraceRecorder monitor;
    changePins();
    EXPECT_THAT(monitor.Take(), isMasked);
    EXPECT_THAT(platform::ReadFile(log), isMasked);
}

TEST(MessageAssembly, ShowsTheBufferToTheMonitorBeforeSigningAndEncrypting)
{
    std::vector<std::pair<DISPID, LONG>> moments;
    const test::EventSink sink(CreateInstance<IUnknown>(CLSID_FNXMonitor).Get(), DFNXMonitorEvents::kIid,
                               [&](DISPID event, const std::vector<VARIANT>& arguments) {
                                   // The segments are counted inside the handler, because the
                                   // buffer goes on changing after the event. Events whose first
                                   // argument is no object are passed over.
                                   if (arguments[0].vt == VT_UNKNOWN)
                                       moments.emplace_back(event, Call(Query<IFNXMessageBuffer>(arguments[0].punkVal),
                                                                        &IFNXMessageBuffer::get_SegmentCount));
                               });
    const Party anna(CLSID_FNXSecurityTAN);
    const auto message = NewMessage(300);
    anna.Sign(message);
    anna.Send(message, true);
    // Before signing, the buffer holds the signature head and the order, hence 2. Before
    // encrypting, the signature trailer has been added, hence 3.
    EXPECT_THAT(moments, testing::ElementsAre(testing::Pair(DFNXMonitorEvents::kBeforeSignMessageBuffer, 2),
                                              testing::Pair(DFNXMonitorEvents::kBeforeEncryptMessageBuffer, 3)));
}

} // namespace
