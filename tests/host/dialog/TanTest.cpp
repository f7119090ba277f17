// Orders that need one TAN or several, as the bank and the user see them.
#include "host/dialog/DialogFixture.h"

#include "platform/system/CodePage.h"
#include "platform/system/Module.h"

#include <map>

#include <fmt/format.h>

using platform::FromUtf8;
using testbank::BankConfig;
using testbank::TanMethod;
using testing::ElementsAre;
using testing::ElementsAreArray;
using testing::HasSubstr;
using testing::IsEmpty;
using testing::StartsWith;

namespace test {
namespace {

// Sends orders that need TANs and compares three views of them: the messages in the bank's
// transcript, the requests shown to the user, and the result that the host gets. The Tan fixture
// plays the user, with answers kept in m_answers under a user's id or a request's name. Send opens
// a new dialog, clears both records and runs the order, so that positions in them count from the
// order. Cosigning builds on this with a second signatory, whose TAN can reach the bank on three
// roads.
const std::string kConfirmed = "<Status><StatusCode>0</StatusCode><StatusDesc>OK</StatusDesc></Status>";
const std::string kCancelled = "<Status><StatusCode>1</StatusCode><StatusDesc>Cancel</StatusDesc></Status>";

// Gives only the content of an answer; the fixture puts the root element around it. The parts are
// not escaped, so more can carry further elements such as <Storno>1</Storno>.
std::string Entering(const std::string& tan, const std::string& more = "")
{
    return kConfirmed + "<TAN>" + tan + "</TAN>" + more;
}

// The text of the first element of this name.
std::string Shown(const std::string& xml, const std::string& name)
{
    // Only a tag without attributes matches. An element that is missing and one that is empty both
    // give "".
    const size_t tag = xml.find('<' + name + '>');
    if (tag == std::string::npos)
        return "";
    // The 2 stands for the angle brackets: with the name "TAN" at position 0 the content starts at
    // 5.
    const size_t start = tag + name.size() + 2;
    return xml.substr(start, xml.find("</" + name + '>', start) - start);
}

// The first return of an HIRMG or HIRMS: "20 Auftrag ausgeführt."
std::string ReturnOf(const IPtr<IFNXSegment>& acknowledgement)
{
    // Elements 1 and 3 of the return are its code and its text; element 2 between them is left
    // out. As a number the code loses its leading zeros, so 0020 reads 20.
    return fmt::format("{} {}", Call(acknowledgement, &IFNXSegment::get_Item, 2, 1).ToLong(),
                       Utf8(Call(acknowledgement, &IFNXSegment::get_Item, 2, 3).ToBString()));
}

// Takes the first transaction, which is the order itself even where an HKTAN follows it as the
// second.
std::string OrderReturn(const IPtr<IFNXMessage>& message)
{
    return ReturnOf(Call(FirstTransaction(message), &IFNXTransaction::get_Acknowledgement));
}

// "HKDSE: HIDSE", for each order of the message.
Lines ResponseTypes(const IPtr<IFNXMessage>& message)
{
    Lines lines;
    const LateBound transactions{Variant(Call(message, &IFNXMessage::get_Transactions))};
    // These collections count from 0, unlike the elements of a segment. An order without any
    // response still gives a line, such as "HKDSE:".
    for (LONG order = 0; order < transactions(u"Count").ToLong(); ++order) {
        const LateBound transaction = transactions(u"Item", order);
        const LateBound responses = transaction(u"ResponseSegments");
        lines.push_back(LateBound(transaction(u"OrderSegment")).Text(u"Type") + ':');
        for (LONG index = 0; index < responses(u"Count").ToLong(); ++index)
            lines.back() += ' ' + LateBound(responses(u"Item", index)).Text(u"Type");
    }
    return lines;
}

IPtr<IFNXContact> StoredContact(const std::string& user)
{
    // The key is made of country, bank code and user id. The contact must have been stored before,
    // which the tests do through EstablishedCustomer.
    const auto contact = CreateInstance<IFNXContact>(CLSID_FNXContact);
    Call(contact, &IFNXContact::Load, FromUtf8("280:12345678:" + user));
    return contact;
}

// The user of these tests. OnRequest receives what the library asks, notes TAN requests, runs the
// matching callback and only then looks up the answer, so a callback may still change the answer
// to the request in hand. The members start afresh for each test, but within a test the answers
// stay until they are replaced.
class Tan : public BothModes
{
protected:
    // Gives the customer anna, of a bank with these methods.
    IPtr<IFNXCustomer> CustomerWith(const std::vector<TanMethod>& methods)
    {
        // The methods are set before the customer is established. An empty list {} means a bank
        // with the one-step procedure only, while {{}} is a list of one method with default
        // values, function 942 in process 2.
        m_bank.Configure([&](BankConfig& config) { config.tanMethods = methods; });
        return EstablishedCustomer();
    }

