/*
 * A small client builds HBCI message text, signs it, wraps it in an envelope and hands the bytes
 * to the bank in the same process, then unpacks the answer for the checks. The client carries the
 * dialog id, message number and signature id from one message to the next, so the order of calls
 * matters: a dialog opens before orders go out in it. Tests compare what came back with the bank's
 * conversation lines, payments and noted mistakes. A mistake that a test provokes must be taken
 * before the bank is destroyed, or CheckedBank reports a failure.
 */
#include "bank/CheckedBank.h"
#include "bank/Crypto.h"

#include <fmt/format.h>

namespace testbank {
namespace {

using Lines = std::vector<std::string>;

constexpr const char* kAccount = "DE87123456781234567890:TESTDEFFXXX";
// The segment number 0 is a placeholder that Message replaces; with one signer the order becomes
// HKSAL:3.
constexpr const char* kBalance = "HKSAL:0:6+1234567890::280:12345678+N'";

// The least client that the bank accepts. It signs with PIN and TAN, or with RDH once it has a profile.
struct Client
{
    // A reference, so the bank must outlive the client.
    Bank& bank;
    User user{};
    // Matches the default TanMethod; a test with other methods has to set it to one that the bank
    // offers.
    int function = 942;
    int hbciVersion = kHbci30;
    const RdhProfile* rdh = nullptr;
    RsaKey key{}; // serves as both keys
    int keyVersion = 1;
    int signatureId = 1;
    std::string dialogId = "0";
    int messageNumber = 0;
    std::vector<Segment> answers{};

    // The text brings its own plus, so that in HBCI 2.2 the whole element vanishes instead of
    // staying empty. Profile 10 gives "RDH:10+".
    std::string Profile() const
    {
        return hbciVersion < kHbci30 ? "" : rdh ? fmt::format("RDH:{}+", rdh->version) : "PIN:2+";
    }

    // Puts a header before the segments and a trailer behind them, so each further signer wraps
    // the earlier ones. The orders must have their final numbers by now, because the signature
    // covers those bytes.
    void Sign(std::vector<Segment>& segments, int number, const std::string& orders, const std::string& tan)
    {
        // A PIN header also has places for a hash code and a signature mode; profile 1 fills them.
        const RdhProfile& profile = rdh ? *rdh : *FindRdhProfile(1);
        const Segment header(fmt::format("HNSHK:{}:{}+{}{}+{}+1+1+1::{}+{}+1+1:{}:1+6:10:{}+280:12345678:{}:S:1:{}'",
                                         number, hbciVersion < kHbci30 ? 3 : 4, Profile(),
                                         rdh ? std::min(rdh->version, 2) : function, user.id, user.systemId,
                                         signatureId++, profile.hashCode, static_cast<int>(profile.signatureMode),
                                         user.id, keyVersion));
        // An RDH signature covers this signer's header and the orders, not the other signatures.
        // With a PIN the leading plus leaves the signature element empty: user anna with TAN
        // 654321 gives "anna++12345:654321".
        const std::string value = rdh ? Binary(testbank::Sign(*rdh, key, Digest(rdh->hash, header.Text() + orders)))
                                      : fmt::format("+{}:{}", user.pin, tan);
        segments.emplace_back("HNSHA", hbciVersion < kHbci30 ? 1 : 2, user.id + '+' + value);
        // The trailer is already last, so the segment before it gives the number to continue from.
        // One order numbered 3 gives trailer 4.
        segments.back().Renumber(segments.end()[-2].Number() + 1, 0);
        segments.insert(segments.begin(), header);
    }

    // With a PIN the segments travel readable inside HNVSD. With RDH a fresh session key ciphers
    // them, and the bank's current ciphering key protects that session key. The numbers 998 and
    // 999 stay outside the count of the other segments.
    std::string Encrypt(const std::string& plain) const
    {
        const std::string sessionKey = RandomBytes(kSessionKeySize);
        const CipherMode mode = rdh ? rdh->cipherMode : CipherMode::ZeroPadded;
        return fmt::format("HNVSK:998:{}+{}{}+1+1::0+1+2:{}:13:{}:5:1+280:12345678:x:V:1:1+0'HNVSD:999:1+{}'",
                           hbciVersion < kHbci30 ? 2 : 3, Profile(), rdh ? 4 : 998, static_cast<int>(mode),
                           Binary(rdh ? EncryptSessionKey(mode, bank.Modulus('V'), sessionKey) : "00000000"),
                           Binary(rdh ? EncryptData(sessionKey, plain) : plain));
    }

