/*
 * Tests how a message takes in the bank's reply, how it is stored and loaded again, and what the
 * summary makes of the return codes. Replies are built as wire text from the inside out: segments,
 * then an optional signature and envelope, then Reply, which adds the trailer and a header with
 * the final length. The request comes from SentBy, which signs before it sends, or is loaded from
 * its stored form. Outline and the saved bytes then show where the segments went. Dialog D1 and
 * message number 2 recur in the constants and expected texts, so they can only be changed
 * together.
 */
#include "Messages.h"
#include "bank/Crypto.h"
#include "messages/ReturnMessageSummary.h"
#include "messages/qvFNXMessage.h"

using test::Binary;
using test::FailureOf;
using test::NewMessage;
using test::Party;
using test::WithHeader;
using testing::HasSubstr;

namespace {

using Message = IPtr<IFNXMessage2>;

const std::string kAccepted = "HIRMG:3:2+0010::Angenommen'";
// Carries message number 2, the same as the header that Reply writes. In dialog D1 a trailer with
// another number, such as 3, gets the reply refused.
const std::string kTrailer = "HNHBS:9:1+2'";
// REF is the reference that the HNSHA has to repeat. A plus follows it here, so a search for REF
// with the closing quote finds the trailer and not this header.
const std::string kPinTanSignatureHeader =
    "HNSHK:2:4+PIN:1+999+REF+1+1+2::SYS+1+1+1:999:1+6:10:16+280:12345678:anna:S:0:0'";

// The trailer is joined on before WithHeader runs, because the length in the header counts the
// whole message.
std::string Reply(const std::string& inside)
{
    return WithHeader("300+D1+2", inside + kTrailer);
}

// Wraps data in the pair HNVSK and HNVSD. Binary puts the byte count in front, so quotes and plus
// signs inside the data do not end a segment or a field. The PIN tests pass plain segments as data
// and leave the default cryptogram; RdhBank::Encrypted passes ciphertext and a real one.
std::string Envelope(std::string_view data, std::string_view cryptogram = "00000000", int keyVersion = 1)
{
    return fmt::format("HNVSK:998:3+PIN:1+998+1+2::SYS+1+2:2:13:{}:5:1+280:12345678:anna:V:1:{}+0'HNVSD:999:1+{}'",
                       Binary(cryptogram), keyVersion, Binary(data));
}

// A message that has gone out as number 2 of the dialog D1. Its signature has the numbers 2 and 5.
Message SentBy(const Party& party)
{
    // Two equal orders, so that replies can tell them apart by number alone: with the signature
    // around them they get 3 and 4.
    Message message = NewMessage(300, {test::kBalanceRequest, test::kBalanceRequest});
    // Signing comes before sending, since the signature's two segments are part of what goes out
    // and take numbers of their own.
    party.Sign(message);
    party.Send(message);
    return message;
}

// Gives type and number, as in HKSAL:3, and a dash for a segment that is not there. The dash keeps
// the places in an outline fixed, so a missing acknowledgement cannot be taken for the next value.
std::string Name(const IPtr<IFNXSegment>& segment)
{
    if (!segment)
        return "-";
    return fmt::format("{}:{}", test::Utf8(Call(segment, &IFNXSegment::get_Type)),
                       Call(segment, &IFNXSegment::get_SeqNo));
}

// Walks a COM collection by its zero-based index and joins what describe returns for the items. An
// empty collection gives [].
template <class Collection, class Describe>
std::string List(const IPtr<Collection>& collection, Describe describe)
{
    std::vector<std::string> items;
    for (LONG i = 0; i < Call(collection, &Collection::get_Count); ++i)
        items.push_back(describe(Call(collection, &Collection::get_Item, i)));
    return fmt::format("[{}]", fmt::join(items, ", "));
}

// The acknowledgement, the transactions, the signatures and the orphans.
std::string Outline(const Message& message)
{
    // Reads as order, acknowledgement, responses: "HKSAL:3 - [HISAL:8]" is order 3 without an
    // acknowledgement but with one response.
    const auto transaction = [](const IPtr<IFNXTransaction>& item) {
        return fmt::format("{} {} {}", Name(Call(item, &IFNXTransaction::get_OrderSegment)),
                           Name(Call(item, &IFNXTransaction::get_Acknowledgement)),
                           List(Call(item, &IFNXTransaction::get_ResponseSegments), Name));
    };
    // Each half of a signature has its own acknowledgement, so the four names are header, its
    // acknowledgement, value, its acknowledgement.
    const auto signature = [](const IPtr<IFNXSignature>& item) {
        return fmt::format("{} {} {} {}", Name(Call(item, &IFNXSignature::get_SignatureHeaderSegment)),
                           Name(Call(item, &IFNXSignature::get_SignatureHeaderAcknowledgement)),
                           Name(Call(item, &IFNXSignature::get_SignatureValueSegment)),
                           Name(Call(item, &IFNXSignature::get_SignatureValueAcknowledgement)));
    };
    return fmt::format("{} {} {} {}", Name(Call(message, &IFNXMessage::get_Acknowledgement)),
                       List(Call(message, &IFNXMessage::get_Transactions), transaction),
                       List(Call(message, &IFNXMessage::get_Signatures), signature),
                       List(Call(message, &IFNXMessage::get_OrphanResponseSegments), Name));
}

Message Loaded(std::string_view stored)
{
    // The new message starts with version 220 and a balance order, and loading has to replace
    // both. If something were left over, the outlines and saved bytes that the tests compare would
    // show it.
    Message message = NewMessage(220);
    frame::LoadObjectFromBytes(message.Get(), stored);
    return message;
}

// An RDH customer, and the bank that answers her.
struct RdhBank
{
    // The version must be one that FindRdhProfile finds, as the result is bound to the reference
    // at once. The body may already use key, because the member initialisers run before it.
    explicit RdhBank(int rdhVersion) : profile(*testbank::FindRdhProfile(rdhVersion))
    {
        // The procedure version is set before the keys are generated under it.
        anna.SetParameter(u"SecurityProcedureVersion", Format(u"{}", rdhVersion));
        // The temporary ciphering key gives the customer a second key that can decrypt. A reply
        // names version 1 for the current key and 2 for this one.
        for (const FNXKeyIDs id : {fnxUserSignatureKeyID, fnxUserCipheringKeyID, fnxTempCipheringKeyID})
            Call(anna.medium, &IFNXSecurity::GeneratePrivateKey, id);
        // Gives the medium the bank's public key in version 1, against which it checks what Signed
        // produces.
        Call(anna.medium, &IFNXSecurity::ImportPublicKey, fnxBankSignatureKeyID, rdhVersion, 1,
             BString(testbank::ToHex(key.modulus)), 0, u"");
    }