    // A direct debit of 12.50, which the bank answers with a segment of its own.
    IPtr<IFNXSegment> Debit(const std::string& iban = testbank::Account().iban)
    {
        // Used twice, as the namespace of the document and as the descriptor in the segment. The
        // IBAN is doubled in the same way, because the bank compares the two.
        const std::string format = "urn:iso:std:iso:20022:tech:xsd:pain.008.003.02";
        const std::string document = fmt::format(
            "<Document xmlns='{}'><CstmrDrctDbtInitn><GrpHdr><MsgId>M1</MsgId><CreDtTm>2014-02-03T10:00:00</CreDtTm>"
            "<NbOfTxs>1</NbOfTxs><InitgPty><Nm>Anna Muster</Nm></InitgPty></GrpHdr><PmtInf><PmtInfId>P1</PmtInfId>"
            "<PmtMtd>DD</PmtMtd><PmtTpInf><SvcLvl><Cd>SEPA</Cd></SvcLvl><LclInstrm><Cd>CORE</Cd></LclInstrm>"
            "<SeqTp>FRST</SeqTp></PmtTpInf><ReqdColltnDt>2014-02-03</ReqdColltnDt><Cdtr><Nm>Anna Muster</Nm></Cdtr>"
            "<CdtrAcct><Id><IBAN>{}</IBAN></Id></CdtrAcct><CdtrAgt><FinInstnId><BIC>TESTDEFFXXX</BIC></FinInstnId>"
            "</CdtrAgt><CdtrSchmeId><Id><PrvtId><Othr><Id>DE98ZZZ09999999999</Id><SchmeNm><Prtry>SEPA</Prtry>"
            "</SchmeNm></Othr></PrvtId></Id></CdtrSchmeId><DrctDbtTxInf><PmtId><EndToEndId>NOTPROVIDED</EndToEndId>"
            "</PmtId><InstdAmt Ccy='EUR'>12.50</InstdAmt><DrctDbtTx><MndtRltdInf><MndtId>M-1</MndtId>"
            "<DtOfSgntr>2013-07-05</DtOfSgntr></MndtRltdInf></DrctDbtTx><DbtrAgt><FinInstnId><Othr><Id>NOTPROVIDED</Id>"
            "</Othr></FinInstnId></DbtrAgt><Dbtr><Nm>Bernd</Nm></Dbtr><DbtrAcct><Id><IBAN>DE14123456780000004711</IBAN>"
            "</Id></DbtrAcct></DrctDbtTxInf></PmtInf></CstmrDrctDbtInitn></Document>",
            format, iban);
        const auto pain = CreateInstance<IFNXDataObject2>(CLSID_FNXDataObject);
        Call(pain, &IFNXDataObject2::PutString, FromUtf8(document));
        const auto order = NewSegment(u"HKDSE", 1);
        Call(order, &IFNXSegment::put_Item, u"AuftraggeberKontoverbindung1", u"IBAN1", FromUtf8(iban));
        Call(order, &IFNXSegment::put_Item, u"AuftraggeberKontoverbindung1", u"BIC1", u"TESTDEFFXXX");
        Call(order, &IFNXSegment::put_Item, u"SEPADescriptor1", 1, FromUtf8(format));
        Call(order, &IFNXSegment::put_Item, u"SEPAPainMessage1", 1, pain);
        return order;
    }

    // Runs the order in a new dialog. The bank's transcript and m_tanRequests then hold only what the order has caused.
    IPtr<IFNXMessage> Send(const IPtr<IFNXCustomer>& customer, const IPtr<IFNXSegment>& order)
    {
        // The dialog of the previous call is replaced, so m_dialog is the one that ran the latest
        // order, also after a failure.
        m_dialog.emplace(NewDialog(customer), GetParam());
        m_dialog->Begin();
        m_bank.ClearTranscript();
        // Cleared after Begin, so at(0) is the first TAN request of this order.
        m_tanRequests.clear();
        return m_dialog->Execute(order);
    }

    Failure FailureOfDebit(const IPtr<IFNXCustomer>& customer)
    {
        // When the order goes through, the result holds S_OK, which a test can compare as well.
        return FailureOf([&] { Send(customer, Debit()); });
    }

    // The content of the answers: to a TAN request by the user's id, to any other request by its name.
    std::map<std::string, std::string> m_answers = {{"anna", Entering("654321")}, {"bernd", Entering("112233")}};
    // Runs before the answer to the choice of a signatory is looked up, so it can decide then whom
    // the user picks.
    std::function<void()> m_whileChoosing = [] {};
    // Runs for each TAN request with the id of the user who is asked, after the request has been
    // noted.
    std::function<void(const std::string& user)> m_whileAsking = [](const std::string& /*user*/) {};
    Lines m_tanRequests;
    std::optional<HostDialog> m_dialog;

private:
    void OnRequest(const std::string& request, BSTR* answer)
    {
        // The name of the root element is what stands between the first < and the next / or >, so
        // <QueryPinRq/> gives QueryPinRq.
        const size_t start = request.find_first_not_of('<');
        std::string key = request.substr(start, request.find_first_of("/>") - start);
        if (key == "OpenTanDialogRq") {
            m_tanRequests.push_back(request);
            // TAN requests share one name, so the user's id replaces it as the key and each
            // signatory can answer differently.
            key = Shown(request, "UserID");
            m_whileAsking(key);
        } else if (key == "SelectSignatureContactRq") {
            m_whileChoosing();
        }
        // A request without an entry is left unanswered. The check with contains also keeps
        // operator[] from adding an empty entry, which would answer the next request of that kind.
        if (m_answers.contains(key))
            *answer = BString(FromUtf8("<Rs>" + m_answers[key] + "</Rs>")).Detach();
    }

