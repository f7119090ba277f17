// Dialogs through the stand-ins for the FinTS 4.0 converter and the web scraper.
#include "host/dialog/DialogFixture.h"
#include "host/store/Hub.h"

#include <atomic>
#include <regex>

using namespace testing;
using namespace test;

namespace {

// A trace masks a secret character by character, so these nine characters appear there as nine
// asterisks.
constexpr const char* kPin = "Geheim-77";
constexpr const char* kTan = "Einmal-88";
// This is the result when the converter reports success but hands back nothing. If its method
// fails, the caller gets the method's own HRESULT instead.
constexpr HRESULT kCantBuild = qvCOM::ControlError(fnxErrorCantBuildMessage);
constexpr HRESULT kCantParse = qvCOM::ControlError(fnxErrorCantParseMessage);

// The text is the name of a method and its fault, such as "Execute gives nothing". A new call
// overwrites the last, so one fault is in force at a time.
void Misbehave(const std::string& methodAndFault)
{
    setenv("STANDIN_MISBEHAVES", methodAndFault.c_str(), 1);
}

// A file that does not exist reads as empty, so a test can also expect that nothing has been
// written.
std::string Log(const char* name)
{
    return platform::ReadFileIfPresent(Home() / name).value_or("");
}

// Positions count from 1 and include the segment's header: in "HIRMS:3:2:3+0020::OK'" item 2, 1 is
// "0020". The code is compared as text, so leading zeros count.
std::string CodeOf(const IPtr<IFNXSegment>& acknowledgement)
{
    return Utf8(Call(acknowledgement, &IFNXSegment::get_Item, 2, 1).ToBString());
}

// A base of the fixtures, since the library reads its settings only once. No trace of any test may show a secret.
struct Tracing
{
    Tracing() { SetSetting(u"IsTraceOn", u"1"); }
    // Being the first base, this is destroyed last. The check therefore also covers what the rest
    // of the fixture writes to the traces while it is torn down.
    ~Tracing() { EXPECT_THAT(Log("HBCILOG.TXT") + Log("converter.log"), Not(AnyOf(HasSubstr(kPin), HasSubstr(kTan)))); }
};

// Tracing must stay the first base: it is then constructed before BothModes, and the setting is in
// place before that base does anything.
class OutsideComponent : Tracing, public BothModes
{
protected:
    // The PIN goes in through the customer, and the library makes the medium for it. The test
    // parameter decides between synchronous and asynchronous mode.
    HostDialog OpenWith(const IPtr<IFNXCustomer>& customer, const std::string& pin = kPin)
    {
        return HostDialog(Call(customer, &IFNXCustomer::NewDialog, platform::FromUtf8(pin)), GetParam());
    }
};

// An order passes from the library to the converter, which makes XML of it, then over HTTP to
// m_xmlServer, whose answer comes from AnswerTo and goes back through the converter. Tests steer
// the bank with m_agreesToCompression and read what it received with TakeSent.
class FinTS4 : public OutsideComponent
{
protected:
    IPtr<IFNXCustomer> XmlCustomer(const std::string& user = "anna")
    {
        // HBCI version 400 is what leads a dialog to the converter. The product fields return in
        // the initialisation as "Kasse 7", and the system ID as CustSysID.
        const auto customer = NewCustomer(user, 400);
        SetField(customer, u"CommunicationsService", std::to_string(fnxTransServiceHTTP));
        SetField(customer, u"CommunicationsAddress", m_xmlServer.Address());
        SetField(customer, u"CustomerSystemID", "SYS");
        SetField(customer, u"ProductName", "Kasse");
        SetField(customer, u"ProductVersion", "7");
        return customer;
    }