    // `head` is the version of the HNSHK, with its security profile if it has one.
    std::string Signed(std::string_view head, const std::string& segments) const
    {
        // The signature covers the text from the HNSHK up to the last quote before the HNSHA, so
        // these bytes must go into the reply unchanged.
        const std::string covered =
            fmt::format("HNSHK:2:{}+2+REF+1+1+2::SYS+1+1+1:6:1+6:10:19+280:12345678:bank:S:1:1'{}", head, segments);
        const std::string signature = testbank::Sign(profile, key, testbank::Digest(profile.hash, covered));
        // The trailer says ref where the header says REF. Replies built here are expected to be
        // accepted, so the comparison of references must not depend on case.
        return fmt::format("{}HNSHA:8:2+ref+{}'", covered, Binary(signature));
    }

    // Encrypts the session key for userKey but writes namedVersion into the envelope. The two are
    // independent, so that a test can name a version that does not belong to the key.
    std::string Encrypted(const std::string& segments, FNXKeyIDs userKey, int namedVersion) const
    {
        // The medium hands out the modulus as hex text, while the cipher functions take bytes.
        const std::string modulus =
            testbank::FromHex(test::Utf8(Call(anna.medium, &IFNXSecurity::get_KeyAttribute, userKey, fnxKeyModulus)));
        return Envelope(testbank::EncryptData(sessionKey, segments),
                        testbank::EncryptSessionKey(profile.cipherMode, modulus, sessionKey), namedVersion);
    }