    // The last member, so it is the first to be destroyed, before the answers and callbacks that
    // its handler uses.
    EventSink m_host{CreateInstance<IUnknown>(CLSID_FNXStorage).Get(), DFNXBankingEvents::kIid,
                     [this](DISPID, const std::vector<VARIANT>& arguments) {
                         OnRequest(Utf8(arguments.at(1).bstrVal), arguments.at(2).pbstrVal);
                     }};
};
TEST_IN_BOTH_MODES(Tan);

TEST_P(Tan, OneStepSendsTheTanOfAContactWithTheOrder)
{
    // Called for its effects alone: the bank gets no two-step method and anna's contact is stored,
    // which the next line loads.
    CustomerWith({});
    EXPECT_THAT(ResponseTypes(Send(StoredContact("anna"), Debit())), ElementsAre("HKDSE: HIDSE"));
    m_dialog->Execute(BalanceOrder());
    EXPECT_THAT(m_bank.Conversation(), ElementsAre("anna(TAN): HKDSE -> ok", "anna: HKSAL -> ok"));
    // Two orders have run, but only the debit needed a TAN.
    EXPECT_EQ(m_tanRequests.size(), 1u);

    m_answers["anna"] = kCancelled;
    // Calls the dialog directly instead of through HostDialog, so the abort has to come out of the
    // call itself in both modes.
    EXPECT_EQ(FailureOf([&] { Call(m_dialog->Get(), &IFNXDialog::ExecuteSegment, Debit()); }).hr, E_ABORT);
    // Still the two messages from above: the cancelled debit has not reached the bank.
    EXPECT_EQ(m_bank.Conversation().size(), 2u);
}

TEST_P(Tan, BothProcessesCarryAnOrderInEveryVersion)
{
    std::vector<TanMethod> methods;
    for (const int process : {1, 2}) {
        // Makes ten methods. The function number shows process and version, so a trace of 923
        // means process 2 in version 3.
        for (const int version : {1, 2, 3, 4, 5})
            methods.push_back({.function = 900 + 10 * process + version,
                               .version = version,
                               .process = process,
                               .mediumRequired = true,
                               .tanList = "L7"});
    }
    const auto anna = CustomerWith(methods);
    for (const TanMethod& method : methods) {
        SCOPED_TRACE(method.function);
        SetField(anna, u"Sicherheitsfunktion", std::to_string(method.function));
        const auto message = Send(anna, Debit());
        EXPECT_EQ(OrderReturn(message), "20 Auftrag ausgeführt.");
        EXPECT_EQ(Shown(m_tanRequests.at(0), "Challenge"), method.challenge);
        // All the methods ask for a medium, but the user is shown its name only from version 3 on.
        EXPECT_EQ(Shown(m_tanRequests.at(0), "TANMediumBezeichnung"), method.version >= 3 ? "Handy Anna" : "");

        // Neither the TAN nor the count of signatures outlives the order.
        m_dialog->Execute(BalanceOrder());
        if (method.process == 1) {
            // In process 1 the HKTAN goes ahead in a message of its own, and the order follows
            // with the TAN.
            EXPECT_THAT(m_bank.Conversation(),
                        ElementsAre("anna: HKTAN/1 -> challenge", "anna(TAN): HKDSE -> ok", "anna: HKSAL -> ok"));
            EXPECT_THAT(ResponseTypes(message), ElementsAre("HKDSE: HIDSE"));
        } else {
            // In process 2 the order goes first together with the HKTAN, and the TAN follows in a
            // second HKTAN. This is why the result has a second transaction with the HITAN.
            EXPECT_THAT(m_bank.Conversation(), ElementsAre("anna: HKDSE HKTAN/4 -> challenge",
                                                           "anna(TAN): HKTAN/2 -> ok", "anna: HKSAL -> ok"));
            EXPECT_THAT(ResponseTypes(message), ElementsAre("HKDSE: HIDSE", "HKTAN: HITAN"));
        }
    }
    EXPECT_EQ(m_bank.Payments().size(), methods.size());
}

TEST_P(Tan, TheOrderIsHashedAsTheBankWantsAndOnlyWhenItIsValid)
{
    const auto anna = CustomerWith({{.process = 1}});
    for (const auto hash : {testbank::OrderHash::Sha1, testbank::OrderHash::None}) {
        m_bank.Configure([&](BankConfig& config) {
            config.orderHash = hash;
            // A customer who knows the old parameters takes new ones only when their version has
            // risen; without this the second round would still hash as in the first.
            ++config.bpdVersion;
        });
        Send(anna, BalanceOrder()); // Fetches the new parameters.
        EXPECT_THAT(OrderReturn(Send(anna, Debit())), StartsWith("20 "));
    }
    // An HKDSE without content fails before anything is announced, so not even an HKTAN may show
    // up in the transcript.
    EXPECT_EQ(FailureOf([&] { Send(anna, NewSegment(u"HKDSE", 1)); }).description, "Invalid Ordersegment: HKDSE");
    EXPECT_THAT(m_bank.Conversation(), IsEmpty());
}

TEST_P(Tan, TheMediumIsTheChosenOneOrElseTheFirstActiveOne)
{
    const auto anna = CustomerWith({{.mediumRequired = true}, {.function = 943}});
    // Three media: "Alt" with status 2, then "Neu" and "Ersatz" with status 1. Without a choice
    // the first with status 1 wins, which is "Neu"; a named choice wins even with status 2.
    const std::string media = "HITAB:4:4:3+0+M:2:::::::::::Alt+M:1:::::::::::Neu+M:1:::::::::::Ersatz'";
    const struct
    {
        std::string function, hitab, choice, name;
    } cases[] = {{"942", media, "", "Neu"},
                 {"942", media, "Alt", "Alt"},
                 {"942", "HITAB:4:1:3+0+G:1'", "", ""},
                 {"942", "HITAB:4:4:3+0+M:x+@99@", "", ""},
                 {"943", media, "Alt", ""}};
    // The other cases end without a name: a medium that has none, a list whose binary field
    // announces 99 bytes and brings none, and function 943, which asks for no medium even if one
    // is chosen.
    for (const auto& [function, hitab, choice, name] : cases) {
        SetField(anna, u"Sicherheitsfunktion", function);
        HostDialog dialog = Open(anna);
        dialog.Begin();
        // Written when the dialog is already open, so the name must be worked out from the
        // customer's current fields.
        SetField(anna, u"HITAB", hitab);
        SetField(anna, u"TANMediumBezeichnung", choice);
        EXPECT_EQ(Utf8(Call(dialog.Get(), &IFNXDialog1::get_Parameter, u"TanMediumDescription")), name) << hitab;
    }
}

TEST_P(Tan, TheUserIsShownOpticalAndPhotoChallengesAndTheBanksWarnings)
{
    // Both HHD 1.3 methods must give the same elements, though they hand over the data in
    // different versions. The function numbers are changed here because each method in the bank's
    // list needs one of its own to be chosen by.
    TanMethod inText = testbank::Hhd13Method(3);
    inText.function = 951;
    TanMethod cutPhoto = testbank::PhotoMethod("image/png", "\x89PNG");
    cutPhoto.function = 983;
    // Takes the last byte away, so the picture is shorter than its stated length. The type is then
    // still shown, but no data.
    cutPhoto.challengeData.pop_back();
    const std::string hhd13 = "<Version>3</Version><StartCode>87123456</StartCode><BDE1>1234567890</BDE1>"
                              "<BDE2>12,50</BDE2>";
    const std::tuple<TanMethod, std::string, std::string> cases[] = {
        {inText, "OptTan", hhd13},
        {testbank::Hhd13Method(), "OptTan", hhd13},
        {testbank::Hhd14Method(), "OptTan",
         "<Version>4</Version><StartCode>1041234567</StartCode><BDE1>1234567890</BDE1><BDE2>12345678</BDE2>"
         "<BDE3>12,50</BDE3>"},
        {testbank::PhotoMethod("image/png", "\x89PNG"), "PhotoTan",
         "<MimeType>image/png</MimeType><Data>89504E47</Data>"},
        {cutPhoto, "PhotoTan", "<MimeType>image/png</MimeType>"},
    };
    std::vector<TanMethod> methods;
    for (const auto& each : cases)
        methods.push_back(std::get<TanMethod>(each));
    const auto anna = CustomerWith(methods);

    for (const auto& [method, element, content] : cases) {
        SCOPED_TRACE(method.function);
        SetField(anna, u"Sicherheitsfunktion", std::to_string(method.function));
        // The returns 3998 and 3999 are warnings, while 20 reports success.
        m_bank.OverrideAnswer({.on = "HKDSE", .orderReturns = {{3998, "Limit"}, {20, "Gut"}, {3999, "Feiertag"}}});
        Send(anna, Debit());
        const std::string& request = m_tanRequests.at(0);
        EXPECT_EQ(Shown(request, element), content);
        EXPECT_EQ(Shown(request, "Challenge"), method.challenge);
        // The pattern has to match the whole text and allows no letters between the two warnings,
        // so "Gut" would be noticed.
        EXPECT_THAT(Shown(request, "Warning"), testing::MatchesRegex("Limit[^a-zA-Z]+Feiertag"));
    }
}

TEST_P(Tan, AWrongTanComesBackAsTheBanksAnswerToTheOrder)
{
    // Function 941 works in process 1, and the default method behind it is 942 in process 2.
    // Several tests below use the same pair.
    const auto anna = CustomerWith({{.function = 941, .process = 1}, {}});
    m_answers["anna"] = Entering("000000");
    for (const char* function : {"941", "942"}) {
        SetField(anna, u"Sicherheitsfunktion", function);
        const auto message = Send(anna, Debit());
        // The order carries the exact reason and the message as a whole the general 9050. Neither
        // is a failure of the call, and the dialog stays ready for another try.
        EXPECT_THAT(OrderReturn(message), testing::MatchesRegex("9941 .*TAN.*"));
        EXPECT_THAT(ReturnOf(Call(message, &IFNXMessage::get_Acknowledgement)), StartsWith("9050 "));
        EXPECT_EQ(m_dialog->ResultCode(), 9050);
        EXPECT_EQ(m_dialog->State(), fnxDialogReady);
        // Takes the mistakes out of the bank's list, so each round finds just its own.
        EXPECT_THAT(m_bank.TakeMistakes(), ElementsAre(HasSubstr("wrong TAN")));
    }
}

TEST_P(Tan, ACancelledOrEmptyTanSendsNothingMore)
{
    const auto anna = CustomerWith({{.function = 941, .process = 1}, {}});
    const std::string aborted = MessageText("FNXErrTANAborted");
    const struct
    {
        std::string function, answer, error;
        // The state depends on what the bank already has. In process 1 only the announcement went
        // out and the dialog can go on; in process 2 the order itself is waiting for its TAN, and
        // the dialog is aborted.
        FNXDialogStates state;
    } cases[] = {
        {"941", kCancelled + "<TAN>654321</TAN>", "Der Benutzer hat die TAN Eingabe abgebrochen.", fnxDialogReady},
        {"941", Entering(""), "Der Benutzer keine TAN eingegeben.", fnxDialogReady},
        {"942", kCancelled + "<TAN>654321</TAN>", aborted, fnxDialogAborted},
        {"942", Entering(""), aborted, fnxDialogAborted}};
    for (const auto& [function, answer, error, state] : cases) {
        SetField(anna, u"Sicherheitsfunktion", function);
        m_answers["anna"] = answer;
        const Failure failure = FailureOfDebit(anna);
        EXPECT_EQ(failure.hr, E_ABORT);
        EXPECT_EQ(failure.description, error);
        EXPECT_EQ(m_dialog->State(), state);
        // Exactly one message, the one that brought the challenge.
        EXPECT_THAT(m_bank.Conversation(), ElementsAre(testing::EndsWith("-> challenge")));
    }
}

TEST_P(Tan, AWithdrawalThatTheBankCannotBeToldOfKeepsTheTanBack)
{
    const auto anna = CustomerWith({{.function = 941, .process = 1}, {.version = 1}});
    // The user enters a TAN and asks for withdrawal at once. Neither process 1 nor version 1 of
    // the HKTAN can pass this on, and sending the TAN alone would carry out the order.
    m_answers["anna"] = Entering("654321", "<Storno>1</Storno>");
    for (const char* function : {"941", "942"}) {
        SetField(anna, u"Sicherheitsfunktion", function);
        EXPECT_EQ(FailureOfDebit(anna).hr, E_ABORT);
        EXPECT_THAT(m_bank.Conversation(), ElementsAre(testing::EndsWith("-> challenge")));
    }
}

TEST_P(Tan, AnOrderWhoseAnnouncementIsRefusedIsNotSent)
{
    const auto anna = CustomerWith({{.process = 1}});
    m_bank.AnswerOrder("HKTAN", {{9210, "Gesperrt"}});
    const auto message = Send(anna, Debit());
    // The refusal belongs to the HKTAN, but the host finds it as the return of the order that it
    // wanted to send.
    EXPECT_EQ(OrderReturn(message), "9210 Gesperrt");
    EXPECT_THAT(ReturnOf(Call(message, &IFNXMessage::get_Acknowledgement)), StartsWith("9050 "));
    // One message and no TAN request: the order stays back and the user is not troubled.
    EXPECT_EQ(m_bank.Conversation().size(), 1u);
    EXPECT_THAT(m_tanRequests, IsEmpty());
}

TEST_P(Tan, ABankThatEndsTheDialogOverTheTanLeavesItIdle)
{
    const auto anna = CustomerWith({{}});
    m_bank.OverrideAnswer({.on = "HKDSE"});
    m_bank.OverrideAnswer({.on = "HKTAN", .messageReturns = {{9800, "Abbruch"}}});
    EXPECT_EQ(ReturnOf(Call(Send(anna, Debit()), &IFNXMessage::get_Acknowledgement)), "9800 Abbruch");
    // After 9800 the dialog is over at the bank, so it is idle here, unlike after 9050, which
    // leaves it ready.
    EXPECT_EQ(m_dialog->State(), fnxDialogIdle);
}

TEST_P(Tan, AWithdrawnPinChangeLeavesTheOldPinInUse)
{
    const auto order = NewSegment(u"HKPAE", 1);
    Call(order, &IFNXSegment::put_Item, u"NeuePIN1", 1, u"98765");
    // The bank takes the TAN and confirms the withdrawal with 20, a code that looks like success.
    // The new PIN must not be put into use because of it.
    m_answers["anna"] = Entering("654321", "<Storno>1</Storno>");
    EXPECT_EQ(OrderReturn(Send(CustomerWith({{}}), order)), "20 Auftrag storniert.");
    // HKEND is signed with the PIN in the medium, so its acceptance shows that the old one is
    // still there.
    m_dialog->End();
    EXPECT_EQ(m_bank.Conversation().back(), "anna: HKEND -> ok");
}

TEST_P(Tan, AHostMayCollectTheTanAndSendItItself)
{
    HostDialog dialog = Open(CustomerWith({{}}));
    // With this parameter the dialog stops after the user's entry. The operation ends with 30, and
    // the host reads the TAN and the wish to withdraw from the parameters.
    Call(dialog.Get(), &IFNXDialog1::put_Parameter, u"ReturnTAN", u"1");
    dialog.Begin();
    m_answers["anna"] = Entering("654321", "<Storno>1</Storno>");
    EXPECT_THAT(OrderReturn(dialog.Execute(Debit())), StartsWith("30 "));
    // The challenge is still the last message, so the TAN has not been sent.
    EXPECT_EQ(m_bank.Conversation().back(), "anna: HKDSE HKTAN/4 -> challenge");
    EXPECT_EQ(Utf8(Call(dialog.Get(), &IFNXDialog1::get_Parameter, u"TAN")), "654321");
    EXPECT_EQ(Utf8(Call(dialog.Get(), &IFNXDialog1::get_Parameter, u"Storno")), "1");
}

TEST_P(Tan, TheOrdersAccountTellsHowManyMustSignAndElseTheCustomerDoes)
{
    m_bank.Configure([](BankConfig& config) { config.accounts.at(1).signatures = 3; });
    // Both users cancel, since only the content of the first request matters here. Each order thus
    // ends in E_ABORT and leaves no payment.
    m_answers["anna"] = m_answers["bernd"] = kCancelled;
    const auto accounts = m_bank.Config().accounts;
    // HBCI 2.2 lists the accounts without their IBAN.
    for (const auto& customer :
         {EstablishedCustomer("anna", testbank::kHbci30), EstablishedCustomer("bernd", testbank::kHbci22)}) {
        // Stands in for accounts that the bank has not listed.
        SetField(customer, u"MinimumNumberOfSignatures", "2");
        const auto required = [&](const IPtr<IFNXSegment>& order) {
            EXPECT_EQ(FailureOf([&] { Send(customer, order); }).hr, E_ABORT);
            return Shown(m_tanRequests.at(0), "ErforderlicheSignaturen");
        };
        // The first account needs 1 signature and the second 3, whatever the customer's field
        // says. The last IBAN belongs to none of them, so the customer's 2 applies.
        EXPECT_EQ(required(Debit(accounts.at(0).iban)), "1");
        EXPECT_EQ(required(Debit(accounts.at(1).iban)), "3");
        EXPECT_EQ(required(Debit("DE02120300000000202051")), "2");
    }
}

// The first account needs two signatures, and anna has named bernd as her second signatory.
class Cosigning : public Tan
{
protected:
    // The ways to a second signature: both TANs gathered before the order goes out (process 1), or
    // the order first and bernd's TAN afterwards, in anna's dialog or in one of his own (process
    // 2).
    enum class Road
    {
        BeforeOrder,
        SameDialog,
        OwnDialog
    };