    // What the requests since the last call hold in this element.
    Lines TakeSent(const std::string& element = "Body")
    {
        // The dot matches no line break, and the match is greedy: it reaches from the first
        // opening tag to the last closing one.
        const std::regex pattern("<" + element + ">(.*)</" + element + ">");
        const std::vector<testbank::Request> requests = m_xmlServer.Requests();
        Lines contents;
        // m_taken remembers how far earlier calls have read. With one request taken and three
        // received, the next call returns two entries. A request without the element still gets
        // its entry, "(none)", so that the positions stay right.
        for (std::smatch match; m_taken < requests.size(); ++m_taken)
            contents.push_back(std::regex_search(requests[m_taken].body, match, pattern) ? match.str(1) : "(none)");
        return contents;
    }

    // The server's handler reads this while the test may change it, hence the atomic. It is
    // declared before the server, so it is still alive until the server has been destroyed.
    std::atomic<bool> m_agreesToCompression = false;
    testbank::Server m_xmlServer{[this](std::string_view request) { return AnswerTo(request); },
                                 {.protocol = testbank::Protocol::Http, .base64 = false}};

private:
    // This bank is careless enough to quote the PIN.
    std::string AnswerTo(std::string_view request) const
    {
        // An initialisation gets a dialog ID, a balance order gets an account, and any other
        // request just the general acknowledgement that closes each answer.
        std::string init;
        std::string segments;
        if (request.find("<Init ") != std::string_view::npos) {
            init = fmt::format("<t:InitResp xmlns:t='http://www.fints.org/spec/xmlschema/4.0/final/types'>{}"
                               "<Bank>Münster</Bank></t:InitResp>",
                               m_agreesToCompression ? "<Compress/>" : "");
            // The dialog ID is D<42, escaped for XML. The client must unescape it here and escape
            // it again in its next request.
            segments = "HKVVB:3:3+0+0+0+Kasse+7'HNHBK:1:3:3+000000000100+300+D&lt;42+1'";
        } else if (request.find("<HKSAL/>") != std::string_view::npos) {
            segments = "HKSAL:3:5+1::280:1+N'HIRMS:3:2:3+0020::OK'"
                       "HISAL:4:5:3+4711::280:12345678+Überweisungskonto für Jörg+EUR+C:12,5:EUR:20240102'";
        }
        return fmt::format("<Response>{}<PIN>{}</PIN><Segments>{}HIRMG:2:2+0010::Grüße'</Segments></Response>", init,
                           kPin, segments);
    }