    const testbank::RdhProfile& profile;
    // Made anew for each bank, so signatures differ from run to run and no test may expect fixed
    // bytes.
    testbank::RsaKey key = testbank::GenerateRsaKey(768);
    // Exactly 16 characters long; a change of the text has to keep that length.
    std::string sessionKey = "sixteen bytes...";
    Party anna{CLSID_FNXSecurityRDH};
};

TEST(MessageResponse, SortsEverySegmentIntoItsPlaceAndKeepsThemThereWhenStored)
{
    const Party anna(CLSID_FNXSecurityTAN);
    // A TAN is set so that the stored form can be checked for leaving it out.
    anna.SetParameter(u"TAN", u"654321");
    const Message message = SentBy(anna);
    // The third number of a segment head refers to a request segment. HIRMS with 4, 2 and 5 go to
    // the second order, the signature header and the signature value; 9 matches nothing, so that
    // one is an orphan. HISAL:8 and the unknown HIXYZ answer order 3, the latter with a quote as
    // binary data. HISAL:10 refers to the signature header, which takes no responses, and HIBPA to
    // nothing. HIKIM becomes an orphan although it names order 3.
    const std::string segments = kAccepted + "HIRMS:4:2:4+0020::a'HIRMS:5:2:2+0020::b'HIRMS:6:2:5+0020::c'"
                                             "HIRMS:7:2:9+0020::d'HISAL:8:5:3+x'HIXYZ:19:1:3+@1@''HISAL:10:5:2+x'"
                                             "HIKIM:11:2:3+a+b'HIBPA:12:3+x'";
    EXPECT_EQ(anna.Receive(message, Reply(Envelope(kPinTanSignatureHeader + segments + "HNSHA:13:2+REF'"))),
              fnxMessageFlagEncrypted | fnxMessageFlagSignature);
    // The signature shown is the request's own, with numbers 2 and 5; the HNSHA:13 of the reply
    // does not replace it.
    EXPECT_EQ(Outline(message), "HIRMG:3 [HKSAL:3 - [HISAL:8, HIXYZ:19], HKSAL:4 HIRMS:4 []] "
                                "[HNSHK:2 HIRMS:5 HNSHA:5 HIRMS:6] [HIRMS:7, HISAL:10, HIKIM:11, HIBPA:12]");

    // Nothing in the stored form tells an orphan without a reference from an order.
    Call(Call(message, &IFNXMessage::get_OrphanResponseSegments), &IFNXSegments::Remove, 3);
    // Taken after the orphan without a reference, HIBPA at index 3, has been removed, since that
    // one would come back as an order.
    const std::string stored = frame::SaveObjectToBytes(message.Get());
    EXPECT_THAT(stored, testing::StartsWith("QVMSG::2+8+1+D1+2+300'HKSAL:3:5+"));
    // The stored trailer ends right after the reference, so neither PIN nor TAN is kept.
    EXPECT_THAT(stored, HasSubstr("'HNSHA:5:2+2/test_message'"));
    // White space around the stored text is ignored when loading and does not come back when
    // saving.
    const Message copy = Loaded("\r\n" + stored + " \t\n");
    EXPECT_EQ(Outline(copy), Outline(message));
    EXPECT_EQ(frame::SaveObjectToBytes(copy.Get()), stored);
}

// Covers a dialog called unbekannt with numbers that fit nothing, 77 and 9999, a header of version
// 1 with HBCI 201, and bare acknowledgements without header or trailer. They are accepted with no
// flags set, and the request keeps its own D1 and 2.
TEST(MessageResponse, AcceptsWhatBanksSendWhenTheyCouldNotReadTheRequest)
{
    const Party anna(CLSID_FNXSecurityTAN);
    for (const std::string& reply :
         {WithHeader("300+unbekannt+77", kAccepted + "HNHBS:3:1+9999'"),
          WithHeader("201+D1+2", kAccepted + kTrailer, 1), kAccepted + kAccepted + kAccepted}) {
        // Every reply gets a request of its own, because taking in an answer moves the message out
        // of the sent state.
        const Message message = SentBy(anna);
        EXPECT_EQ(anna.Receive(message, reply), 0) << reply;
        EXPECT_THAT(frame::SaveObjectToBytes(message.Get()), testing::StartsWith("QVMSG::2+8+1+D1+2+"));
    }
}

TEST(MessageResponse, LearnsTheDialogFromTheFirstAnswer)
{
    const Party anna(CLSID_FNXSecurityTAN);
    // Dialog 0 means that no dialog has been opened yet. The answer names NEW, which is taken
    // over, while the message keeps its number 1 although the reply's header says 5. The second
    // field goes from 4 to 8 once the answer is in.
    const Message first = Loaded("QVMSG::2+4+0+0+1+300'");
    anna.Receive(first, WithHeader("300+NEW+5", kAccepted + "HNHBS:3:1+1'"));
    EXPECT_THAT(frame::SaveObjectToBytes(first.Get()), testing::StartsWith("QVMSG::2+8+0+NEW+1+"));

    // Without a medium, the signature is not checked but kept.
    const Message unsent = NewMessage(300, {});
    const std::string reply = Reply(Envelope(kPinTanSignatureHeader + kAccepted + "HNSHA:4:2+REF'"));
    EXPECT_EQ(Call(unsent, &IFNXMessage::ParseMessageBuffer, CreateMessageBuffer(reply), nullptr, nullptr),
              fnxMessageFlagEncrypted);
    EXPECT_EQ(Outline(unsent), "HIRMG:3 [] [HNSHK:2 - HNSHA:4 -] []");
    EXPECT_THAT(frame::SaveObjectToBytes(unsent.Get()), testing::StartsWith("QVMSG::2+2+0+D1+2+"));
}

TEST(MessageResponse, RejectsAMalformedReplyAndTracesWhy)
{
    // Replaces the first occurrence only. The searched text has to be present, or replace throws
    // std::out_of_range before the message is tested at all.
    const auto changed = [](std::string text, std::string_view from, std::string_view to) {
        return text.replace(text.find(from), from.size(), to);
    };
    // Changes made to this finished reply keep its size, or the length check would refuse it
    // before the intended one. Changes that alter the size belong inside Reply, which counts
    // afterwards.
    const std::string good = Reply(kAccepted);
    const std::string signedPart = kPinTanSignatureHeader + kAccepted + "HNSHA:4:2+REF'";
    // Pairs a reply with the trace line that must explain its refusal. An empty line fits whatever
    // was traced, so those cases test the error code alone. The length that is too large by 1 <<
    // 32 would look right if it were cut to 32 bits.
    const std::pair<std::string, std::string> cases[] = {
        {Reply(""), ""},
        {"<html/>", ""},
        {changed(good, "HNHBK:1", "HNHBK:2"), "Response: HNHBK has not seqno 1!\n"},
        {good.substr(0, good.size() - 1), "Response: Length in HNHBK does not match!\n"},
        {changed(good, fmt::format("{:012}", good.size()), fmt::format("{:012}", good.size() + (1ULL << 32))),
         "Response: Length in HNHBK does not match!\n"},
        {changed(good, "D1", "D2"), "Response: DialogID does not match ours!\n"},
        {changed(good, "D1+2", "D1+3"), "Response: SeqNo 3 unexpected (expected 2)!\n"},
        {changed(good, "HNHBS:9:1", "HNHBS:9:2"), "Response: Trailer is not HNHBS version 1!\n"},
        {changed(good, "HNHBS:9:1+2", "HNHBS:9:1+3"), "Response: Message SeqNo of HNHBS does not match!\n"},
        {Reply(Envelope(kAccepted) + kAccepted), "_Decrypt: Does not have exactly 2 segments!\n"},
        {Reply(changed(Envelope(kAccepted), "HNVSD", "HNVSX")), "_Decrypt: HNVSK without HNVSD!\n"},
        {Reply(changed(Envelope(kAccepted), "998:3", "998:4")), "HNVSK: Header is not HNVSK version 2 or 3!\n"},
        {Reply(kPinTanSignatureHeader), "_Unsign: Less that 2 segments!\n"},
        {Reply(signedPart + kAccepted), "_Unsign: HNSHK without HNSHA!\n"},
        {Reply(changed(signedPart, "HNSHK:2:4", "HNSHK:2:2")), "Response: Signature header is not HNSHK version 3!\n"},
        {Reply(changed(signedPart, "HNSHA:4:2", "HNSHA:4:3")), "Response: Signature trailer is not HNSHA version 1!\n"},
        {Reply(changed(signedPart, "REF'", "FER'")), "Response: Signature reference does not refer to header!\n"},
    };
    const Party anna(CLSID_FNXSecurityTAN);
    test::TraceRecorder trace;
    for (const auto& [reply, line] : cases) {
        EXPECT_EQ(FailureOf([&] { anna.Receive(SentBy(anna), reply); }).hr, kMalformedResponse) << reply;
        // Take also empties the recorder, so a line from one case cannot satisfy the next.
        EXPECT_THAT(trace.Take(), HasSubstr(line));
    }

    // For PIN/TAN, a signature value in the bank's trailer that does not check out gives a warning
    // and the reply is still accepted. A refusal would throw here and end the test.
    anna.Receive(SentBy(anna), Reply(changed(signedPart, "REF'", "REF+@3@bad'")));
    EXPECT_THAT(trace.Take(), HasSubstr("Warnung: Signaturprüfung für PIN/TAN schlug fehl.\r\n"));
}

TEST(MessageResponse, DecryptsWithTheNamedKeyAndVerifiesTheBanksSignature)
{
    // The media have to be registered before RdhBank creates its RDH medium.
    test::RegisterStandIn("media");
    test::TraceRecorder trace;
    for (const int version : {1, 5, 10}) {
        const RdhBank bank(version);
        const Party& anna = bank.anna;
        const auto failureOf = [&](const std::string& inside) {
            // The message is signed and sent anew for each call, so an earlier failure leaves
            // nothing behind.
            return FailureOf([&] { anna.Receive(SentBy(anna), Reply(inside)); }).hr;
        };
        // Version 4 of the HNSHK names a security profile such as RDH:10, while the version 3 used
        // below has none. Both must verify.
        const std::string answer = bank.Signed(fmt::format("4+RDH:{}", version), kAccepted);
        // Version 1 leads to the current key and 2 to the temporary one. The unknown version 99
        // must fall back to the current key, for which that envelope was really encrypted.
        for (const std::string& envelope :
             {bank.Encrypted(answer, fnxUserCipheringKeyID, 1), bank.Encrypted(answer, fnxTempCipheringKeyID, 2),
              bank.Encrypted(bank.Signed("3", kAccepted), fnxUserCipheringKeyID, 99)}) {
            EXPECT_EQ(anna.Receive(SentBy(anna), Reply(envelope)), fnxMessageFlagEncrypted | fnxMessageFlagSignature);
        }
        // The envelope names version 1 but was made for the temporary key, so the current key
        // cannot recover the session key.
        EXPECT_EQ(failureOf(bank.Encrypted(answer, fnxTempCipheringKeyID, 1)), kSecurityError);

        // A forger gains nothing by calling the signature a PIN.
        std::string forged = answer;
        // Both replies go without an envelope, so the failure comes from the signature. In the
        // first, 0010 becomes 0020 after signing; the second brings a PIN header to a medium that
        // expects RDH.
        for (const std::string& inside :
             {forged.replace(forged.find("0010"), 4, "0020"), kPinTanSignatureHeader + kAccepted + "HNSHA:4:2+REF'"}) {
            // Throws away what the earlier replies traced, so that the text checked below comes
            // from this one.
            trace.Take();
            EXPECT_EQ(failureOf(inside), kSecurityError);
            EXPECT_THAT(trace.Take(), HasSubstr("_Unsign: Invalid Signature!\r\n"));
        }
    }
}

TEST(MessageResponse, SurvivesAnyCutAndAnyChangedByte)
{
    const Party anna(CLSID_FNXSecurityTAN);
    // The sent request is kept as bytes and loaded afresh for each trial, so no reply meets a
    // message that an earlier one has changed.
    const std::string stored = frame::SaveObjectToBytes(SentBy(anna).Get());
    const std::string reply =
        Reply(Envelope(kPinTanSignatureHeader + kAccepted + "HIRMS:4:2:3+3010::a'HNSHA:5:2+REF'"));
    for (size_t i = 0; i < reply.size(); ++i) {
        // Cuts run from the empty text to one byte short, and none of them may be accepted.
        EXPECT_EQ(FailureOf([&] { anna.Receive(Loaded(stored), reply.substr(0, i)); }).hr, kMalformedResponse) << i;
        // The length 7 is given because the zero byte would otherwise end the view. The others are
        // characters with a meaning in the syntax, and a digit that upsets numbers and lengths.
        for (const char byte : std::string_view("'+:?@9\0", 7)) {
            const Message message = Loaded(stored);
            // The outcome is left open, since a changed byte may still give a valid reply, or be
            // the same byte as before.
            const HRESULT hr = FailureOf([&] { anna.Receive(message, std::string(reply).replace(i, 1, 1, byte)); }).hr;
            // A reply is taken in whole or not at all: after a failure the message must still
            // count as sent.
            EXPECT_EQ(Call(message, &IFNXMessage::get_State), FAILED(hr) ? fnxMessageSent : fnxMessageDone);
            // The summary has to cope with whatever a damaged reply left in the message, so it
            // runs after failures too.
            ReturnMessageSummary().Evaluate(message.Get());
        }
    }
}

TEST(StoredMessage, ReadsTheOldFormAndKeepsWhatCameBeforeAFault)
{
    // Form 1 has no HBCI version, so saving in form 2 writes 0 for it. The PIN and TAN after the
    // reference in the old trailer are dropped.
    const Message old = Loaded("QVMSG::1+2+1+D9+7'HKSAL:3:5+x'HNSHA:4:1+REF++12345:654321'");
    EXPECT_EQ(frame::SaveObjectToBytes(old.Get()), "QVMSG::2+2+1+D9+7+0'HKSAL:3:5+x'HNSHA:4:1+REF'");

    // The second segment lacks its closing quote. Loading fails, yet HKKAZ:2, which was read
    // before the fault, stays, and the earlier content is gone.
    EXPECT_EQ(FailureOf([&] { frame::LoadObjectFromBytes(old.Get(), "HKKAZ:2:5+x'HKSAL:3:5+cut"); }).hr, E_FAIL);
    EXPECT_EQ(Outline(old), "- [HKKAZ:2 - []] [] []");
}

TEST(StoredMessage, LeavesOutTheNewPinOfAPinChange)
{
    const Party anna(CLSID_FNXSecurityTAN);
    // The question mark escapes the plus, so the new PIN is one value that contains a separator.
    const Message message = NewMessage(300, {"HKPAE:0:1+new?+secret'", "DKPAE:0:1+secret'"});
    anna.Sign(message);
    // Both orders are stored with their heads but without their data, while the text sent to the
    // bank below still has the new PIN.
    EXPECT_THAT(frame::SaveObjectToBytes(message.Get()), HasSubstr("'HKPAE:3:1'DKPAE:4:1'HNSHK:2:"));
    EXPECT_THAT(anna.Send(message), HasSubstr("'HKPAE:3:1+new?+secret'"));
}

TEST(StoredMessage, IsNotSavedWithoutAResponseOrAnOrphanThatCannotBeWritten)
{
    for (const bool isOrphan : {false, true}) {
        const Message message = NewMessage(300);
        const auto transaction = Call(Call(message, &IFNXMessage::get_Transactions), &IFNXTransactions::get_Item, 0);
        const auto segments = isOrphan ? Call(message, &IFNXMessage::get_OrphanResponseSegments)
                                       : Call(transaction, &IFNXTransaction::get_ResponseSegments);
        // The segment has a type and a version but no content. Saving must report failure for it
        // in either collection instead of silently leaving it out.
        Call(segments, &IFNXSegments::Add, CreateSegment(u"HISAL", 5), -1);
        EXPECT_TRUE(FAILED(FailureOf([&] { frame::SaveObjectToBytes(message.Get()); }).hr));
    }
}

TEST(MessageCollections, FindTheirEntriesAndKeepTheMessageAlive)
{
    // The five signature segments make three entries. HNSHA:9 has no header before it and stands
    // alone at index 0; HNSHK:3 and HNSHA:7 share index 1, and HNSHK:2 and HNSHA:8 share index 2.
    Message message = Loaded("HKSAL:4:5'HKKAZ:5:6'HKKAZ:6:5'HNSHA:9:2'HNSHK:3:4'HNSHK:2:4'HNSHA:7:2'HNSHA:8:2'");
    const auto transactions = Call(message, &IFNXMessage::get_Transactions);
    const auto signatures = Call(message, &IFNXMessage::get_Signatures);
    // Drops the test's own reference, so from here on the two collections have to keep the message
    // alive.
    message = nullptr;

    const auto first = Call(transactions, &IFNXTransactions::get_Item, 0);
    // The transaction stays at index 0 without an order, and the searches below have to pass over
    // it.
    Call(first, &IFNXTransaction::put_OrderSegment, nullptr);
    EXPECT_EQ(Call(transactions, &IFNXTransactions::FindTransaction, first), 0);
    // Version 0 accepts any version and finds the first HKKAZ at index 1; version 5 skips that
    // one, which has version 6. The type must match in case.
    EXPECT_EQ(Call(transactions, &IFNXTransactions::FindTransactionType, u"HKKAZ", 0), 1);
    EXPECT_EQ(Call(transactions, &IFNXTransactions::FindTransactionType, u"HKKAZ", 5), 2);
    EXPECT_EQ(Call(transactions, &IFNXTransactions::FindTransactionType, u"HKKAZ", 999), -1);
    EXPECT_EQ(Call(transactions, &IFNXTransactions::FindTransactionType, u"hkkaz", 0), -1);
    EXPECT_EQ(Call(transactions, &IFNXTransactions::FindTransactionSeqNo, 6), 2);
    EXPECT_EQ(Call(signatures, &IFNXSignatures::FindSignatureHeaderSeqNo, 2), 2);
    EXPECT_EQ(Call(signatures, &IFNXSignatures::FindSignatureValueSeqNo, 7), 1);

    // Starts at zero so that the -1 expected below proves that each failing call wrote its result.
    LONG indexes[4] = {};
    EXPECT_EQ(transactions->FindTransactionType(nullptr, 0, &indexes[0]), E_INVALIDARG);
    EXPECT_EQ(transactions->FindTransactionSeqNo(-1, &indexes[1]), E_INVALIDARG);
    EXPECT_EQ(signatures->FindSignatureHeaderSeqNo(1000, &indexes[2]), E_INVALIDARG);
    // The same number 1000 gives another error here than for the header, and callers may see
    // either.
    EXPECT_EQ(signatures->FindSignatureValueSeqNo(1000, &indexes[3]), DISP_E_OVERFLOW);
    EXPECT_THAT(indexes, testing::Each(-1));
    EXPECT_EQ(FailureOf([&] { Call(signatures, &IFNXSignatures::get_Item, 3); }).hr, DISP_E_BADINDEX);
}

TEST(MessageCollections, TakeANumberedHirmgForTheAcknowledgement)
{
    // With number 0 the HIRMG is an order like any other; with number 1 it becomes the message's
    // acknowledgement.
    const Message message = NewMessage(300, {"HIRMG:0:2+0010::a'", "HIRMG:1:2+0010::b'"});
    EXPECT_EQ(Outline(message), "HIRMG:1 [HIRMG:0 - []] [] []");
    EXPECT_EQ(message->AddTransaction(nullptr), E_FAIL);
}

TEST(ReturnMessageSummary, ListsTheWarningsAndErrorsThatConcernTheUser)
{
    // Holds the segments, the worst code and the listed text. At most ten parameters are shown,
    // and the list ends at an empty one, so b:1::3 gives b:1. A code that cannot be read ends its
    // segment: after oops the 9210 is not seen. Without a readable code the result is 9000, and
    // without any HIRMG 9999. Texts appear in the order message, signature header, signature
    // trailer, orders, orphans, whatever order they came in.
    const std::tuple<std::string, LONG, std::string> cases[] = {
        {"HIRMS:4:2:3+0020::ok'", 9999, "Keine Rückmeldung zur Gesamtnachricht! (9999)\r\n"},
        {"HIRMG:2:2+0010::a+3060::b+9050::c+3920::d:942'HIRMS:4:2:3+3050::e+3040::f:more+9330::TAN falsch+9920::g'", 0,
         ""},
        {kAccepted + "HIRMS:4:2:3+3040::a+3060::b+9330::tan'", 9330, "a (3040)\r\nb (3060)\r\ntan (9330)\r\n"},
        {kAccepted + "HIRMS:4:2:3+9210::a:1:2:3:4:5:6:7:8:9:10:11+3999::b:1::3'", 9210,
         "a:1,2,3,4,5,6,7,8,9,10 (9210)\r\nb:1 (3999)\r\n"},
        // The second order asks for a key.
        {kAccepted + "HIRMS:4:2:4+9050::a+3010::b+3999::c'", 3010, ""},
        {kAccepted + "HIRMS:4:2:4+9100::a'", 9100, "a (9100)\r\n"},
        {"HIRMS:4:2:9+3005::orphan'HIRMS:5:2:3+3004::order'HIRMS:6:2:5+3003::trailer'HIRMS:7:2:2+3002::header'"
         "HIRMG:2:2+3001::message'",
         3005, "message (3001)\r\nheader (3002)\r\ntrailer (3003)\r\norder (3004)\r\norphan (3005)\r\n"},
        {kAccepted + "HIRMS:4:2:3+3999::a+oops::b+9210::c'", 3999, "a (3999)\r\n"},
        {kAccepted + "HIRMS:4:2:3+oops::unreadable'HIRMS:5:2:9+9800::a'", 9800,
         "Status indifferent (9000)\r\na (9800)\r\n"},
        // These refusals lack the mandatory text, or have a version that nobody describes.
        {"HIRMG:2:2+9800'", 9000, "Status indifferent (9000)\r\n"},
        {"HIRMG:2:2+9050::a'HIRMS:3:9:4+9210::b'", 9000, "Status indifferent (9000)\r\n"},
    };
    const Party anna(CLSID_FNXSecurityTAN);
    // One summary serves all cases, so Evaluate has to clear the codes and texts of the previous
    // message.
    ReturnMessageSummary summary;
    for (const auto& [segments, worstCode, messages] : cases) {
        // The request occupies the numbers 2 to 5, so references to these find their segment and a
        // reference to 9 makes an orphan.
        const Message message = Loaded("QVMSG::2+4+1+D1+2+300'HKSAL:3:5'HKISA:4:3'HNSHK:2:4'HNSHA:5:2'");
        anna.Receive(message, Reply(segments));
        summary.Evaluate(message.Get());
        EXPECT_EQ(summary.WorstCode(), worstCode) << segments;
        // 9000 is the first code that counts as an error; warnings such as 3999 still leave the
        // result in order.
        EXPECT_EQ(summary.IsOk(), worstCode < 9000);
        EXPECT_EQ(test::Utf8(summary.Messages()), messages);
    }
}

} // namespace