    // Builds a complete message and uses up one message number. The first signer is the innermost;
    // without signers the orders go out plain, with no envelope.
    std::string Message(const std::string& orders, const std::vector<std::pair<Client*, std::string>>& signers)
    {
        std::vector<Segment> segments = ParseSegments(orders);
        int number = static_cast<int>(signers.size()) + 1;
        // Leaves room for the message header and one signature header per signer. Two signers give
        // number 3, so the orders start at 4.
        for (int next = number; Segment & segment : segments)
            segment.Renumber(++next, 0);
        const std::string numbered = JoinSegments(segments);
        // Counts down because each later header stands further out: of two signers the first gets
        // 3 and the second 2.
        for (const auto& [signer, tan] : signers)
            signer->Sign(segments, number--, numbered, tan);
        // The closing segment counts the message header but not the envelope. A signed single
        // order makes three segments, so HNHBS gets number 5.
        const std::string rest =
            fmt::format("+{0}+{1}+{2}'{3}HNHBS:{4}:1+{2}'", hbciVersion, dialogId, ++messageNumber,
                        signers.empty() ? numbered : Encrypt(JoinSegments(segments)), segments.size() + 2);
        // The size includes the header's own start: "HNHBK:1:3+" has 10 characters and the padded
        // size 12, together 22.
        return fmt::format("HNHBK:1:3+{:012}{}", rest.size() + 22, rest);
    }

    // Takes over the dialog id for the next message and opens the envelope if there is one.
    // Afterwards answers holds the inner segments of an enveloped answer, but all segments of a
    // plain one.
    void Receive(const std::string& answer)
    {
        answers = ParseSegments(answer);
        EXPECT_EQ(ParseNumber(answers[0].Get(2)), answer.size());
        dialogId = answers[0].Get(4);
        if (answers[1].Type() != "HNVSK")
            return;
        std::string data = answers[2].Get(2);
        if (rdh) {
            // HBCI 3.0 has the security profile as an extra element, which moves the key group
            // from 6 to 7.
            const auto cryptogram = answers[1].Get(hbciVersion < kHbci30 ? 6 : 7, 4);
            data = DecryptData(DecryptSessionKey(rdh->cipherMode, key, cryptogram).value(), data).value();
        }
        answers = ParseSegments(data);
    }

    void Send(const std::string& orders, const std::string& tan = "")
    {
        Receive(bank.Answer(Message(orders, {{this, tan}})));
    }

    // Resets the dialog state, so the next message goes out as number 1 of dialog 0. The argument
    // system also carries the element after the system id, as in "0+1".
    std::string Opening(const std::string& customer, const std::string& system)
    {
        dialogId = "0";
        messageNumber = 0;
        return fmt::format("HKIDN:0:2+280:12345678+{}+{}'", customer, system);
    }

    // With the BPD and UPD versions.
    std::string Preparation(const std::string& versions = "0+0") const
    {
        return fmt::format("HKVVB:0:{}+{}+0+Test+1'", hbciVersion < kHbci30 ? 2 : 3, versions);
    }

    void Begin() { Send(Opening(user.id, user.systemId + "+1") + Preparation()); }
    void End() { Send(fmt::format("HKEND:0:1+{}'", dialogId)); }

    // Throws with the received segments in the text if the type is absent, which fails the test.
    // The reference holds until the next Receive replaces answers.
    const Segment& Answer(std::string_view type) const
    {
        const Segment* found = FindSegment(answers, type);
        if (!found)
            throw std::runtime_error(fmt::format("no {} in {}", type, JoinSegments(answers)));
        return *found;
    }