    size_t m_taken = 0;
};

TEST_IN_BOTH_MODES(FinTS4);

TEST_P(FinTS4, RunsOverHttpWithAnAnswerInPieces)
{
    RegisterStandIn("converter");
    // The user name mixes an umlaut with characters that XML reserves, so both the encoding and
    // the escaping show in the request.
    HostDialog dialog = OpenWith(XmlCustomer("jörg<&>"));
    dialog.Begin();
    EXPECT_EQ(dialog.Result(), "Grüße");

    // This is set after Begin, so it is the answer to the order that arrives in pieces and has to
    // be put together before it is parsed.
    m_xmlServer.Misbehave(testbank::Fault::Pieces);
    const auto order = BalanceOrder();
    const auto answer = dialog.Execute(order);
    EXPECT_EQ(AnswerValue(answer, 3, 1), "Überweisungskonto für Jörg");
    EXPECT_EQ(CodeOf(Call(FirstTransaction(answer), &IFNXTransaction::get_Acknowledgement)), "0020");
    // The converted answer must still refer to the segment that was passed in, not to some copy
    // made for the conversion.
    EXPECT_EQ(Call(FirstTransaction(answer), &IFNXTransaction::get_OrderSegment), order);

    dialog.End();
    // Each of the three steps reports its working state, its resting state and then its
    // completion, in the same order in both modes.
    EXPECT_THAT(dialog.TakeEvents(), ElementsAre("Beginning", "Ready", "complete 10", "Executing", "Ready",
                                                 "complete 10", "Ending", "Idle", "complete 10"));
    EXPECT_THAT(TakeSent(), ElementsAre("<Init by='Kasse 7'></Init>", HasSubstr("<HKSAL/>"), "<End/>"));
    const testbank::Request request = m_xmlServer.Requests().at(1);
    // The message number is 2 because the initialisation was the first. The PIN must be in clear
    // here, while the log below shows just asterisks for it.
    EXPECT_EQ(request.body,
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Request><CustomData><UserID>jörg&lt;&amp;&gt;</UserID>"
              "<DialogID>D&lt;42</DialogID><MsgNo>2</MsgNo><BankCode>12345678</BankCode><CustSysID>SYS</CustSysID>"
              "<CountryCode>280</CountryCode></CustomData><Body><Signed><HKSAL/><PIN>Geheim-77</PIN></Signed></Body>"
              "<PIN>Geheim-77</PIN></Request>");
    EXPECT_THAT(request.headers, IsSupersetOf({Pair("content-type", "application/vnd.fints; charset=UTF-8"),
                                               Pair("pragma", "no-cache")}));
    EXPECT_THAT(Log("converter.log"), AllOf(HasSubstr("[] <Customer>"), HasSubstr("<HKSAL/><PIN>*********</PIN>"),
                                            HasSubstr("<Response><PIN>*********</PIN>")));
}

TEST_P(FinTS4, SendsTheFirstOrderWithATanOnlyIfItNeedsOne)
{
    RegisterStandIn("converter");
    const auto customer = XmlCustomer();
    // The HIPINS segment decides about the TAN: "HKSAL:N" needs none, "HKUEB:J" needs one.
    SetField(customer, u"BPD", "HIBPA:1:3+1+280:12345678+Bank+1+1+300'HIPINS:2:1+1+1+0+5:20:6:::HKSAL:N:HKUEB:J'");
    HostDialog dialog = OpenWith(customer);
    dialog.Begin();
    // This drops the initialisation, so that the last expectation sees the three orders alone.
    TakeSent();

    // A TAN is offered with each message. Whether it is sent must depend on the order, not on its
    // being there.
    const auto send = [&](std::initializer_list<TextView> types) {
        Call(Call(dialog.Get(), &IFNXDialog::get_Security), &IFNXSecurity::put_Parameter, u"TAN",
             platform::FromUtf8(kTan));
        const auto message = CreateInstance<IFNXMessage>(CLSID_FNXMessage);
        for (const TextView type : types)
            Call(message, &IFNXMessage::AddTransaction, NewSegment(type, 300));
        dialog.Complete([&] { Call(dialog.Get(), &IFNXDialog::ExecuteMessage, message); });
    };
    // Of these three one is sent: HKSYN is passed over, HKUEB goes out with its TAN, and HKSAL
    // behind it is left out.
    send({u"HKSYN", u"HKUEB", u"HKSAL"});
    send({u"HKSAL"});
    // Without the automatic signature there is no Signed element, and so neither PIN nor TAN goes
    // out, even though HKUEB calls for a TAN.
    Call(dialog.Get(), &IFNXDialog::put_AutoSignature, false);
    send({u"HKUEB"});
    EXPECT_THAT(TakeSent(), ElementsAre("<Signed><HKUEB/><PIN>Geheim-77</PIN><TAN>Einmal-88</TAN></Signed>",
                                        "<Signed><HKSAL/><PIN>Geheim-77</PIN></Signed>", "<HKUEB/>"));
}

TEST_P(FinTS4, SomeDialogsEndWithEachMessage)
{
    RegisterStandIn("converter");
    // The types in the first two cases close the dialog within the message by themselves, while
    // the standard dialog does so here because Datagram is "1". The last case combines a
    // synchronisation with that field, and its message holds End twice. The system ID goes out in
    // the standard dialog alone, although the customer has one throughout.
    const struct
    {
        FNXDialogTypes type;
        const char* datagram;
        const char* body;
        bool hasSystemID;
    } cases[] = {
        {fnxDialogAnonymous, "", "<Init by='Kasse 7'><Anonymous/></Init><End/>", false},
        {fnxDialogSynchronizeCustomerSystemID, "", "<Init by='Kasse 7'></Init><End/>", false},
        {fnxDialogStandard, "1", "<Init by='Kasse 7'></Init><End/>", true},
        {fnxDialogSynchronizeSignatureID, "1", "<Init by='Kasse 7'></Init><End/><End/>", false},
    };
    const auto customer = XmlCustomer();
    for (const auto& [type, datagram, body, hasSystemID] : cases) {
        SCOPED_TRACE(type);
        SetField(customer, u"Datagram", datagram);
        HostDialog dialog = OpenWith(customer);
        dialog.Begin(type);
        // The dialog is already over at the bank. EndDialog still answers with code 10 but sends
        // nothing, as the single entry from TakeSent shows.
        EXPECT_EQ(CodeOf(Call(Call(dialog.Get(), &IFNXDialog::EndDialog, nullptr), &IFNXMessage::get_Acknowledgement)),
                  "10");
        EXPECT_THAT(TakeSent(), ElementsAre(body));
        EXPECT_EQ(m_xmlServer.Requests().back().body.find("<CustSysID>") != std::string::npos, hasSystemID);
    }
}

TEST_P(FinTS4, CompressesOnceTheBankHasAgreedAndRemembersThat)
{
    RegisterStandIn("converter");
    m_agreesToCompression = true;
    {
        const auto customer = XmlCustomer();
        HostDialog dialog = OpenWith(customer);
        dialog.Begin();
        dialog.End();
        // The first request cannot be compressed, because the bank agrees only in its answer to
        // it.
        EXPECT_THAT(TakeSent("Compressed"), ElementsAre("(none)", HasSubstr("<End/>")));
        EXPECT_THAT(m_xmlServer.Requests().back().body, StartsWith("<?xml "));
    }
    EXPECT_THAT(DataFiles(), Contains(Pair("280_12345678_anna_400.xml", HasSubstr("<Bank>Münster</Bank>"))));

    const auto stored = CreateInstance<IFNXContact>(CLSID_FNXContact);
    // The customer and the dialog above are out of scope, so the agreement found here comes from
    // what has been stored.
    Call(stored, &IFNXContact::Load, u"280:12345678:anna");
    EXPECT_EQ(Utf8(Call(stored, &IFNXContact::get_Fields, u"Compress")), "1");
}

TEST_P(FinTS4, ADialogWithoutACustomerCompressesToo)
{
    RegisterStandIn("converter");
    m_agreesToCompression = true;
    // The medium alone carries what a customer would supply: the way to the bank, the user and the
    // HBCI version.
    const auto medium = CreateInstance<IFNXSecurity>(u"Norvik.FNXSecurityTAN");
    Call(medium, &IFNXSecurity::put_Parameter, u"CommunicationsProgID", u"Norvik.FNXTransportHTTP");
    Call(medium, &IFNXSecurity::put_Parameter, u"CommunicationsAddress", platform::FromUtf8(m_xmlServer.Address()));
    Call(medium, &IFNXSecurity::put_Parameter, u"UserID", u"anna");
    Call(medium, &IFNXSecurity::put_Parameter, u"BankCode", u"12345678");
    Call(medium, &IFNXSecurity::put_Parameter, u"CountryCode", u"280");
    Call(medium, &IFNXSecurity::put_Parameter, u"CustomerSystemStatus", u"0");
    Call(medium, &IFNXSecurity::put_Parameter, u"HBCIVersion", u"400");
    HostDialog dialog(Call(m_banking, &IFNXBanking::NewDialog, nullptr, nullptr, medium), GetParam());
    // A dialog opened without a customer still offers one, and the version is set there as well as
    // in the medium.
    SetField(Call(dialog.Get(), &IFNXDialog::get_Customer), u"HBCIVersion", "400");
    dialog.Begin();
    dialog.End();
    EXPECT_THAT(TakeSent("Compressed"), ElementsAre("(none)", HasSubstr("<End/>")));
}

TEST_P(FinTS4, SendsNothingThatTheConverterHasNotFinished)
{
    const auto customer = XmlCustomer();
    // With Datagram each order is a dialog of its own, so it also runs through BuildDialogInit and
    // AppendDialogControl, whose faults are tested below.
    SetField(customer, u"Datagram", "1");
    HostDialog dialog = OpenWith(customer);
    EXPECT_EQ(FailureOf([&] { dialog.Begin(); }).hr, REGDB_E_CLASSNOTREG);
    // Nothing has been sent yet, so the dialog stays idle and the same object can begin again once
    // the converter is registered.
    EXPECT_EQ(dialog.State(), fnxDialogIdle);

    RegisterStandIn("converter");
    // Without this agreement an order would never reach Compress, the last of the steps below.
    m_agreesToCompression = true;
    Misbehave("ConvertOrder fails"); // An initialisation needs no order.
    dialog.Begin();
    const char* const noOrder = "FinTS Geschäftsvorfall konnte nicht erstellt werden.";
    const char* const noMessage = "FinTS Nachricht konnte nicht erstellt werden.";
    const auto execute = [&] { return FailureOf([&] { dialog.Execute(BalanceOrder()); }); };
    EXPECT_THAT(execute(), FieldsAre(E_ACCESSDENIED, noOrder));
    Misbehave("ConvertOrder gives nothing");
    EXPECT_THAT(execute(), FieldsAre(kCantBuild, noOrder));

    const std::pair<std::string, std::string> steps[] = {
        {"SignOrder", noOrder},
        {"BuildDialogInit", noOrder},
        {"AppendDialogControl", noMessage},
        {"BuildMessage", noMessage},
        {"Compress", "FinTS Nachricht konnte nicht komprimiert werden."},
    };
    for (const auto& [method, text] : steps) {
        Misbehave(method + " fails");
        // The converter's own HRESULT gets through, and the text names the stage that failed. An
        // empty result gives kCantBuild with a general text instead, except in ConvertOrder, where
        // the text about the order stays.
        EXPECT_THAT(execute(), FieldsAre(E_ACCESSDENIED, text)) << method;
        Misbehave(method + " gives nothing");
        EXPECT_THAT(execute(), FieldsAre(kCantBuild, "General error preparing message.")) << method;
    }
    // The one request is that of the successful Begin. None of the twelve failed attempts has
    // reached the bank, and the dialog is still ready for orders.
    EXPECT_EQ(m_xmlServer.RequestCount(), 1U);
    EXPECT_EQ(dialog.State(), fnxDialogReady);
}

TEST_P(FinTS4, AnAnswerThatTheConverterCannotReadIsNoSuccess)
{
    RegisterStandIn("converter");
    HostDialog dialog = OpenWith(XmlCustomer());
    Misbehave("ParseResponse fails");
    // Here the request has already gone out, so the failure aborts the dialog instead of leaving
    // it idle.
    EXPECT_THAT(FailureOf([&] { dialog.Begin(); }), FieldsAre(E_ACCESSDENIED, MessageText("FNXErrFints4Resp")));
    EXPECT_EQ(dialog.State(), fnxDialogAborted);

    // An empty result does not make Begin fail. The caller has to look at the result code, which
    // is 9999 and so no success.
    Misbehave("ParseResponse gives nothing");
    dialog.Begin();
    EXPECT_EQ(dialog.ResultCode(), 9999);
}

TEST(ConverterTrace, MirrorsTheRequestChannelWithoutSecrets)
{
    RegisterStandIn("converter");
    SetSetting(u"TraceStorage", u"1");
    // The sink plays the application that is asked for a PIN. Its reply holds secrets, so the
    // trace must mask both directions.
    const EventSink host = Host([](const std::string& /*request*/, BSTR* answer) {
        Reply(answer, "<QueryPinRs><PIN>Geheim</PIN><NewPIN>neu</NewPIN></QueryPinRs>");
    });
    // Masking concerns the log alone: the caller gets the PIN in clear. Each secret keeps its
    // length there, four asterisks for 4711 and three for "neu".
    EXPECT_EQ(Execute("<QueryPinRq><TAN>4711</TAN></QueryPinRq>")[u"PIN"], "Geheim");
    EXPECT_EQ(Log("converter.log"), "[] <QueryPinRq><TAN>****</TAN></QueryPinRq>\n"
                                    "[] <QueryPinRs><PIN>******</PIN><NewPIN>***</NewPIN></QueryPinRs>\n");
}

TEST(ConverterTrace, GetsACustomerThatCouldNotBeSaved)
{
    RegisterStandIn("converter");
    // A customer that can be saved leaves no trace, so what is in the log later comes from the
    // failure.
    EXPECT_FALSE(Ask(u"Create", Record("bernd")).IsError());
    EXPECT_EQ(Log("converter.log"), "");

    // A directory with the name of the data file makes the saving fail. The name ends in 400, the
    // HBCI version given in the fields.
    std::filesystem::create_directory(DataFile("280_100_anna_400.xml"));
    const std::string fields = "<HBCIVersion>400</HBCIVersion><InitResp/><PIN>Geheim</PIN>";
    EXPECT_TRUE(Ask(u"Create", Record("anna", fields)).IsError());
    EXPECT_THAT(Log("converter.log"),
                AllOf(StartsWith("[Customer XML] <CreateCustomerRq"), HasSubstr("<InitResp/><PIN>******</PIN>")));
}

class WebScraping : public OutsideComponent
{
protected:
    // The scraper takes the place of the connection to the bank, so after each test the test bank
    // must not have seen a single one. The derived destructor runs first, while m_server still
    // exists.
    ~WebScraping() override { EXPECT_EQ(m_server.ConnectionCount(), 0U); }

