// Building, loading and checking pain documents.
#include "sepa/SepaSupport.h"

#include "frame/PersistentObject.h"
#include "sepa/SepaText.h"

#include <functional>
#include <random>
#include <regex>

using testing::AllOf;
using testing::EndsWith;
using testing::HasSubstr;
using testing::Not;
using testing::StartsWith;

namespace test {
namespace {

// Each has the properties of those before it.
enum class Scope
{
    // SettingsFor compares these with >, so the order of declaration is part of their meaning. A
    // version of scope German takes settings marked FirstGerman or German and drops those marked
    // Iso; moving an enumerator changes which properties are tried on which version.
    FirstGerman,
    German,
    Iso
};

struct Version
{
    const char16_t* name;
    Scope scope;
};

// A name that contains "pain.008" is treated as a debit and the rest as transfers. The first entry
// has a second use: VerifyNamesTheElementThatIsWrong builds its documents from kVersions[0] and
// writes to creditor paths in them, so that entry has to stay a transfer.
constexpr Version kVersions[] = {
    {u"pain.001.001.02", Scope::FirstGerman},
    {u"pain.001.002.02", Scope::German},
    {u"pain.001.002.03", Scope::German},
    {u"pain.001.003.03", Scope::German},
    {u"pain.008.001.01", Scope::FirstGerman},
    {u"pain.008.002.01", Scope::German},
    {u"pain.008.002.02", Scope::German},
    {u"pain.008.003.02", Scope::German},
    {u"ISO.pain.001.001.02.austrian.002a", Scope::Iso},
    {u"ISO.pain.008.001.01.austrian.002a", Scope::Iso},
    {u"pain.001.001.03.austrian.003", Scope::Iso},
    {u"pain.008.001.02.austrian.003", Scope::Iso},
};

struct Setting
{
    // Chooses the object that receives the value. PstlAdrCtry and PstlAdrLine occur once for each,
    // so the property name alone would not tell where a value belongs.
    bool isOfOrder;
    const char16_t* property;
    Variant value;
    // With this default and the next one, a setting that names neither applies to all versions,
    // transfers and debits alike.
    Scope scope = Scope::FirstGerman;
    bool isOnlyForDebits = false;
};

constexpr bool kOfMessage = false;
constexpr bool kOfOrder = true;

// Each call makes new account objects, so two documents built from separate calls share none. A
// value must be spelled as its property gives it back, because the round trip compares texts: the
// amount is "10,5", as "10,50" would come back without its last zero.
std::vector<Setting> AllSettings()
{
    return {
        {kOfMessage, u"FromAccount", NewAccount(u"Jürgen Weiß", kOwnIban, u"TESTDEFFXXX").Object()},
        {kOfMessage, u"ExecutionDate", qvCOM::Date::ParseYYYYMMDD(u"20140203")},
        {kOfMessage, u"PstlAdrCtry", u"DE"},
        {kOfMessage, u"PstlAdrLine", u"Hauptstraße 1"},
        {kOfMessage, u"BtchBookg", true, Scope::German},
        {kOfMessage, u"CtgyPurp", u"SALA", Scope::German},
        {kOfMessage, u"UltmtName", u"Weiß GmbH", Scope::German},
        {kOfMessage, u"UltmtId", u"ULTMDEFF", Scope::German},
        {kOfMessage, u"InstrPrty", u"HIGH", Scope::Iso},
        {kOfMessage, u"SequenceType", u"RCUR", Scope::FirstGerman, true},
        {kOfMessage, u"LclInstrm", u"B2B", Scope::German, true},
        {kOfOrder, u"ToAccount", NewAccount(u"Müller & Söhne", kOtherIban).Object()},
        {kOfOrder, u"Amount", u"10,5"},
        {kOfOrder, u"CurrencyCode", u"EUR"},
        {kOfOrder, u"Purpose", u"Grüße"},
        {kOfOrder, u"EndToEndId", u"E2E-1"},
        {kOfOrder, u"InstrId", u"INSTR-1"},
        {kOfOrder, u"PmtInfId", u"BLOCK-1"},
        {kOfOrder, u"PstlAdrCtry", u"AT"},
        {kOfOrder, u"PstlAdrLine", u"Ring 2"},
        {kOfOrder, u"UltmtDbtrName", u"Debtor", Scope::German},
        {kOfOrder, u"UltmtDbtrId", u"DBTRDEFF", Scope::German},
        {kOfOrder, u"UltmtCdtrName", u"Creditor", Scope::German},
        {kOfOrder, u"UltmtCdtrId", u"CDTRDEFF", Scope::German},
        {kOfOrder, u"CreditorId", u"DE98ZZZ09999999999", Scope::FirstGerman, true},
        {kOfOrder, u"MandateId", u"M-1", Scope::FirstGerman, true},
        {kOfOrder, u"MandateDate", qvCOM::Date::ParseYYYYMMDD(u"20130705"), Scope::FirstGerman, true},
        {kOfOrder, u"AmdmntInd", true, Scope::FirstGerman, true},
        {kOfOrder, u"OrgnlMndtId", u"M-0", Scope::FirstGerman, true},
        {kOfOrder, u"OrgnlCdtrSchmeId", u"Earlier", Scope::FirstGerman, true},
        {kOfOrder, u"OrgnlDbtrAcctIBAN", u"DE14123456780000004711", Scope::FirstGerman, true},
        {kOfOrder, u"OrgnlDbtrAgt", u"SMNDA", Scope::FirstGerman, true},
    };
}

std::vector<Setting> SettingsFor(const Version& version)
{
    // The search looks anywhere in the name, since some names have a prefix, as in
    // "ISO.pain.008.001.01.austrian.002a".
    const bool isDebit = TextView(version.name).find(u"pain.008") != TextView::npos;
    std::vector<Setting> settings = AllSettings();
    // A setting goes if its scope comes after that of the version, or if it is for debits and the
    // version is a transfer. For pain.001.001.02, for instance, the message keeps just
    // FromAccount, ExecutionDate, PstlAdrCtry and PstlAdrLine.
    std::erase_if(settings, [&](const Setting& setting) {
        return setting.scope > version.scope || (setting.isOnlyForDebits && !isDebit);
    });
    return settings;
}

// Puts the settings in exactly the sequence of the vector, so a caller varies the order of calls
// by shuffling the vector. The result has one order, which readers find as item 0.
LateBound Build(const Version& version, const std::vector<Setting>& settings)
{
    const LateBound message = NewMessage(version.name);
    // The order has to exist before the loop, because a shuffled list may begin with one of its
    // properties. It follows that the message's own settings are made while it already has an
    // order.
    const LateBound order = OrdersOf(message)(u"Add");
    for (const Setting& setting : settings)
        (setting.isOfOrder ? order : message).Put(setting.property, setting.value);
    return message;
}

// Makes a value comparable as text. An account read from a loaded document is another object than
// the one put in, so accounts are compared by name, IBAN and BIC, joined without separators.
std::string Shown(const Variant& value)
{
    if (!value.IsObject())
        return Utf8(value.ToBString());
    const LateBound account = value;
    return account.Text(u"NameEins") + account.Text(u"IBAN") + account.Text(u"BIC");
}

TEST(SepaDocument, EveryVersionIsValidInAnyOrderOfCallsAndSurvivesSavingAndLoading)
{
    constexpr int kShuffles = 5;
    // Without a seed of its own the generator starts from the same state in each run, so a
    // sequence of calls that fails will fail again in the next run.
    std::mt19937 random;
    for (const Version& version : kVersions) {
        SCOPED_TRACE(Utf8(version.name));
        std::vector<Setting> settings = SettingsFor(version);
        for (int i = 0; i < kShuffles; ++i) {
            std::ranges::shuffle(settings, random);
            EXPECT_EQ(ReasonWhyInvalid(Build(version, settings)), "");
        }

        // The settings still have the order of the last shuffle, so the saved document is also one
        // that was built in a mixed sequence. The bytes are UTF-8, and the ampersand of the name
        // must have been escaped.
        const std::string bytes = frame::SaveObjectToBytes(Build(version, settings).Object().Get());
        EXPECT_THAT(bytes, HasSubstr("<Nm>Müller &amp; Söhne</Nm>"));
        // This message gets no descriptor. The version has to be recognised from the bytes, down
        // to the full name with its prefix or its Austrian ending.
        const LateBound loaded = NewMessage();
        frame::LoadObjectFromBytes(loaded.Object().Get(), bytes);
        EXPECT_EQ(loaded.Text(u"Descriptor"), Utf8(version.name));
        // Loading and writing again must not change a byte. A new identifier or time of creation,
        // or elements put into another sequence, would show up here.
        EXPECT_EQ(loaded.Text(u"xml"), bytes);
        EXPECT_EQ(ReasonWhyInvalid(loaded), "");
        const LateBound order = OrdersOf(loaded)(u"Item", 0);
        // Reads each property back from the loaded document, so a value that was written to a
        // valid but wrong place is found as well.
        for (const Setting& setting : settings)
            EXPECT_EQ(Shown((setting.isOfOrder ? order : loaded)(setting.property)), Shown(setting.value));
    }
}

TEST(SepaDocument, ADebitHasEachPartyOnItsSideAndFiltersOnlyNamesAndPurposes)
{
    const LateBound message = NewMessage(kDebits);
    message.Put(u"FromAccount", NewAccount(u"Zoë;Club", kOwnIban, u"").Object());
    message.Put(u"PstlAdrLine", u"Café; Łodz");
    const LateBound order = AddOrder(message, u"100");
    order.Put(u"ToAccount", NewAccount(u"Müller (50%)", kOtherIban).Object());
    order.Put(u"PstlAdrCtry", u"AT");
    order.Put(u"Purpose", u"a@b#c");
    // An empty purpose leaves the earlier one alone, since the expected text below still has "a b
    // c". An empty EndToEndId, in contrast, ends up as NOTPROVIDED.
    order.Put(u"Purpose", u"");
    order.Put(u"EndToEndId", u"");

    // Matches what differs from run to run: the two identifiers of 34 hexadecimal digits and
    // hyphens, and the time of creation. The enclosing > and < make it match whole element texts,
    // so the IBANs with their 22 characters and the plain date 1999-01-01 stay as they are.
    const std::regex varying(R"(>([0-9A-F-]{34}|\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d)<)");
    // In a debit the message's own account is the creditor and the order's account the debtor. In
    // names and purposes an unwanted character becomes a space: "Zoë;Club" turns into "Zo  Club"
    // with two spaces, for ë and the semicolon, while the ü and the brackets of "Müller (50%)"
    // stay. The address line keeps é and the semicolon, and just the Ł, which becomes a question
    // mark, is lost.
    EXPECT_EQ(
        std::regex_replace(message.Text(u"xml"), varying, ">*<"),
        R"(<?xml version="1.0" encoding="UTF-8"?><Document xmlns="urn:iso:std:iso:20022:tech:xsd:pain.008.003.02")"
        R"( xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance")"
        R"( xsi:schemaLocation="urn:iso:std:iso:20022:tech:xsd:pain.008.003.02 pain.008.003.02.xsd">)"
        "<CstmrDrctDbtInitn><GrpHdr><MsgId>*</MsgId><CreDtTm>*</CreDtTm><NbOfTxs>1</NbOfTxs>"
        "<CtrlSum>100.00</CtrlSum><InitgPty><Nm>Zo  Club</Nm></InitgPty></GrpHdr>"
        "<PmtInf><PmtInfId>*</PmtInfId><PmtMtd>DD</PmtMtd><PmtTpInf><SvcLvl><Cd>SEPA</Cd></SvcLvl>"
        "<LclInstrm><Cd>CORE</Cd></LclInstrm><SeqTp>FRST</SeqTp></PmtTpInf><ReqdColltnDt>1999-01-01</ReqdColltnDt>"
        "<Cdtr><Nm>Zo  Club</Nm><PstlAdr><AdrLine>Café; ?odz</AdrLine></PstlAdr></Cdtr>"
        "<CdtrAcct><Id><IBAN>DE87123456781234567890</IBAN></Id></CdtrAcct>"
        "<CdtrAgt><FinInstnId><Othr><Id>NOTPROVIDED</Id></Othr></FinInstnId></CdtrAgt><ChrgBr>SLEV</ChrgBr>"
        "<DrctDbtTxInf><PmtId><EndToEndId>NOTPROVIDED</EndToEndId></PmtId><InstdAmt>100.00</InstdAmt>"
        "<DbtrAgt><FinInstnId><BIC>COBADEFFXXX</BIC></FinInstnId></DbtrAgt>"
        "<Dbtr><Nm>Müller (50%)</Nm><PstlAdr><Ctry>AT</Ctry></PstlAdr></Dbtr>"
        "<DbtrAcct><Id><IBAN>DE89370400440532013000</IBAN></Id></DbtrAcct>"
        "<RmtInf><Ustrd>a b c</Ustrd></RmtInf></DrctDbtTxInf></PmtInf></CstmrDrctDbtInitn></Document>");
}

TEST(SepaDocument, ATransferRefusesWhatOnlyDebitsHave)
{
    const LateBound message = NewMessage(kTransfers);
    const LateBound order = AddOrder(message, u"1");
    const std::string before = message.Text(u"xml");
    const std::string refusal = Utf8(LoadMessageText("OnlyForDebitSepaOrder"));
    // Takes the unfiltered list, because SettingsFor would have dropped for a transfer the very
    // settings that this test needs.
    for (const Setting& setting : AllSettings()) {
        if (!setting.isOnlyForDebits)
            continue;
        const LateBound& object = setting.isOfOrder ? order : message;
        EXPECT_EQ(FailureOf([&] { object.Put(setting.property, setting.value); }).description, refusal);
        // Reading is refused with the same text as writing, so a host cannot mistake the property
        // for one that is merely empty.
        EXPECT_EQ(FailureOf([&] { object(setting.property); }).description, refusal);
    }
    EXPECT_EQ(message.Text(u"xml"), before);
}

TEST(SepaDocument, PathsFollowTheDeclaredTypesAndAFailedWriteLeavesNothing)
{
    // This schema declares Tp with several types, whose children differ.
    const LateBound message = NewMessage(u"pain.001.001.03.austrian.003");
    const LateBound order = OrdersOf(message)(u"Add");
    // Issr is written first, yet the expected text has CdOrPrtry before it: elements take the
    // position that the schema gives them, not that of the calls. The semicolon survives, so a
    // value written by path is not filtered as a name or a purpose is.
    order(u"SetValue", u"/RmtInf/Strd/RfrdDocInf/Tp/Issr", u"a;b");
    order(u"SetValue", u"/RmtInf/Strd/RfrdDocInf/Tp/CdOrPrtry/Cd", u"CINV");
    EXPECT_THAT(order.Text(u"xml"), HasSubstr("<Tp><CdOrPrtry><Cd>CINV</Cd></CdOrPrtry><Issr>a;b</Issr></Tp>"));

    // An element that the schema does not know is accepted, and it must still be there after
    // another order has been added. The * in the path stands for the child of the root, whatever
    // its name.
    message(u"SetValue", u"/*/PmtInf/Undeclared", u"x");
    AddOrder(message, u"2");
    EXPECT_EQ(message.Text(u"GetValue", u"/*/PmtInf/Undeclared"), "x");
    // Positions in a path count from 1. The order from the start of the test is the first
    // transaction, so the one with amount 2 is the second.
    EXPECT_EQ(message.Text(u"GetValue", u"/*/PmtInf/CdtTrfTxInf[2]/Amt"), "2.00");

    const std::string before = message.Text(u"xml");
    // Reading what is not there gives an empty text. It must not create the elements on the way
    // either, which the comparison with the earlier text at the end of the test would reveal.
    EXPECT_EQ(order.Text(u"GetValue", u"/Purp/Cd") + order.Text(u"CurrencyCode"), "");
    // There is no first Cd yet, so a second one cannot be written. The next write fails for its
    // value instead, as XML 1.0 does not allow the character U+0001. In both cases a Purp made on
    // the way would remain as a trace.
    EXPECT_EQ(FailureOf([&] { order(u"SetValue", u"/Purp/Cd[2]", u"x"); }).hr, E_INVALIDARG);
    EXPECT_EQ(FailureOf([&] { order(u"SetValue", u"/Purp/Cd", u"\x01"); }).hr, E_INVALIDARG);
    EXPECT_EQ(FailureOf([&] { order(u"GetValue", u"/PmtId["); }).hr, E_FAIL);
    EXPECT_EQ(message.Text(u"xml"), before);
}

TEST(SepaDocument, VerifyNamesTheElementThatIsWrong)
{
    // The values are written by path, which puts the text into the document as it stands. The
    // comma in "12,50" thus reaches the verification, where the Amount property would have read it
    // as a decimal separator.
    const std::tuple<const char16_t*, const char16_t*, const char*> cases[] = {
        {u"/CdtrAcct/Id/IBAN", u"DE 89", "IBAN"},
        {u"/Amt/InstdAmt", u"0.005", "InstdAmt"},
        {u"/Amt/InstdAmt", u"12,50", "InstdAmt"},
    };
    for (const auto& [path, value, element] : cases) {
        // Each case starts from a new document that is valid apart from the one value, so the
        // reason found can come from nothing else.
        const LateBound message = Build(kVersions[0], SettingsFor(kVersions[0]));
        LateBound(OrdersOf(message)(u"Item", 0))(u"SetValue", path, value);
        EXPECT_THAT(ReasonWhyInvalid(message),
                    AllOf(StartsWith("Error validating XML: "), HasSubstr(element), EndsWith("\r\n")));
    }
}

TEST(SepaDocument, AFailedInitialisationChangesNothingAndAGoodOneKeepsNothing)
{
    const LateBound message = NewMessage();
    EXPECT_EQ(message.Text(u"xml"), "");
    EXPECT_THAT(FailureOf([&] { message(u"Orders"); }).description, StartsWith("The SEPA Message must have been"));

    // From here on the message has a document with one order, against which the failed attempts
    // below are measured: its text and its number of orders must come out unchanged.
    message.Put(u"Descriptor", kDebits);
    const LateBound earlier = AddOrder(message, u"7");
    const std::string before = message.Text(u"xml");
    const std::string unsupported = Utf8(LoadMessageText("SepaPainMessageNotSupported"));
    const auto loading = [&](const char16_t* xml) { return FailureOf([&] { message(u"LoadXML", xml); }).description; };
    EXPECT_THAT(loading(u"<Document>"), StartsWith("Error loading XML: "));
    // This text is well formed but names no version, so it gets another message than the broken
    // one before it. A version that is named but not supported gives a third one.
    EXPECT_EQ(loading(u"<Document/>"), Utf8(LoadMessageText("FNXSepaNotSupportedForSegment")));
    // Unlike a null text, an empty one does not ask for a new document.
    BString empty;
    *empty.Receive() = SysAllocStringLen(u"", 0);
    // Calls the interface directly, so that the pointer made above arrives as it is:
    // SysAllocStringLen gives a real string even for length 0, not null. CheckHR turns the result
    // into the failure that FailureOf catches.
    EXPECT_EQ(FailureOf([&] { CheckHR(Query<IFNXSepaMessage>(message.Object())->LoadXML(empty.Get())); }).description,
              Utf8(LoadMessageText("FNXSepaNotSupportedForSegment")));
    EXPECT_EQ(loading(u"<Document xmlns='urn:pain.001.001.09'><A/></Document>"), unsupported);
    // Here the unsupported version is added to the message text, whereas LoadXML gives the message
    // text alone.
    EXPECT_EQ(FailureOf([&] { message.Put(u"Descriptor", u"pain.001.001.09"); }).description,
              unsupported + "pain.001.001.09");
    EXPECT_EQ(message.Text(u"xml"), before);
    EXPECT_EQ(OrdersOf(message)(u"Count").ToLong(), 1);

    // A supported descriptor on a message that already has a document starts a new one. The debit
    // order with amount 7 is gone, so the count below is 1 and the sum 2.00, not 9.00.
    message.Put(u"Descriptor", kTransfers);
    AddOrder(message, u"2");
    // Its writes would reach nothing that is sent.
    EXPECT_EQ(FailureOf([&] { earlier.Put(u"Amount", u"9"); }).hr, E_UNEXPECTED);
    EXPECT_EQ(FailureOf([&] { earlier(u"Amount"); }).hr, E_UNEXPECTED);
    EXPECT_EQ(OrdersOf(message)(u"Count").ToLong(), 1);
    EXPECT_THAT(message.Text(u"xml"),
                AllOf(HasSubstr("<NbOfTxs>1</NbOfTxs><CtrlSum>2.00</CtrlSum>"), Not(HasSubstr("pain.008"))));
}

TEST(SepaDocument, AStoredDocumentInAnotherEncodingKeepsItsUmlautsOrIsRefused)
{
    // The byte FC is ü in ISO-8859-1 but cannot occur in UTF-8, which XML assumes without a
    // declaration. The first load therefore has to fail rather than lose the letter, and the
    // second succeeds because the declaration names the encoding. The escape ends before the l, as
    // that is no hexadecimal digit.
    const std::string body = "<Document xmlns='urn:sepade:xsd:pain.001.001.02'><A>M\xFCller</A></Document>";
    const LateBound message = NewMessage();
    EXPECT_THAT(FailureOf([&] { frame::LoadObjectFromBytes(message.Object().Get(), body); }).description,
                StartsWith("Error loading XML: "));
    frame::LoadObjectFromBytes(message.Object().Get(), "<?xml version='1.0' encoding='ISO-8859-1'?>" + body);
    EXPECT_THAT(message.Text(u"xml"), HasSubstr("Müller"));
    // A byte order mark before the declaration is accepted and not kept: the text read afterwards
    // starts with the declaration itself.
    frame::LoadObjectFromBytes(message.Object().Get(), "\xEF\xBB\xBF" + message.Text(u"xml"));
    EXPECT_THAT(message.Text(u"xml"), AllOf(StartsWith("<?xml "), HasSubstr("Müller")));
}

// A stream of a host's, which calls back into the message the first time that it is written to.
class CallingStream final : public platform::SequentialStream
{
public:
    explicit CallingStream(std::function<void()> call) : m_call(std::move(call)) {}