    // The account is changed before anna is established, so that she learns of the two signatures.
    // Bernd has to be stored before he can be loaded and named by his ID.
    Cosigning()
    {
        m_bank.Configure([](BankConfig& config) { config.accounts.front().signatures = 2; });
        m_anna = CustomerWith({{.function = 941, .process = 1, .mediumRequired = true}, {.mediumRequired = true}});
        EstablishedCustomer("bernd");
        m_bernd = StoredContact("bernd");
        SetField(m_anna, u"SecondSignature", Field(m_bernd, u"ID"));
        // Opens bernd's medium when the library asks for his PIN.
        m_answers["QueryPinRq"] = kConfirmed + "<PIN>54321</PIN>";
    }

    // Comes before Send, as it chooses the road for the next order. Both signatories get the same
    // function.
    void Take(Road road)
    {
        const std::string function = road == Road::BeforeOrder ? "941" : "942";
        SetField(m_anna, u"Sicherheitsfunktion", function);
        SetField(m_anna, u"ForceAsynchronTAN", road == Road::OwnDialog ? "1" : "0");
        SetField(m_bernd, u"Sicherheitsfunktion", function);
        // The second signatory is loaded from the storage by his ID, so a change that stays in
        // m_bernd alone would have no effect.
        Call(m_bernd, &IFNXContact::Save);
    }