    // Needs an RDH profile and a signed, unpacked answer. The signed text is everything before the
    // last segment, whose third element is the signature.
    bool BankSigned() const
    {
        const std::string text = JoinSegments({answers.begin(), answers.end() - 1});
        return Verify(*rdh, bank.Modulus('S'), Digest(rdh->hash, text), answers.back().Get(3));
    }
};

// The sum changes CtrlSum alone while the single amount stays 12.5, and the version changes the
// descriptor but not the namespace. Number 3 is what Message assigns with one signer, so a hash of
// this text fits the order as sent.
std::string Transfer(const std::string& sum = "12.50", const std::string& version = "pain.001.003.03")
{
    const std::string document =
        fmt::format("<Document xmlns='urn:iso:std:iso:20022:tech:xsd:pain.001.003.03'><CstmrCdtTrfInitn>"
                    "<GrpHdr><NbOfTxs>1</NbOfTxs><CtrlSum>{}</CtrlSum></GrpHdr><PmtInf>"
                    "<DbtrAcct><Id><IBAN>DE87123456781234567890</IBAN></Id></DbtrAcct>"
                    "<CdtTrfTxInf><Amt><InstdAmt "
                    "Ccy='EUR'>12.5</InstdAmt></Amt></CdtTrfTxInf></PmtInf></CstmrCdtTrfInitn></Document>",
                    sum);
    return fmt::format("HKCCS:3:1+{}+{}+{}'", kAccount, version, Binary(document));
}

// The groups are those from the hash on, which version 5 moves by two.
std::string Hktan(int version, int step, const std::string& groups = "")
{
    return fmt::format("HKTAN:0:{}+{}{}+{}'", version, step, version == 5 ? "+HKCCS+" : "", groups);
}

// Taking the mistakes also empties the bank's list, so CheckedBank stays quiet about them. The
// ASSERT leaves this helper but not the calling test.
void ExpectMistake(Bank& bank, std::string_view beginning)
{
    const Lines mistakes = bank.TakeMistakes();
    ASSERT_EQ(mistakes.size(), 1u) << beginning;
    EXPECT_TRUE(mistakes[0].starts_with(beginning)) << mistakes[0];
}

// The conversation must have at least count lines, otherwise the range would start before its
// beginning.
Lines LastLines(const Bank& bank, int count)
{
    const Lines all = bank.Conversation();
    return {all.end() - count, all.end()};
}

TEST(TestBank, AnswersAnAnonymousDialog)
{
    CheckedBank bank({.notices = {{"Hinweis", "Grüße+mehr"}}});
    // The plus in the notice must come back escaped, and the size 181 counts Latin-1 bytes, in
    // which an umlaut takes one.
    EXPECT_EQ(
        bank.Answer("HNHBK:1:3+000000000104+300+0+1'HKIDN:2:2+280:12345678+9999999999+0+0'"
                    "HKVVB:3:3+7+0+0+Test+1'HNHBS:4:1+1'"),
        Latin1("HNHBK:1:3+000000000181+300+DIALOG000001+1+DIALOG000001:1'HIRMG:2:2+0010::Nachricht entgegengenommen.'"
               "HIRMS:3:2:3+0020::Auftrag ausgeführt.'HIKIM:4:2+Hinweis+Grüße?+mehr'HNHBS:5:1+1'"));
}

TEST(TestBank, SynchronisesAndGivesBalanceAndStatementInBothVersions)
{
    for (const int version : {kHbci22, kHbci30}) {
        CheckedBank bank;
        Client anna{.bank = bank, .hbciVersion = version};
        anna.Send(anna.Opening("anna", "0+1") + anna.Preparation() + fmt::format("HKSYN:0:{}+0'", version / 100));
        EXPECT_EQ(anna.Answer("HISYN").Get(2), "SYSTEM-ANNA");
        // The parameter data refer to HKVVB, which is segment 4 after HNHBK, HNSHK and HKIDN.
        EXPECT_EQ(anna.Answer(version == kHbci22 ? "DIPINS" : "HIPINS").Reference(), 4);
        EXPECT_EQ(anna.Answer("HIUPD").Get(2), "1234567890");
        anna.End();
        anna.Begin();
        anna.Send("HKSAL:0:5+1234567890::280:12345678+N'HKKAZ:0:5+1234567890::280:12345678+N+20240302+20240304'");
        EXPECT_EQ(anna.Answer("HISAL").Get(5, 2), "1234,56");
        // The balance of 1234,56 includes the 12,90 spent on 5 March, after the range. The closing
        // balance is therefore 1247,46, and adding back the rent of 780,00 gives the opening
        // 2027,46.
        const std::string statement = anna.Answer("HIKAZ").Get(2);
        EXPECT_NE(statement.find(":60F:C240304EUR2027,46\r\n:61:2403040304DR780,00"), std::string::npos) << statement;
        EXPECT_TRUE(statement.ends_with(":62F:C240304EUR1247,46\r\n-")) << statement;
        anna.End();
        EXPECT_EQ(bank.Conversation(),
                  (Lines{"anna: HKIDN HKVVB HKSYN -> ok", "anna: HKEND -> ok", "anna: HKIDN HKVVB -> ok",
                         "anna: HKSAL HKKAZ -> ok", "anna: HKEND -> ok"}));
        EXPECT_EQ(bank.OpenDialogs(), 0u);
    }
}

TEST(TestBank, SendsParameterDataOnlyForAPreparationOfItsHbciVersion)
{
    for (const int version : {kHbci22, kHbci30}) {
        CheckedBank bank;
        Client anna{.bank = bank, .hbciVersion = version};
        // Deliberately sends the HKVVB version of the other HBCI version; the dialog must open all
        // the same, without parameter data.
        anna.Send(anna.Opening("anna", "SYSTEM-ANNA+1") +
                  fmt::format("HKVVB:0:{}+0+0+0+Test+1'", version == kHbci22 ? 3 : 2));
        EXPECT_EQ(FindSegment(anna.answers, "HIBPA"), nullptr);
        EXPECT_EQ(FindSegment(anna.answers, "HIUPD"), nullptr);
        anna.End();
    }

    CheckedBank bank({.updInSynchronisation = false});
    Client anna{.bank = bank};
    anna.Send(anna.Opening("anna", "0+1") + anna.Preparation() + "HKSYN:0:3+0'");
    EXPECT_NE(FindSegment(anna.answers, "HIBPA"), nullptr);
    EXPECT_EQ(FindSegment(anna.answers, "HIUPD"), nullptr);
}

TEST(TestBank, AbortsTheDialogOnAMistakeInTheMessage)
{
    const struct
    {
        // Right and wrong have equal length, so the sizes in the message still hold and the bank
        // sees just the intended mistake.
        std::string right, wrong, mistake;
    } cases[] = {
        {"+000000000", "+000000001", "9110 the header gives the size"},
        {"HKSAL:3", "HKSAL:4", "9110 HKSAL:4:6 stands where"},
        {"HNHBS:5:1+2", "HNHBS:5:1+3", "9110 HNHBS has the message number"},
        {"DIALOG0", "DIALOG9", "9120 no such dialog"},
        {"+anna++", "+anne++", "9110 the control references"},
        {"SYSTEM-ANNA", "SYSTEM-ANNE", "9210 HNSHK names the system id"},
        {"++12345:", "++12346:", "9942 wrong PIN"},
        {"++12345:", "++1234:5", "9120 anna sent a TAN"},
        {"+N'", "@N'", "9110 an unescaped @"},
    };
    for (const auto& [right, wrong, mistake] : cases) {
        CheckedBank bank;
        Client anna{bank};
        anna.Begin();
        std::string message = anna.Message(kBalance, {{&anna, ""}});
        // Replaces the first match. For the size this is the thousands digit in the header, which
        // works while the message is shorter than 1000 bytes.
        anna.Receive(bank.Answer(message.replace(message.find(right), right.size(), wrong)));
        EXPECT_EQ(anna.Answer("HIRMG").GetNumber(2), 9800);
        ExpectMistake(bank, mistake);
    }
}

TEST(TestBank, NoticesARepeatedMessageAndBytesThatAreNone)
{
    CheckedBank bank;
    Client anna{bank};
    anna.Begin();
    const std::string message = anna.Message(kBalance, {{&anna, ""}});
    bank.Answer(message);
    // Begin was message 1 and the balance 2, so the same bytes arrive when 3 is due.
    bank.Answer(message);
    ExpectMistake(bank, "9120 message 3 was due");
    anna.Receive(bank.Answer("GET / HTTP/1.1"));
    EXPECT_EQ(anna.dialogId, "unbekannt");
    ExpectMistake(bank, "9110");
}

TEST(TestBank, RunsBothTanProcessesInEveryVersion)
{
    for (int version = 1; version <= 5; ++version) {
        CheckedBank bank({.tanMethods = {{.version = version}, {.function = 900, .version = version, .process = 1}}});
        Client anna{bank};
        anna.Begin();
        anna.Send(Transfer() + Hktan(version, 4));
        // In process 2 the order went first and its challenge gave a reference; the leading plus
        // skips the hash element before it.
        anna.Send(Hktan(version, 2, '+' + anna.Answer("HITAN").Get(4) + "++N"), "654321");
        anna.function = 900;
        // Process 1 runs the other way: the hash is announced first, and the order follows with
        // the TAN.
        anna.Send(Hktan(version, 1, Binary(Digest(Hash::Ripemd160, Transfer())) + "+++N"));
        anna.Send(Transfer(), "654321");
        EXPECT_EQ(LastLines(bank, 4), (Lines{"anna: HKCCS HKTAN/4 -> challenge", "anna(TAN): HKTAN/2 -> ok",
                                             "anna: HKTAN/1 -> challenge", "anna(TAN): HKCCS -> ok"}));
        ASSERT_EQ(bank.Payments().size(), 2u);
        EXPECT_EQ(bank.Payments()[0].cents, 1250);
    }
}

TEST(TestBank, PaysNothingOnAWrongTanHashOrDocument)
{
    const struct
    {
        std::string announced, sent, tan, mistake;
    } cases[] = {
        {Transfer(), Transfer(), "000000", "9941 wrong TAN"},
        {Transfer("12.5"), Transfer(), "654321", "9210 HKCCS does not have the announced hash"},
        {Transfer("12.51"), Transfer("12.51"), "654321", "9210 CtrlSum"},
        {Transfer("12.5", "pain.001.002.03"), Transfer("12.5", "pain.001.002.03"), "654321", "9210 the descriptor"},
    };
    // The second case announces 12.5 and sends 12.50, equal sums but different bytes. The third
    // has matching hashes, but CtrlSum 12.51 contradicts the amount of 12.5.
    for (const auto& [announced, sent, tan, mistake] : cases) {
        CheckedBank bank({.tanMethods = {{.process = 1}}});
        Client anna{bank};
        anna.Begin();
        anna.Send(Hktan(5, 1, Binary(Digest(Hash::Ripemd160, announced)) + "+++N"));
        anna.Send(sent, tan);
        ExpectMistake(bank, mistake);
        EXPECT_EQ(LastLines(bank, 1)[0], "anna(TAN): HKCCS -> " + mistake.substr(0, 4));
        EXPECT_TRUE(bank.Payments().empty());
    }
}

TEST(TestBank, WaitsForTheSecondSignatoryInEitherDialog)
{
    for (const bool ownDialog : {false, true}) {
        CheckedBank bank({.accounts = {{.signatures = 2}}});
        Client anna{bank};
        Client bernd{bank, bank.Config().users[1]};
        // Without his own dialog Bernd signs inside Anna's, with his TAN in the inner signature
        // and none in hers. Anna then has to receive the answer, as her dialog and message number
        // are used.
        const auto sendAsBernd = [&](const std::string& hktan, const std::string& tan) {
            if (ownDialog)
                bernd.Send(hktan, tan);
            else
                anna.Receive(bank.Answer(anna.Message(hktan, {{&bernd, tan}, {&anna, ""}})));
        };
        anna.Begin();
        bernd.Begin();
        anna.Send(Transfer() + Hktan(5, 4));
        const std::string reference = '+' + anna.Answer("HITAN").Get(4);
        // The J announces a further signature, so the order keeps waiting after this correct TAN.
        anna.Send(Hktan(5, 2, reference + "++J"), "654321");
        anna.Send(Hktan(5, 3, reference));
        ExpectMistake(bank, "9210 anna wants to sign the order twice");
        sendAsBernd(Hktan(5, 3, reference), "");
        EXPECT_TRUE(bank.Payments().empty());
        sendAsBernd(Hktan(5, 2, reference + "++N"), "112233");
        EXPECT_EQ(bank.Payments().at(0).signers, (Lines{"anna", "bernd"}));
    }
}

TEST(TestBank, ForgetsACancelledOrder)
{
    CheckedBank bank;
    Client anna{bank};
    anna.Begin();
    anna.Send(Transfer() + Hktan(5, 4));
    const std::string reference = '+' + anna.Answer("HITAN").Get(4);
    // The final J cancels the order, so the reference is unknown when the next message uses it.
    anna.Send(Hktan(5, 2, reference + "++N+J"), "654321");
    anna.Send(Hktan(5, 2, reference + "++N"), "654321");
    ExpectMistake(bank, "9210 no order waits");
    EXPECT_TRUE(bank.Payments().empty());
}

TEST(TestBank, ChangesThePinWithOneStepTanOrAnswersAsScripted)
{
    CheckedBank bank({.tanMethods = {}});
    Client anna{.bank = bank, .function = kOneStepFunction};
    anna.Begin();
    // The scripted refusal takes the place of the first PIN change, so the old PIN still signs the
    // second attempt. The override waits for HKSAL and leaves both PIN messages alone.
    bank.AnswerOrder("HKPAE", {{9210, "PIN zu einfach"}});
    bank.OverrideAnswer({.on = "HKSAL", .messageReturns = {{9800, "Wartung"}}, .segments = "HIKIM:0:2+Ende+Bald'"});
    anna.Send("HKPAE:0:1+11111'", "654321");
    anna.Send("HKPAE:0:1+geheim'", "654321");
    anna.user.pin = "geheim";
    anna.Send(kBalance);
    EXPECT_EQ(anna.Answer("HIKIM").Get(2), "Ende");
    EXPECT_EQ(LastLines(bank, 3), (Lines{"anna(TAN): HKPAE -> 9210", "anna(TAN): HKPAE -> ok", "anna: HKSAL -> 9800"}));
    EXPECT_EQ(bank.OpenDialogs(), 0u);
}

std::string KeyOrder(const Client& client, std::string_view type, int function, std::string_view rest)
{
    return fmt::format("{}:0:{}+2+{}+{}280:12345678:{}'", type, client.hbciVersion / 100, function, client.Profile(),
                       rest);
}

std::string Submissions(const Client& client, const RsaKey& key, int version)
{
    const int signing = static_cast<int>(client.rdh->signatureMode);
    // Up to profile 2 the ciphering key is submitted with the signature mode; later profiles name
    // their cipher mode.
    const int ciphering = client.rdh->version <= 2 ? signing : static_cast<int>(client.rdh->cipherMode);
    const auto submission = [&](char type, int purpose, int mode) {
        return KeyOrder(client, "HKSAK", 112,
                        fmt::format("anna:{}:1:{}+{}:{}:10:{}:12:{}:13", type, version, purpose, mode,
                                    Binary(key.modulus), Binary(kPublicExponent)));
    };
    return submission('V', 5, ciphering) + submission('S', 6, signing);
}

TEST(TestBank, FollowsRdhKeysThroughTheirLife)
{
    const RsaKey first = GenerateRsaKey(1024);
    const RsaKey second = GenerateRsaKey(1024);
    for (const int version : {1, 2, 3, 8, 9, 10}) {
        SCOPED_TRACE(version);
        CheckedBank bank;
        Client anna{.bank = bank,
                    .hbciVersion = version == 1 ? kHbci22 : kHbci30,
                    .rdh = FindRdhProfile(version),
                    .key = first};
        const std::string request = KeyOrder(anna, "HKISA", 124, "999:V:999:999");
        anna.Receive(
            bank.Answer(anna.Message(anna.Opening("9999999999", "0+0") + anna.Preparation("7+0") + request, {})));
        EXPECT_EQ(anna.Answer("HIISA").Get(7, 4), bank.Modulus('V'));
        // The bank has no keys of Anna yet, so this message is signed with the very key it
        // submits.
        anna.Send(anna.Opening("anna", "0+1") + Submissions(anna, first, 1));

        anna.Begin();
        EXPECT_TRUE(anna.BankSigned());
        bank.OverrideAnswer({.forgeSignature = true});
        anna.Send("HKSAL:0:5+1234567890::280:12345678+N'");
        EXPECT_FALSE(anna.BankSigned());
        // Takes back the last signature id, so the next Begin repeats the one that the balance
        // request used.
        --anna.signatureId;
        anna.Begin();
        ExpectMistake(bank, "9390");

        anna.Begin();
        // The change is signed with the old key, so it has to be built before the key is swapped.
        // The swap must precede Receive, because the bank answers with the new keys at once.
        const std::string change = anna.Message(Submissions(anna, second, 2), {{&anna, ""}});
        anna.key = second;
        anna.Receive(bank.Answer(change));
        // Signs with the second key while the header still names key version 1, which the bank
        // rejects.
        anna.End();
        ExpectMistake(bank, "9340 wrong signature");

        anna.keyVersion = 2;
        anna.Begin();
        // Locks the keys, so the Begin after it is refused with 9330.
        anna.Send(KeyOrder(anna, "HKSSP", 130, "anna:S:1:2+999"));
        EXPECT_EQ(anna.Answer("HISSP").Get(6, 3), "anna");
        anna.Begin();
        ExpectMistake(bank, "9330");
    }
}

} // namespace
} // namespace testbank