    HRESULT Read(void* /*buffer*/, ULONG /*count*/, ULONG* /*read*/) override { return E_NOTIMPL; }
    HRESULT Write(const void* buffer, ULONG count, ULONG* written) override
    {
        // The call is taken out of the member before it is made. If it leads to another write to
        // this stream, that write finds nothing to call and just appends, so there is no endless
        // recursion.
        if (const auto call = std::exchange(m_call, nullptr))
            call();
        // The buffer is copied after the call has changed the message. A caller that handed over
        // memory of the live document would be found out here, because the changed or freed text
        // would end up in the bytes.
        bytes.append(static_cast<const char*>(buffer), count);
        *written = count;
        return S_OK;
    }

    std::string bytes;

private:
    std::function<void()> m_call;
};

TEST(SepaDocument, AHostsStreamThatChangesTheMessageWhileItIsSavedGetsTheMessageAsItWas)
{
    // One change alters the last order, one removes all orders, and one replaces the whole
    // document by an equal one. The last would leave the text as it is, but not the objects that a
    // save may still be walking through.
    const std::vector<std::function<void(const LateBound&)>> changes = {
        [](const LateBound& message) { LateBound(OrdersOf(message)(u"Item", 999)).Put(u"Purpose", u"changed"); },
        [](const LateBound& message) { OrdersOf(message)(u"Clear"); },
        [](const LateBound& message) { message(u"LoadXML", message.Text(u"xml")); },
    };
    for (size_t i = 0; i < changes.size(); ++i) {
        const LateBound message = NewMessage(kTransfers);
        // A thousand orders make a long text. A save that wrote piece by piece from the live
        // document would still have most of it to go when the change comes with the first write.
        for (int order = 0; order < 1000; ++order)
            AddOrder(message, u"1,50").Put(u"Purpose", u"Rechnung 4711");
        const std::string before = frame::SaveObjectToBytes(message.Object().Get(), false);
        // Attach takes over the reference that the new object starts with. The callback holds the
        // message and the index by reference, which is allowed because the stream ends before both
        // of them.
        const auto stream = IPtr<CallingStream>::Attach(new CallingStream([&] { changes[i](message); }));
        Call(Query<IPersistStream>(message.Object()), &IPersistStream::Save, stream.Get(), FALSE);
        // Compares with == inside EXPECT_TRUE, so a failure names the change and does not print
        // two texts of a thousand orders each.
        EXPECT_TRUE(stream->bytes == before) << "change " << i;
    }
}

TEST(SepaOrders, EachOrderOfALoadedDocumentBelongsToItsOwnBlock)
{
    // Makes the text that is loaded and also the text that is expected, so the comparison covers
    // every element of a block. Block A is given without totals of its own and must not gain them.
    const auto block = [](std::string_view id, std::string_view totals, std::vector<std::string> amounts) {
        std::string xml =
            fmt::format("<PmtInf><PmtInfId>{0}</PmtInfId>{1}<CdtrSchmeId><Id><PrvtId><Othr><Id>of {0}</Id>"
                        "</Othr></PrvtId></Id></CdtrSchmeId>",
                        id, totals);
        for (const std::string& amount : amounts)
            xml += "<DrctDbtTxInf><InstdAmt>" + amount + "</InstdAmt></DrctDbtTxInf>";
        return xml + "</PmtInf>";
    };
    const LateBound message = NewMessage();
    message(u"LoadXML",
            platform::FromUtf8("<Document xmlns='urn:iso:std:iso:20022:tech:xsd:pain.008.003.02'><CstmrDrctDbtInitn>" +
                               block("A", "", {"1", "2"}) +
                               block("B", "<NbOfTxs>2</NbOfTxs><CtrlSum>12</CtrlSum>", {"4", "8"}) +
                               "</CstmrDrctDbtInitn></Document>"));
    const LateBound orders = OrdersOf(message);
    // Items count from 0 across the blocks: 0 and 1 are the orders of A, and 2 is the first of B,
    // with amount 4. Its creditor stands in the block and not in the transaction, hence "of B".
    const LateBound removed = orders(u"Item", 2);
    EXPECT_EQ(removed.Text(u"PmtInfId") + ", " + removed.Text(u"CreditorId"), "B, of B");

    // After the removal the order can still be written to, but nothing of that may reach the
    // document. Block B must keep its PmtInfId although "lost" is put into the removed order.
    orders(u"Remove", 2);
    removed.Put(u"Amount", u"16");
    removed.Put(u"PmtInfId", u"lost");
    EXPECT_EQ(FailureOf([&] { orders(u"Remove", 3); }).hr, E_INVALIDARG);
    EXPECT_EQ(FailureOf([&] { orders(u"Item", -1); }).hr, E_INVALIDARG);
    // The loaded document has no header, and one with totals is expected here: three orders, 1 + 2
    // + 8 = 11.00. Block B goes from 2 and 12 to 1 and 8.00. The amounts themselves keep their
    // spelling, "8" and not "8.00".
    EXPECT_THAT(message.Text(u"xml"),
                HasSubstr("<NbOfTxs>3</NbOfTxs><CtrlSum>11.00</CtrlSum></GrpHdr>" + block("A", "", {"1", "2"}) +
                          block("B", "<NbOfTxs>1</NbOfTxs><CtrlSum>8.00</CtrlSum>", {"8"})));

    orders(u"Clear");
    EXPECT_EQ(orders(u"Count").ToLong(), 0);
    EXPECT_THAT(message.Text(u"xml"), AllOf(HasSubstr("<NbOfTxs>3</NbOfTxs>"), Not(HasSubstr("DrctDbtTxInf"))));
}

TEST(SepaOrders, AnOrderAddedToALoadedDocumentIsItsLastTransaction)
{
    const auto block = [](std::initializer_list<std::string_view> ids) {
        std::string xml = "<PmtInf>";
        for (const std::string_view id : ids)
            xml += fmt::format("<DrctDbtTxInf><PmtId><EndToEndId>{}</EndToEndId></PmtId></DrctDbtTxInf>", id);
        return xml + "</PmtInf>";
    };
    const LateBound message = NewMessage();
    message(u"LoadXML",
            platform::FromUtf8("<Document xmlns='urn:iso:std:iso:20022:tech:xsd:pain.008.003.02'><CstmrDrctDbtInitn>"
                               "<GrpHdr/>" +
                               block({"A1", "A2"}) + block({"B1"}) + "</CstmrDrctDbtInitn></Document>"));
    // The new order goes into the last block, after B1, which makes it the second transaction of
    // PmtInf[2]. In the first block it would come back as the third item after saving and loading,
    // and indexes held by a host would no longer fit.
    LateBound(OrdersOf(message)(u"Add")).Put(u"EndToEndId", u"new");
    const std::string expected = "A1 A2 B1 new";
    const auto endToEndIds = [](const LateBound& loaded) {
        std::string ids;
        const LateBound orders = OrdersOf(loaded);
        for (LONG i = 0; i < orders(u"Count").ToLong(); ++i)
            ids += (i ? " " : "") + LateBound(orders(u"Item", i)).Text(u"EndToEndId");
        return ids;
    };
    EXPECT_EQ(endToEndIds(message), expected);
    EXPECT_EQ(message.Text(u"GetValue", u"/*/PmtInf[2]/DrctDbtTxInf[2]/PmtId/EndToEndId"), "new");

    const LateBound loaded = NewMessage();
    frame::LoadObjectFromBytes(loaded.Object().Get(), frame::SaveObjectToBytes(message.Object().Get()));
    EXPECT_EQ(endToEndIds(loaded), expected);
}

TEST(SepaOrders, AnAmountInAnotherCurrencyCountsForTheSum)
{
    const LateBound message = NewMessage();
    message(u"LoadXML", u"<Document xmlns='urn:iso:std:iso:20022:tech:xsd:pain.001.001.03'><CstmrCdtTrfInitn>"
                        u"<GrpHdr><NbOfTxs>2</NbOfTxs><CtrlSum>3.75</CtrlSum></GrpHdr><PmtInf>"
                        u"<CdtTrfTxInf><Amt><InstdAmt Ccy='EUR'>1.50</InstdAmt></Amt></CdtTrfTxInf>"
                        u"<CdtTrfTxInf><Amt><EqvtAmt><Amt Ccy='EUR'>2.25</Amt><CcyOfTrf>CHF</CcyOfTrf></EqvtAmt>"
                        u"</Amt></CdtTrfTxInf></PmtInf></CstmrCdtTrfInitn></Document>");
    // The second amount is given as EqvtAmt with its own Amt, and it must be found there: 1.50 +
    // 2.25 = 3.75. If it were left out, the header would change to 1.50 although no one touched
    // the document.
    EXPECT_THAT(message.Text(u"xml"), HasSubstr("<NbOfTxs>2</NbOfTxs><CtrlSum>3.75</CtrlSum>"));
    EXPECT_EQ(LateBound(OrdersOf(message)(u"Item", 1))(u"Amount").ToBString(), u"2,25");
}

TEST(SepaOrders, TheSumIsExactOrAFailure)
{
    const LateBound message = NewMessage(kTransfers);
    // The sum has the range of a currency value, a 64-bit number of ten-thousandths, which ends a
    // little above 922 trillion. The first two amounts fit and need all four decimals, as 0.01 +
    // 0.0201 = 0.0301; floating point would lose them at this size. A second 900 trillion does not
    // fit.
    AddOrder(message, u"900000000000000,01");
    AddOrder(message, u"0,0201");
    EXPECT_THAT(message.Text(u"xml"), HasSubstr("<CtrlSum>900000000000000.0301</CtrlSum>"));
    const LateBound tooMuch = AddOrder(message, u"900000000000000");
    const std::string overflow = "The payments add up to more than a control sum can hold.";
    EXPECT_EQ(FailureOf([&] { message(u"xml"); }).description, overflow);
    EXPECT_EQ(FailureOf([&] { frame::SaveObjectToBytes(message.Object().Get()); }).description, overflow);
    // Verify gives the overflow as a reason in its usual form, while reading the text or saving
    // fails with it.
    EXPECT_EQ(ReasonWhyInvalid(message), "Error validating XML: " + overflow + "\r\n");
    // White space around the number and zeros at its end are accepted: this counts as 1.0001, and
    // 0.0301 + 0.0001 gives the 0.0302 below. The property is bypassed, since the text must stand
    // in the document exactly like this.
    tooMuch(u"SetValue", u"/Amt/InstdAmt", u" 1.000100\n");
    EXPECT_THAT(message.Text(u"xml"), HasSubstr("<CtrlSum>900000000000001.0302</CtrlSum>"));
    // A comma, an exponent and a fifth decimal that is not zero cannot be read as an exact amount.
    // They must fail both for the order and for the sum, not be rounded or skipped.
    for (const char16_t* amount : {u"12,50", u"1e3", u"1.00005"}) {
        tooMuch(u"SetValue", u"/Amt/InstdAmt", amount);
        EXPECT_EQ(FailureOf([&] { tooMuch(u"Amount"); }).hr, DISP_E_TYPEMISMATCH) << Utf8(amount);
        EXPECT_EQ(FailureOf([&] { message(u"xml"); }).hr, DISP_E_TYPEMISMATCH) << Utf8(amount);
    }
}

// The number of orders and the sum of their amounts in the order of the document, as the header should have them,
// or the failure that a sum which overflows or an amount that cannot be read gives.
std::string ExpectedTotals(const LateBound& orders)
{
    const LONG count = orders(u"Count").ToLong();
    LONGLONG sum = 0;
    for (LONG i = 0; i < count; ++i) {
        Variant amount;
        const Failure failure = FailureOf([&] { amount = LateBound(orders(u"Item", i))(u"Amount"); });
        if (failure.hr != S_OK)
            return fmt::format("{:#x}", static_cast<ULONG>(failure.hr));
        // Adds in units of a ten-thousandth, as a currency value holds them. The sequence counts:
        // 900 trillion twice overflows even if minus 900 trillion follows. As the loop stops at
        // the first failure, the code returned tells which of two problems comes first in the
        // document.
        if (__builtin_add_overflow(sum, amount.cyVal.int64, &sum))
            return fmt::format("{:#x}", static_cast<ULONG>(DISP_E_OVERFLOW));
    }
    return fmt::format("{} {}", count, sum);
}

// The same as the header and the payment block of a saved transfer have them.
std::string WrittenTotals(const LateBound& message)
{
    constexpr int kUnitsPerCurrencyUnit = 10000;
    // Reading the text comes first, because a failure to add up shows there. Its code is returned
    // in the format of ExpectedTotals, so that failures can be compared like sums.
    const Failure failure = FailureOf([&] { message(u"xml"); });
    if (failure.hr != S_OK)
        return fmt::format("{:#x}", static_cast<ULONG>(failure.hr));
    const auto totals = [&](const char16_t* holder) {
        const std::string sum = message.Text(u"GetValue", Format(u"/CstmrCdtTrfInitn/{}/CtrlSum", holder));
        std::smatch parts;
        if (!std::regex_match(sum, parts, std::regex(R"((-?)(\d+)\.(\d{2,4}))")))
            return "the sum " + sum;
        // Fills the decimals up to four digits and counts in ten-thousandths: "12.50" gives 12 *
        // 10000 + 5000 = 125000, and "0.0001" gives 1. The sign is matched apart from the digits,
        // since "-0.50" would lose it in the conversion of its whole part, 0.
        const LONGLONG units =
            std::stoll(parts[2]) * kUnitsPerCurrencyUnit + std::stoll((parts[3].str() + "00").substr(0, 4));
        return message.Text(u"GetValue", Format(u"/CstmrCdtTrfInitn/{}/NbOfTxs", holder)) + " " +
               std::to_string(parts[1].length() > 0 ? -units : units);
    };
    const std::string header = totals(u"GrpHdr");
    const std::string block = totals(u"PmtInf");
    // If the header and the block disagree, the text names both. It cannot equal an expected
    // result then, and the failure shows which of them is wrong.
    return header == block ? header : header + " but " + block + " in the block";
}

TEST(SepaOrders, TheTotalsFollowEveryChangeOfThePayments)
{
    const char16_t* const amounts[] = {u"0,01", u"12,5", u"-3", u"0,0001", u"900000000000000", u"-900000000000000"};
    const char16_t* const texts[] = {u"7.00", u"0.5", u"12,50", u" 1.000100\n", u"900000000000000"};
    std::mt19937 random;
    // Draws from 0 to count - 1. A count of 0 would wrap around to the largest size_t, so callers
    // have to rule it out first.
    const auto any = [&](size_t count) { return std::uniform_int_distribution<size_t>(0, count - 1)(random); };

    const LateBound message = NewMessage(kTransfers);
    // Gives the block totals of its own, which WrittenTotals needs to read. The wrong zeros do no
    // harm, as the first order replaces them.
    message(u"SetValue", u"/CstmrCdtTrfInitn/PmtInf/NbOfTxs", u"0");
    message(u"SetValue", u"/CstmrCdtTrfInitn/PmtInf/CtrlSum", u"0");
    const LateBound orders = OrdersOf(message);
    std::vector<LateBound> removed;
    constexpr int kChanges = 400;
    constexpr size_t kMostOrders = 12;
    for (int change = 0; change < kChanges; ++change) {
        const auto count = static_cast<size_t>(orders(u"Count").ToLong());
        const auto order = [&] { return LateBound(orders(u"Item", static_cast<LONG>(any(count)))); };
        // Without orders the value is 0, so one is added and no index is drawn from an empty
        // range. Otherwise it is 1 to 9, where 9 adds an order too, and from twelve orders on just
        // 1 to 8, which keeps the document from growing further.
        switch (count == 0 ? 0 : any(count < kMostOrders ? 9 : 8) + 1) {
        case 1:
            order().Put(u"Amount", amounts[any(std::size(amounts))]);
            break;
        case 2:
            order()(u"SetValue", u"/Amt/InstdAmt", texts[any(std::size(texts))]);
            break;
        case 3:
            order()(u"SetValue", u"/Amt/EqvtAmt/Amt", u"2.25");
            break;
        case 4:
            order()(u"SetValue", u"/Amt", u"");
            break;
        case 5:
            // The order that is kept and the one that is removed are drawn separately. The list
            // therefore also holds orders that are still in the document, and writing to one of
            // these later must change the totals, while writing to a removed one must not.
            removed.push_back(orders(u"Item", static_cast<LONG>(any(count))));
            orders(u"Remove", static_cast<LONG>(any(count)));
            break;
        case 6:
            if (!removed.empty())
                removed[any(removed.size())].Put(u"Amount", u"1000");
            break;
        case 7:
            // Changes an amount through the message and not through the order, so the totals have
            // to notice this way as well. Items count from 0 but paths from 1, hence the + 1.
            message(u"SetValue", Format(u"/CstmrCdtTrfInitn/PmtInf/CdtTrfTxInf[{}]/Amt/InstdAmt", any(count) + 1),
                    texts[any(std::size(texts))]);
            break;
        case 8:
            // Clears in one of ten draws, since otherwise the document would seldom reach a size
            // at which amounts overflow or cancel each other.
            if (any(10) == 0)
                orders(u"Clear");
            break;
        default:
            AddOrder(message, amounts[any(std::size(amounts))]);
        }
        // Without orders, the header keeps what it had.
        if (orders(u"Count").ToLong() > 0) {
            EXPECT_EQ(WrittenTotals(message), ExpectedTotals(orders)) << "after change " << change;
        }
    }
}

TEST(SepaOrders, OrdersFailWithoutALivingMessage)
{
    std::optional<LateBound> message = NewMessage(kTransfers);
    // The first pair belonged to a message that is released below, and the second pair was created
    // on its own and has had no message at all. Neither may touch a document, and neither keeps a
    // message alive.
    const LateBound kept[][2] = {{AddOrder(*message, u"1"), OrdersOf(*message)},
                                 {LateBound(u"Norvik.FNXSepaOrder"), LateBound(u"Norvik.FNXSepaOrders")}};
    message.reset();
    for (const auto& objects : kept) {
        for (const char16_t* member : {u"Message", u"Amount", u"ToAccount", u"xml", u"PmtInfId", u"PstlAdrCtry"})
            EXPECT_EQ(FailureOf([&] { objects[0](member); }).hr, E_UNEXPECTED) << Utf8(member);
        for (const char16_t* member : {u"Add", u"Clear", u"Count"})
            EXPECT_EQ(FailureOf([&] { objects[1](member); }).hr, E_UNEXPECTED) << Utf8(member);
    }
}

TEST(SepaText, AnIbanNeedsItsCheckDigitsAndItsLength)
{
    // Lower case is accepted, and the length depends on the country: 22 characters for the German
    // and the British number, 15 for the Norwegian one.
    for (const char16_t* iban : {kOtherIban, u"gb82west12345698765432", u"NO9386011117947"})
        EXPECT_TRUE(IsIBANValid(iban)) << Utf8(iban);
    // The last two have the right remainder.
    for (const char16_t* iban : {u"", u"DE88370400440532013000", u"DE89 3704 0044 0532 0130 00", u"DE360000000000",
                                 u"DE890000000000000370400440532013000"})
        EXPECT_FALSE(IsIBANValid(iban)) << Utf8(iban);
}

} // namespace
} // namespace test