    IPtr<IFNXCustomer> WebCustomer()
    {
        const auto customer = NewCustomer();
        SetField(customer, u"SecurityMediaDetailID", "WebScraping.Musterbank");
        SetField(customer, u"SecurityProgID", "Norvik.FNXSecurityTAN");
        return customer;
    }

    // These return when the work is done, even in asynchronous mode.
    static IPtr<IFNXMessage> Begin(const HostDialog& dialog, TextView customerID = {})
    {
        // The call is made directly, without HostDialog::Complete, because no completion is
        // reported here. The customer ID is optional and reaches the scraper, which quotes it in
        // its welcome.
        return Call(dialog.Get(), &IFNXDialog::BeginDialog, fnxDialogStandard, customerID, nullptr);
    }
    static IPtr<IFNXMessage> Execute(const HostDialog& dialog, const IPtr<IFNXSegment>& order)
    {
        return Call(dialog.Get(), &IFNXDialog::ExecuteSegment, order);
    }
    static IPtr<IFNXMessage> End(const HostDialog& dialog)
    {
        return Call(dialog.Get(), &IFNXDialog::EndDialog, nullptr);
    }
};

TEST_IN_BOTH_MODES(WebScraping);

TEST_P(WebScraping, RunsAWholeDialog)
{
    RegisterStandIn("scraper");
    HostDialog dialog = OpenWith(WebCustomer());
    const auto welcome = Call(Begin(dialog, u"K7"), &IFNXMessage::get_Acknowledgement);
    EXPECT_EQ(Utf8(Call(welcome, &IFNXSegment::get_Item, 2, 3).ToBString()), "Typ 1 Kunde (K7)");
    EXPECT_EQ(dialog.ResultCode(), 20);

    const auto order = BalanceOrder();
    const auto answer = Execute(dialog, order);
    EXPECT_EQ(AnswerValue(answer, 3, 1), "Webkonto");
    EXPECT_EQ(Call(FirstTransaction(answer), &IFNXTransaction::get_OrderSegment), order);

    // The order is refused, but the message is not. The codes 9050 and 9010 are in the
    // acknowledgements of the message and of the transaction, while the dialog's own result
    // remains 10.
    const auto refusal = Execute(dialog, NewSegment(u"HKSPA", 1));
    EXPECT_EQ(CodeOf(Call(refusal, &IFNXMessage::get_Acknowledgement)), "9050");
    EXPECT_EQ(CodeOf(Call(FirstTransaction(refusal), &IFNXTransaction::get_Acknowledgement)), "9010");
    EXPECT_EQ(dialog.ResultCode(), 10);
    EXPECT_EQ(dialog.Result(), "Nachricht entgegengenommen.");

    EXPECT_EQ(CodeOf(Call(End(dialog), &IFNXMessage::get_Acknowledgement)), "10");
    // Unlike in a dialog with the converter, no completion is reported, and the end adds no event
    // of its own.
    EXPECT_THAT(dialog.TakeEvents(), ElementsAre("Beginning", "Ready", "Executing", "Ready", "Executing", "Ready"));
    // After the end an order still reaches the scraper, and its error text comes through to the
    // caller.
    EXPECT_EQ(FailureOf([&] { Execute(dialog, order); }).description, "Nicht angemeldet.");
}

TEST_P(WebScraping, ReportsARefusedLogin)
{
    RegisterStandIn("scraper");
    HostDialog dialog = OpenWith(WebCustomer(), "falsch");
    // A refused login is no failed call: Begin returns normally, and the refusal shows in the
    // result code and text alone.
    Begin(dialog);
    EXPECT_EQ(dialog.ResultCode(), 9942);
    EXPECT_EQ(dialog.Result(), "PIN falsch (9942)\r\n");
}

TEST_P(WebScraping, EveryFailureAbortsTheDialog)
{
    HostDialog dialog = OpenWith(WebCustomer());
    // A missing scraper aborts the dialog, whereas a missing converter leaves it idle.
    EXPECT_EQ(FailureOf([&] { Begin(dialog); }).description, "Error getting ProgID for: Norvik.WebScraping\r\n");
    EXPECT_THAT(dialog.TakeEvents(), ElementsAre("Beginning", "Aborted"));

    RegisterStandIn("scraper");
    // An error of the scraper keeps its HRESULT and text. An answer that is empty or unreadable
    // becomes the library's own parse error.
    const Failure own{E_ACCESSDENIED, "The stand-in has failed."};
    const Failure malformed{kCantParse, MessageText("FNXErrMalformedResponse")};
    const std::pair<std::string, Failure> cases[] = {
        {"BeginDialog fails", own}, {"BeginDialog gives nothing", malformed}, {"BeginDialog gives garbage", malformed},
        {"Execute fails", own},     {"Execute gives nothing", malformed},     {"Execute gives garbage", malformed},
        {"EndDialog fails", own},
    };
    // One dialog object serves all the cases, so each of them also shows that an aborted dialog
    // can begin again.
    for (const auto& [fault, expected] : cases) {
        SCOPED_TRACE(fault);
        Misbehave(fault);
        // The steps run until the one with the fault, and the failure of that one is returned.
        const Failure failure = FailureOf([&] {
            Begin(dialog);
            Execute(dialog, BalanceOrder());
            End(dialog);
        });
        EXPECT_THAT(failure, FieldsAre(expected.hr, expected.description));
        EXPECT_EQ(dialog.State(), fnxDialogAborted);
        // When EndDialog fails, the order before it has succeeded and its result 10 remains. A
        // fault in an earlier step leaves 0.
        EXPECT_EQ(dialog.ResultCode(), fault.starts_with("EndDialog") ? 10 : 0);
    }
}

} // namespace
