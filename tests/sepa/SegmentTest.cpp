// A SEPA message and its order segment: the version and the descriptor, what is sent, and how long both live.
#include "sepa/SepaSupport.h"

#include "messages/qvFNXSegment.h"
#include "qvcom/ModuleLock.h"

#include <latch>
#include <span>
#include <thread>
#include <vector>

using testing::AllOf;
using testing::HasSubstr;
using testing::Not;
using testing::StartsWith;

namespace test {
namespace {

LateBound NewOrderSegment(TextView type = u"HKCCS", LONG version = 1)
{
    return Variant(CreateSegment(type, version));
}

// Asks the segment for its message, so the caller gets hold of it without having kept a reference.
LateBound MessageIn(const LateBound& segment)
{
    return segment(u"Item", u"SEPAPainMessage1", 1);
}

// Gives the segment before the account and sets no descriptor, so the version is left to the
// message to choose from the segment type and the bank's lists. The default account is made anew
// for each call.
LateBound NewMessageIn(const LateBound& segment, const LateBound& account = NewAccount(u"Jürgen", kOwnIban))
{
    const LateBound message = NewMessage();
    message.Put(u"Segment", segment.Object());
    message.Put(u"FromAccount", account.Object());
    return message;
}

// The account's contact carries the bank parameters, and the given segments are appended to the
// general ones. With an empty text the bank gives no list of formats at all, which is a case of
// its own in the tests.
LateBound AccountAtBank(const std::string& parameters)
{
    const LateBound account = NewAccount(u"Anna", kOwnIban);
    account.Put(u"AccountNumber", u"1234567890");
    account.Put(u"BankCode", u"12345678");
    account.Put(u"Contact", NewCustomer({{"BPD", kGeneralBpd + parameters}}));
    return account;
}

std::string BytesOf(const LateBound& segment)
{
    return SegmentBytes(Query<IFNXSegment>(segment.Object()).Get());
}

// The formats are a single text with colons between them, and a colon within a format has to be
// written as "?:". With 'J' for nationalAccounts the order segment also carries the account
// number; with 'N' it stays empty.
std::string Hispas(std::string_view formats, char nationalAccounts = 'N')
{
    return fmt::format("HISPAS:5:1+1+1+0+J:{}:N:{}'", nationalAccounts, formats);
}

// This list is for version 2 of the debit order: a segment HKDSE in version 1 passes over it and
// goes by HISPAS.
std::string Hidses(std::string_view formats)
{
    return fmt::format("HIDSES:4:2+1+1+0+1:30::{}'", formats);
}

struct PaymentVersion
{
    const char16_t* name;
    const char* documentNamespace;
    // Tells whether a document of this version is valid when the ordering account has no BIC.
    // Where it is false, verification has to name the missing BIC as the reason.
    bool takesAccountWithoutBic;
};

// The namespace cannot be derived from the name by a rule: some have a $ before the version, and
// the Austrian versions lose their prefix and ending, as "pain.001.001.03.austrian.003" becomes a
// namespace that ends in pain.001.001.03.
constexpr PaymentVersion kPaymentVersions[] = {
    {u"pain.001.001.02", "urn:sepade:xsd:pain.001.001.02", false},
    {u"pain.001.002.02", "urn:swift:xsd:$pain.001.002.02", false},
    {u"pain.001.002.03", "urn:iso:std:iso:20022:tech:xsd:pain.001.002.03", false},
    {u"pain.001.003.03", "urn:iso:std:iso:20022:tech:xsd:pain.001.003.03", true},
    {u"pain.008.001.01", "urn:sepade:xsd:pain.008.001.01", false},
    {u"pain.008.002.01", "urn:swift:xsd:$pain.008.002.01", false},
    {u"pain.008.002.02", "urn:iso:std:iso:20022:tech:xsd:pain.008.002.02", false},
    {u"pain.008.003.02", "urn:iso:std:iso:20022:tech:xsd:pain.008.003.02", true},
    {u"ISO.pain.001.001.02.austrian.002a", "urn:iso:std:iso:20022:tech:xsd:pain.001.001.02", false},
    {u"ISO.pain.008.001.01.austrian.002a", "urn:iso:std:iso:20022:tech:xsd:pain.008.001.01", false},
    {u"pain.001.001.03.austrian.003", "urn:iso:std:iso:20022:tech:xsd:pain.001.001.03", true},
    {u"pain.008.001.02.austrian.003", "urn:iso:std:iso:20022:tech:xsd:pain.008.001.02", false},
};

void AddPayment(const LateBound& message, bool isDebit, const LateBound& to = NewAccount(u"Bernd", kOtherIban))
{
    const LateBound order = AddOrder(message, u"12,5");
    order.Put(u"ToAccount", to.Object());
    order.Put(u"CurrencyCode", u"EUR");
    // The creditor and mandate fields are refused by a transfer, and a debit without them would
    // not be valid, so they depend on the kind of message.
    if (isDebit) {
        order.Put(u"CreditorId", u"DE98ZZZ09999999999");
        order.Put(u"MandateId", u"M-1");
        order.Put(u"MandateDate", qvCOM::Date::ParseYYYYMMDD(u"20130705"));
    }
}

// The order of declaration has two uses: the names in Shown are looked up by the number of the
// step, and the permutations compare steps by it. Descriptor and LoadXML have to stay before the
// others, because the test takes the first step of a sorted list as the source of the document.
enum class Step
{
    Descriptor,
    LoadXML, // of a document that was made with the same account
    FromAccount,
    Segment
};

std::string Shown(std::span<const Step> steps)
{
    constexpr const char* kNames[] = {"Descriptor", "LoadXML", "FromAccount", "Segment"};
    std::string text;
    for (const Step step : steps)
        text += std::string(text.empty() ? "" : ", ") + kNames[static_cast<int>(step)];
    return text;
}

TEST(SepaSegment, EveryVersionGivesAValidDocumentAndAFullSegmentInAnyOrderOfCalls)
{
    for (const auto& [name, documentNamespace, takesAccountWithoutBic] : kPaymentVersions) {
        const bool isDebit = TextView(name).find(u"pain.008") != TextView::npos;
        for (const char16_t* bic : {u"TESTDEFFXXX", u""}) {
            const LateBound account = NewAccount(u"Jürgen", kOwnIban, bic);
            // A finished document with account and payment, whose text the LoadXML step reads into
            // a new message.
            const LateBound stored = NewMessage(name);
            stored.Put(u"FromAccount", account.Object());
            AddPayment(stored, isDebit);

            // A loaded document brings its own ordering account, so that the host need not give one. Each list is
            // sorted, for the permutations.
            const std::vector<Step> calls[] = {{Step::Descriptor, Step::FromAccount, Step::Segment},
                                               {Step::LoadXML, Step::FromAccount, Step::Segment},
                                               {Step::LoadXML, Step::Segment}};
            // Takes a copy of each list, as the permutations rearrange it in place. Starting from
            // the sorted list they visit 6, 6 and 2 sequences, and found is false once the list is
            // back in sorted order, which ends the loop.
            for (std::vector<Step> steps : calls) {
                // Has to be read before the first permutation, while the list is still sorted.
                // Later the first step may be any of them.
                const Step source = steps.front();
                do {
                    SCOPED_TRACE(Utf8(name) + " with the BIC \"" + Utf8(bic) + "\", " + Shown(steps));
                    const LateBound segment = NewOrderSegment(isDebit ? u"HKDSE" : u"HKCCS");
                    const LateBound message = NewMessage();
                    for (const Step step : steps) {
                        if (step == Step::Descriptor)
                            message.Put(u"Descriptor", name);
                        else if (step == Step::LoadXML)
                            message(u"LoadXML", platform::FromUtf8(stored.Text(u"xml")));
                        else if (step == Step::FromAccount)
                            message.Put(u"FromAccount", account.Object());
                        else
                            message.Put(u"Segment", segment.Object());
                    }
                    // A loaded document already brings its payment. The other one gets it after
                    // the steps, so in those sequences the segment and the account are set on a
                    // message without orders.
                    if (source == Step::Descriptor)
                        AddPayment(message, isDebit);

                    EXPECT_EQ(segment.Text(u"Item", u"SEPADescriptor1", 1), documentNamespace);
                    // Joins both fields and compares them with IBAN and BIC in one piece. In the
                    // list without a FromAccount step they can come from nowhere but the loaded
                    // document.
                    EXPECT_EQ(segment.Text(u"Item", u"AuftraggeberKontoverbindung1", u"IBAN1") +
                                  segment.Text(u"Item", u"AuftraggeberKontoverbindung1", u"BIC1"),
                              Utf8(kOwnIban) + Utf8(bic));
                    if (*bic || takesAccountWithoutBic)
                        EXPECT_EQ(ReasonWhyInvalid(message), "");
                    else
                        EXPECT_THAT(ReasonWhyInvalid(message), HasSubstr("The ordering account has no BIC"));
                } while (std::ranges::next_permutation(steps).found);
            }
        }
    }
}

TEST(SepaSegment, TheOtherPartyMayHaveNoBicWhereTheVersionHasNoNeedOfIt)
{
    // Dora's account, in the second payment, has no BIC. The transfer leaves out the creditor's
    // bank, so Cdtr follows Amt directly. The newer debit writes NOTPROVIDED, and the older one
    // has no valid way to say it: the reason names payment 2, counted from 1, but the text can
    // still be read.
    const std::tuple<const char16_t*, std::string, const char*> cases[] = {
        {u"pain.001.003.03", "", "</Amt><Cdtr><Nm>Dora"},
        {u"pain.008.003.02", "",
         "<DbtrAgt><FinInstnId><Othr><Id>NOTPROVIDED</Id></Othr></FinInstnId></DbtrAgt><Dbtr><Nm>Dora"},
        {u"pain.008.002.02",
         "Error validating XML: The account of payment 2 has no BIC, which pain.008.002.02 requires.\r\n",
         "</DrctDbtTx><Dbtr><Nm>Dora"},
    };
    for (const auto& [version, reason, dora] : cases) {
        const bool isDebit = TextView(version).find(u"pain.008") != TextView::npos;
        const LateBound message = NewMessage(version);
        message.Put(u"FromAccount", NewAccount(u"Anna", kOwnIban).Object());
        AddPayment(message, isDebit);
        AddPayment(message, isDebit, NewAccount(u"Dora", u"NO9386011117947", u""));
        EXPECT_EQ(ReasonWhyInvalid(message), reason);
        EXPECT_THAT(message.Text(u"xml"), HasSubstr(dora));
    }
}

// Where ISO leaves it open, the Austrian banks want a BIC, and "NOTPROVIDED" in its place does not do.
TEST(SepaSegment, AnAustrianDebitNamesBothBanksByTheirBic)
{
    const LateBound message = NewMessage(u"pain.008.001.02.austrian.003");
    message.Put(u"FromAccount", NewAccount(u"Anna", kOwnIban).Object());
    AddPayment(message, true, NewAccount(u"Dora", u"NO9386011117947", u""));
    EXPECT_EQ(ReasonWhyInvalid(message),
              "Error validating XML: The account of payment 1 has no BIC, which pain.008.001.02.austrian.003 "
              "requires.\r\n");
    // With a value in place of the missing bank the reason changes. It now comes from the element
    // Othr, which is not accepted here, and no longer from the search for a BIC.
    message(u"SetValue", u"/CstmrDrctDbtInitn/PmtInf/DrctDbtTxInf/DbtrAgt/FinInstnId/Othr/Id", u"NOTPROVIDED");
    EXPECT_THAT(ReasonWhyInvalid(message), AllOf(StartsWith("Error validating XML: "), HasSubstr("Othr")));
}

TEST(SepaSegment, TheBanksListsDecideTheVersionAndTheDescriptor)
{
    // Without a usable list the oldest version and our own namespace are taken; a list that names
    // just transfers counts as none for a debit. From a list the newest supported version wins
    // wherever it stands, and the descriptor keeps the bank's spelling apart from upper case:
    // "URN?:pain.001.003.03.xsd" is unescaped and lowered. HKDSE in version 2 prefers HIDSES, and
    // falls back on HISPAS if nothing there is supported.
    const struct
    {
        const char16_t* type;
        LONG version;
        std::string parameters;
        std::string_view expected;
    } cases[] = {
        {u"HKCCS", 1, "", "pain.001.001.02 urn:sepade:xsd:pain.001.001.02"},
        {u"HKDSE", 1, Hispas("pain.001.003.03"), "pain.008.001.01 urn:sepade:xsd:pain.008.001.01"},
        {u"HKCCS", 1, Hispas("sepade.pain.001.001.02.xsd"), "pain.001.001.02 sepade.pain.001.001.02.xsd"},
        {u"HKCCS", 1, Hispas("pain.001.002.03:URN?:pain.001.003.03.xsd:pain.001.002.02:pain.008.003.02"),
         "pain.001.003.03 urn:pain.001.003.03.xsd"},
        {u"HKCCS", 1, Hispas("pain.001.001.03:pain.001.003.03"), "pain.001.003.03 pain.001.003.03"},
        {u"HKCCS", 1, Hispas("ISO.pain.001.001.02.austrian.002a.xsd"),
         "ISO.pain.001.001.02.austrian.002a iso.pain.001.001.02.austrian.002a.xsd"},
        {u"HKDSE", 2, Hidses("pain.008.002.01") + Hispas("pain.008.003.02"),
         "pain.008.002.01 urn:swift:xsd:$pain.008.002.01"},
        {u"HKDSE", 1, Hidses("pain.008.002.01") + Hispas("pain.008.003.02"), "pain.008.003.02 pain.008.003.02"},
        {u"HKDSE", 2, Hidses("pain.008.001.08") + Hispas("pain.008.003.02"), "pain.008.003.02 pain.008.003.02"},
        {u"HKDSE", 2, Hidses("pain.008.003.02") + Hispas("pain.001.003.03"),
         "pain.008.003.02 urn:iso:std:iso:20022:tech:xsd:pain.008.003.02"},
    };
    for (const auto& [type, version, parameters, expected] : cases) {
        const LateBound segment = NewOrderSegment(type, version);
        const std::string chosen = NewMessageIn(segment, AccountAtBank(parameters)).Text(u"Descriptor");
        EXPECT_EQ(chosen + ' ' + segment.Text(u"Item", u"SEPADescriptor1", 1), expected) << parameters;
    }

    // This list does name a transfer, but none that is supported. That must fail and name the
    // bank's format, instead of falling back on the oldest version as a missing list does. The
    // failure comes with the first access to the orders, not when the account is set.
    const LateBound hopeless = NewMessageIn(NewOrderSegment(), AccountAtBank(Hispas("pain.001.001.09")));
    EXPECT_EQ(FailureOf([&] { hopeless(u"Orders"); }).description,
              Utf8(LoadMessageText("SepaPainMessageNotSupported")) + "pain.001.001.09");
}

TEST(SepaSegment, OnlyOurOwnDescriptorFollowsANewVersion)
{
    const LateBound segment = NewOrderSegment();
    const LateBound message = NewMessageIn(segment);
    // Reading the orders makes the message settle its version and write its descriptor into the
    // segment. Without this the segment would hold no descriptor of ours that could follow the
    // change below.
    message(u"Orders");
    message.Put(u"Descriptor", u"pain.001.002.02");
    EXPECT_EQ(segment.Text(u"Item", u"SEPADescriptor1", 1), "urn:swift:xsd:$pain.001.002.02");

    // A text that the host has put there itself is not replaced, although the version of the
    // document changes again.
    segment.Put(u"Item", u"SEPADescriptor1", 1, u"the host's");
    message.Put(u"Descriptor", kTransfers);
    EXPECT_EQ(segment.Text(u"Item", u"SEPADescriptor1", 1), "the host's");
}

TEST(SepaSegment, TheTypeGivesTheInstrumentAndTheBankAllowsTheAccountNumber)
{
    // The segment type alone decides the instrument. The account number is written just where the
    // bank's parameters have 'J', while the IBAN is there in each case.
    const std::tuple<const char16_t*, char, const char*, const char*> cases[] = {
        {u"HKDSE", 'N', "CORE", ""}, {u"HKDMC", 'J', "COR1", "1234567890"}, {u"HKBSE", 'J', "B2B", "1234567890"}};
    for (const auto& [type, allowed, instrument, number] : cases) {
        const LateBound segment = NewOrderSegment(type);
        const LateBound message = NewMessageIn(segment, AccountAtBank(Hispas("pain.008.003.02", allowed)));
        EXPECT_EQ(message.Text(u"LclInstrm"), instrument);
        EXPECT_EQ(segment.Text(u"Item", u"AuftraggeberKontoverbindung1", u"IBAN1"), Utf8(kOwnIban));
        EXPECT_EQ(segment.Text(u"Item", u"AuftraggeberKontoverbindung1", u"Kontonummer1"), number);
    }
}

TEST(SepaSegment, AnotherAccountKeepsNothingOfTheEarlierOne)
{
    const LateBound segment = NewOrderSegment();
    // The first account has a BIC, and its bank allows the account number, so the segment has
    // fields that the next account cannot fill. Each of them must be emptied and not left over.
    const LateBound message = NewMessageIn(segment, AccountAtBank(Hispas("pain.001.003.03", 'J')));
    const LateBound order = AddOrder(message, u"1");
    order.Put(u"ToAccount", NewAccount(u"Bernd", kOtherIban).Object());

    message.Put(u"FromAccount", NewAccount(u"Clara", u"NO9386011117947", u"").Object());
    // With neither IBAN nor BIC, both the creditor's account and bank must disappear, so that in
    // the text below nothing is left between Amt and Cdtr or after it. The version stays at the
    // one that the first bank's list gave.
    order.Put(u"ToAccount", NewAccount(u"Dora", u"", u"").Object());
    EXPECT_THAT(BytesOf(segment),
                AllOf(HasSubstr("+NO9386011117947+pain.001.003.03+"), Not(HasSubstr("BIC>")),
                      HasSubstr("<DbtrAgt><FinInstnId><Othr><Id>NOTPROVIDED</Id></Othr></FinInstnId></DbtrAgt>"),
                      HasSubstr("</Amt><Cdtr><Nm>Dora</Nm></Cdtr></CdtTrfTxInf>")));
}

TEST(SepaSegment, TheSegmentAlwaysWritesTheCurrentDocument)
{
    const LateBound segment = NewOrderSegment();
    const LateBound message = NewMessageIn(segment);
    const LateBound order = AddOrder(message, u"1");
    EXPECT_THAT(BytesOf(segment), HasSubstr("<CtrlSum>1.00<"));
    order.Put(u"Amount", u"2");
    EXPECT_THAT(BytesOf(segment), HasSubstr("<CtrlSum>2.00<"));
    // Verifying must not freeze the document in the segment: the amount changes once more
    // afterwards, and the next bytes have to show 3.00.
    segment(u"Verify");
    order.Put(u"Amount", u"3");

    // The bytes are taken before the message is asked for its text, so they cannot be up to date
    // merely because of that reading.
    const std::string bytes = BytesOf(segment);
    const std::string document = message.Text(u"xml");
    EXPECT_THAT(document, AllOf(HasSubstr("<CtrlSum>3.00<"), HasSubstr("Jürgen")));
    // The document is sent as binary data with its length between @ signs. The length counts bytes
    // and not characters, so the ü of Jürgen adds two.
    EXPECT_THAT(bytes, testing::EndsWith(fmt::format("+@{}@{}'", document.size(), document)));
}

TEST(SepaSegment, AStoredMessageIsLoadedOrReportedButNeverOverwritten)
{
    const LateBound original = NewOrderSegment();
    original.Put(u"SeqNo", 3);
    AddOrder(NewMessageIn(original), u"5");
    const LateBound stored = Variant(SegmentFromBytes(BytesOf(original)));
    const LateBound message = NewMessage();
    // The message has no document of its own, so it loads the one stored in the segment, with the
    // payment of 5. Setting the same segment again after adding 1 must not load it a second time:
    // the sum has to be 6.00, neither 5.00 nor 11.00.
    message.Put(u"Segment", stored.Object());
    AddOrder(message, u"1");
    message.Put(u"Segment", stored.Object());
    EXPECT_THAT(BytesOf(stored), HasSubstr("<CtrlSum>6.00<"));

    // The segment itself is sound, as "<Doc" has the four bytes that are announced. Just the
    // document in it cannot be read.
    const std::string damagedBytes = "HKCCS:3:1+DE87123456781234567890+pain+@4@<Doc'";
    const LateBound damaged = Variant(SegmentFromBytes(damagedBytes));
    EXPECT_THAT(FailureOf([&] { message.Put(u"Segment", damaged.Object()); }).description,
                StartsWith("Error loading XML: "));
    // A failed change of segment leaves three things as they were: the damaged bytes, which are
    // not overwritten with the message's document, and the message, which still belongs to the
    // earlier segment.
    EXPECT_EQ(BytesOf(damaged), damagedBytes);
    EXPECT_EQ(LateBound(message(u"Segment")).Object(), stored.Object());
}

// Tells when the message has ended, without holding it.
LateBound Witness(const LateBound& message)
{
    // An order does not keep its message alive, which makes it fit for this. The price is one
    // payment of 1 in the document.
    return AddOrder(message, u"1");
}

bool HasEnded(const LateBound& witness)
{
    // Asks the order for its message, which fails as soon as that has gone.
    return FAILED(FailureOf([&] { witness(u"Message"); }).hr);
}

TEST(SepaSegment, EitherKeepsBothAliveAndNeitherFreesBoth)
{
    for (const bool endsWithSegment : {true, false}) {
        std::optional<LateBound> segment = NewOrderSegment();
        // The message is a temporary, so after this line nothing but the segment holds it. The
        // assertion below shows that this is enough.
        const LateBound witness = Witness(NewMessageIn(*segment));
        ASSERT_FALSE(HasEnded(witness));

        // Now the roles change: the message is held, the segment released and then fetched again
        // from the message. It must be the same pair as before and not a new segment.
        std::optional<LateBound> message = MessageIn(*segment);
        segment.reset();
        segment = (*message)(u"Segment");
        EXPECT_EQ(MessageIn(*segment).Object(), message->Object());

        (endsWithSegment ? message : segment).reset();
        EXPECT_FALSE(HasEnded(witness));
        (endsWithSegment ? segment : message).reset();
        // With the last outside reference gone both have to end. Two objects that simply held each
        // other would stay alive here, and the module lock with them.
        EXPECT_TRUE(HasEnded(witness));
    }
    EXPECT_FALSE(qvCOM::ModuleLock::IsHeld());
}

TEST(SepaSegment, AMessageThatWasReplacedInItsSegmentStillReachesIt)
{
    for (const bool byAnotherMessage : {true, false}) {
        const LateBound first = NewMessageIn(NewOrderSegment());
        // The new message takes the place of the first in the segment and ends with this
        // statement. The other branch removes the first by writing an empty value instead.
        if (byAnotherMessage)
            NewMessageIn(first(u"Segment"));
        else
            LateBound(first(u"Segment")).Put(u"Item", u"SEPAPainMessage1", 1, u"");
        // The braces make a second reference to the message, which is released at the end of the
        // line; the first must still reach its segment after that. With parentheses the line would
        // declare a variable named first.
        LateBound{first}(u"Orders");
        EXPECT_EQ(LateBound(first(u"Segment")).Text(u"Type"), "HKCCS");
    }
    EXPECT_FALSE(qvCOM::ModuleLock::IsHeld());
}

TEST(SepaSegment, TwoThreadsMayReleaseTheTwoAtOnce)
{
    // Whether the two releases really meet depends on the timing, so a single round would prove
    // little.
    constexpr int kRounds = 200;
    for (int i = 0; i < kRounds; ++i) {
        std::optional<LateBound> segment = NewOrderSegment();
        std::optional<LateBound> message = NewMessageIn(*segment);
        std::latch start(2);
        // Declared last, the thread is joined first at the end of each round, before the latch and
        // the two optionals that it uses by reference are destroyed. The latch lets both sides go
        // on together, so that each release may find the other one half done.
        const std::jthread transport([&] {
            start.arrive_and_wait();
            segment.reset();
        });
        start.arrive_and_wait();
        message.reset();
    }
    // Checked after all threads have been joined. An object that both sides left to the other to
    // free would still hold the lock.
    EXPECT_FALSE(qvCOM::ModuleLock::IsHeld());
}

} // namespace
} // namespace test