    static constexpr Road kRoads[] = {Road::BeforeOrder, Road::SameDialog, Road::OwnDialog};
    IPtr<IFNXCustomer> m_anna;
    IPtr<IFNXContact> m_bernd;
};
TEST_IN_BOTH_MODES(Cosigning);

TEST_P(Cosigning, BothSignatoriesGiveTheirTansOnEveryRoad)
{
    // A name in front of the colon is a signature, with (TAN) where it carries one. BeforeOrder
    // needs bernd's own dialog to fetch his challenge, and then sends the order once with both
    // TANs. In SameDialog he signs together with anna, whose dialog it is. OwnDialog keeps his
    // messages free of her signature.
    const std::map<Road, Lines> conversations = {
        {Road::BeforeOrder,
         {"anna: HKTAN/1 -> challenge", "bernd: HKIDN HKVVB -> ok", "bernd: HKTAN/1 -> challenge",
          "anna(TAN)+bernd(TAN): HKDSE -> ok", "bernd: HKEND -> ok"}},
        {Road::SameDialog,
         {"anna: HKDSE HKTAN/4 -> challenge", "anna(TAN): HKTAN/2 -> ok", "bernd+anna: HKTAN/3 -> challenge",
          "bernd(TAN)+anna: HKTAN/2 -> ok"}},
        {Road::OwnDialog,
         {"anna: HKDSE HKTAN/4 -> challenge", "anna(TAN): HKTAN/2 -> ok", "bernd: HKIDN HKVVB -> ok",
          "bernd: HKTAN/3 -> challenge", "bernd(TAN): HKTAN/2 -> ok", "bernd: HKEND -> ok"}},
    };
    for (const auto& [road, conversation] : conversations) {
        Take(road);
        const auto message = Send(m_anna, Debit());
        EXPECT_THAT(m_bank.Conversation(), ElementsAreArray(conversation));
        EXPECT_EQ(OrderReturn(message), "20 Auftrag ausgeführt.");
        EXPECT_EQ(ResponseTypes(message).at(0), "HKDSE: HIDSE");
        // The count includes the TAN that is being asked for, so it is 2 at the first request.
        EXPECT_EQ(Shown(m_tanRequests.at(0), "VerbleibendeSignaturen"), "2");
        EXPECT_EQ(Shown(m_tanRequests.at(1), "TANMediumBezeichnung"), "Handy Bernd");

        // Whether a further TAN follows in this dialog, or for this announcement.
        constexpr int kMoreFollow = 8;
        // In process 1 the first message is the announcement. In process 2 it is the order with
        // its challenge, and the HKTAN that submits anna's TAN comes at index 1.
        const auto first = m_bank.Transcript().at(road == Road::BeforeOrder ? 0 : 1).orders.at(0);
        // Only a TAN in the same dialog, or for the same announcement, counts as following. In a
        // dialog of his own bernd starts anew, hence "N".
        EXPECT_EQ(first.Get(kMoreFollow), road == Road::OwnDialog ? "N" : "J");

        // The other account needs only her.
        m_dialog->Execute(Debit(m_bank.Config().accounts.at(1).iban));
        const auto payments = m_bank.Payments();
        EXPECT_THAT(payments.at(payments.size() - 2).signers, ElementsAre("anna", "bernd"));
        EXPECT_THAT(payments.back().signers, ElementsAre("anna"));
    }
}

// Anna's TAN is right on each road, and the order may even have been accepted in part by then. The
// host must still see the 9941 that bernd's TAN has caused.
TEST_P(Cosigning, AWrongTanOfTheSecondSignatoryIsTheResultOfTheOperation)
{
    m_answers["bernd"] = Entering("000000");
    for (const Road road : kRoads) {
        Take(road);
        EXPECT_THAT(OrderReturn(Send(m_anna, Debit())), StartsWith("9941 "));
        EXPECT_EQ(m_dialog->ResultCode(), 9050);
        EXPECT_THAT(m_bank.TakeMistakes(), ElementsAre(HasSubstr("wrong TAN")));
    }
}

TEST_P(Cosigning, TheSecondSignatoryCanWithdrawTheOrder)
{
    m_answers["bernd"] = Entering("112233", "<Storno>1</Storno>");
    for (const Road road : kRoads) {
        Take(road);
        // In process 1 the withdrawal cannot be passed on and the operation aborts. In process 2
        // the bank is told, so the call succeeds although no payment is made.
        EXPECT_EQ(FailureOfDebit(m_anna).hr, road == Road::BeforeOrder ? E_ABORT : S_OK);
        EXPECT_THAT(m_bank.Payments(), IsEmpty());
    }
}

TEST_P(Cosigning, ThreeSignatoriesGiveTheirTansInTurn)
{
    m_bank.Configure([](BankConfig& config) {
        config.users.push_back({"carla", "54321", "778899", "SYSTEM-CARLA", {}, {"Handy Carla"}});
        config.accounts.front().signatures = 3;
        // Anna was established with two signatures. The higher version makes her fetch the account
        // data again and learn of the third.
        ++config.updVersion;
    });
    EstablishedCustomer("carla");
    const auto carla = StoredContact("carla");
    m_answers["carla"] = Entering("778899");
    // With nobody named, the user is asked to pick each further signatory.
    SetField(m_anna, u"SecondSignature", "");
    m_whileChoosing = [&] {
        // One TAN request so far means that only anna has signed, so bernd is picked; after his
        // request it is carla's turn.
        m_answers["SelectSignatureContactRq"] = kConfirmed + Field(m_tanRequests.size() == 1 ? m_bernd : carla, u"XML");
    };
    for (const Road road : {Road::BeforeOrder, Road::SameDialog}) {
        Take(road);
        // Take sets only anna and bernd, so carla has to be given the same function and stored as
        // well.
        SetField(carla, u"Sicherheitsfunktion", Field(m_bernd, u"Sicherheitsfunktion"));
        Call(carla, &IFNXContact::Save);
        EXPECT_EQ(OrderReturn(Send(m_anna, Debit())), "20 Auftrag ausgeführt.");
    }
    // The order of the names counts too: the signatures have to arrive in the order in which the
    // signatories were picked.
    const auto signedByAll = testing::Field(&testbank::Payment::signers, Lines{"anna", "bernd", "carla"});
    EXPECT_THAT(m_bank.Payments(), ElementsAre(signedByAll, signedByAll));
}

TEST_P(Cosigning, ARefusalHalfwayThroughThreeSignaturesIsTheAnswerToTheOrder)
{
    Take(Road::SameDialog);
    m_bank.Configure([](BankConfig& config) {
        config.accounts.front().signatures = 3;
        ++config.updVersion;
    });
    m_answers["bernd"] = Entering("000000");
    EXPECT_THAT(OrderReturn(Send(m_anna, Debit())), StartsWith("9941 "));
    // Three signatures are needed and anna has given hers, so two remain when bernd is asked.
    // Carla's turn never comes.
    EXPECT_EQ(Shown(m_tanRequests.at(1), "VerbleibendeSignaturen"), "2");
    EXPECT_THAT(m_bank.TakeMistakes(), ElementsAre(HasSubstr("wrong TAN")));
}

TEST_P(Cosigning, TheSecondSignatorysDialogIsEndedWhenNoTanComes)
{
    m_answers["bernd"] = kCancelled;
    // On these two roads bernd has a dialog of his own, which has to be closed with HKEND even
    // though the operation fails.
    for (const Road road : {Road::BeforeOrder, Road::OwnDialog}) {
        Take(road);
        EXPECT_EQ(FailureOfDebit(m_anna).hr, E_ABORT);
        EXPECT_EQ(m_bank.Conversation().back(), "bernd: HKEND -> ok");
    }

    Take(Road::BeforeOrder);
    // The choice comes after anna's own announcement, so the refusal set up here hits bernd's
    // HKTAN and not hers.
    m_whileChoosing = [&] { m_bank.AnswerOrder("HKTAN", {{9210, "Gesperrt"}}); };
    SetField(m_anna, u"SecondSignature", "");
    m_answers["SelectSignatureContactRq"] = kConfirmed + Field(m_bernd, u"XML");
    // No TAN request reaches bernd this time, yet his dialog is ended and the order stays back.
    EXPECT_EQ(FailureOfDebit(m_anna).description, "Der Benutzer keine weitere TAN eingegeben.");
    EXPECT_EQ(m_bank.Conversation().back(), "bernd: HKEND -> ok");
    EXPECT_THAT(m_bank.Payments(), IsEmpty());
}

TEST_P(Cosigning, NothingIsSentAfterAnAbortWhileATanIsAskedFor)
{
    for (const std::string aborter : {"anna", "bernd"}) {
        m_whileAsking = [&](const std::string& user) {
            if (user == aborter) {
                // Cleared right before the abort, so whatever is sent afterwards would show up.
                // The sink still returns a TAN, which must no longer be used.
                m_bank.ClearTranscript();
                m_dialog->Get()->Abort();
            }
        };
        // With "bernd" as the aborter anna's TAN is handled normally, and the abort falls into the
        // second request.
        for (const Road road : kRoads) {
            Take(road);
            EXPECT_THAT(FailureOfDebit(m_anna).description, StartsWith(MessageText("FNXErrDialogAborted")));
            EXPECT_THAT(m_bank.Conversation(), IsEmpty()) << aborter;
            EXPECT_EQ(m_dialog->State(), fnxDialogAborted);
        }
    }
}

TEST_P(Cosigning, TheUserPicksTheSignatoryWhenNoneIsNamed)
{
    Take(Road::SameDialog);
    SetField(m_anna, u"SecondSignature", "");
    // The reference stays valid when further answers are added below, as a std::map does not move
    // its elements.
    std::string& choice = m_answers["SelectSignatureContactRq"];
    choice = kCancelled;
    EXPECT_EQ(FailureOfDebit(m_anna).hr, E_ABORT);
    // An ID without a stored contact ends the order with an error of its own, not as a
    // cancellation.
    choice = kConfirmed + "<Customer><ID>280:12345678:nobody</ID></Customer>";
    EXPECT_EQ(FailureOfDebit(m_anna).description, "Failed loading second contact");
    choice = kConfirmed + Field(m_bernd, u"XML");
    // Covers both requests by which the user could be asked to open bernd's medium.
    m_answers["QueryPinRq"] = m_answers["AuthenticateRq"] = kCancelled;
    EXPECT_EQ(FailureOfDebit(m_anna).hr, E_ABORT);

    // No PIN is asked for when the user interface has opened the medium itself.
    const platform::Module library(BuildPath("lib/libtellerwork.so"));
    const auto medium = Call(m_bernd, &IFNXCustomer::Authenticate, u"54321");
    // Hands the opened medium to the library while the signatory is being chosen. Both PIN
    // requests are still answered with a cancellation, so the payment can only succeed if neither
    // decides.
    m_whileChoosing = [&] { library.Find<IFNXSecurity*(IUnknown*)>("SetSecurityObject")(medium.Get()); };
    Send(m_anna, Debit());
    // The first payment of the whole test, as the earlier attempts have left none.
    EXPECT_THAT(m_bank.Payments().at(0).signers, ElementsAre("anna", "bernd"));
}

TEST_P(Cosigning, NobodyElseIsAskedWhenTheOrderIsWithdrawnRefusedOrLeftForLater)
{
    Take(Road::SameDialog);
    // The third answer gives a valid TAN but leaves the second signature for later, so the order
    // waits at the bank with 10.
    const std::pair<std::string, std::string> cases[] = {
        {Entering("654321", "<Storno>1</Storno>"), "20 Auftrag storniert."},
        {Entering("000000"), "9941 "},
        {Entering("654321", "<AsynchronSignature>1</AsynchronSignature>"), "10 Weitere Signatur erforderlich."},
    };
    for (const auto& [answer, result] : cases) {
        m_answers["anna"] = answer;
        EXPECT_THAT(OrderReturn(Send(m_anna, Debit())), StartsWith(result));
        // The order with its challenge and anna's TAN. A third message would mean that bernd had
        // been involved.
        EXPECT_EQ(m_bank.Conversation().size(), 2u);
    }
    // Checked after the loop: of the three answers just the wrong TAN is a mistake, while a
    // withdrawal and a postponement are not.
    EXPECT_THAT(m_bank.TakeMistakes(), ElementsAre(HasSubstr("wrong TAN")));

    // He signs the last order in his own time.
    const auto hktan = NewSegment(u"HKTAN", 5);
    // Process 3 asks for a challenge for an order that the bank already has, so no HKDSE is sent
    // with it.
    Call(hktan, &IFNXSegment::put_Item, u"TANProzess1", 1, 3);
    Call(hktan, &IFNXSegment::put_Item, u"TANMediumBezeichnung1", 1, u"Handy Bernd");
    // Anna's latest request holds the reference by which the bank finds the waiting order. It is
    // read before Send, which clears the requests.
    Call(hktan, &IFNXSegment::put_Item, u"Referenz1", 1, FromUtf8(Shown(m_tanRequests.at(0), "AuftragsReferenz")));
    Send(m_bernd, hktan);
    // Exactly one payment, the postponed one: the withdrawn and the refused order have not been
    // carried out.
    EXPECT_THAT(m_bank.Payments(), ElementsAre(testing::Field(&testbank::Payment::signers, Lines{"anna", "bernd"})));
}

} // namespace
} // namespace test
