// A new PIN must reach the medium exactly when the bank has taken it. The bank notes any other PIN as a mistake.
#include "host/dialog/DialogFixture.h"

using testbank::BankConfig;
using testing::ElementsAre;

namespace test {
namespace {

// Changes the PIN with HKPAE or DKPAE and then checks that the bank and the medium agree on it.
// BeginWith sets up the bank, opens the dialog and clears the transcript, and has to come before
// the other helpers use m_dialog. The event sink answers TAN requests with the current m_tan, so a
// test steers the user by changing that member. Balance orders after the change show which PIN the
// medium really signs with.
class PinChange : public BothModes
{
protected:
    // The bank asks for a TAN with a balance order too.
    HostDialog& BeginWith(const std::vector<testbank::TanMethod>& methods, LONG hbciVersion = testbank::kHbci30)
    {
        m_bank.Configure([&](BankConfig& config) {
            config.tanMethods = methods;
            config.tanRequired.push_back("HKSAL");
        });
        // Replaces the dialog of an earlier call, so a reference returned before is no longer
        // valid then. The transcript is cleared after Begin and holds only what the test itself
        // sends.
        m_dialog.emplace(NewDialog(EstablishedCustomer("anna", hbciVersion)), GetParam());
        m_dialog->Begin();
        m_bank.ClearTranscript();
        return *m_dialog;
    }

    IPtr<IFNXSegment> PinOrder(TextView pin)
    {
        const auto order = NewSegment(u"HKPAE", 1);
        Call(order, &IFNXSegment::put_Item, u"NeuePIN1", 1, pin);
        return order;
    }

    // The second order shows which PIN the TAN of the first has left in the medium.
    void ExpectThatOrdersWorkWith(const std::string& pin)
    {
        // The bank's own record comes first. The orders after it would be noted as mistakes if the
        // medium signed with any other PIN.
        EXPECT_EQ(m_bank.Config().users.front().pin, pin);
        for (int order = 0; order < 2; ++order)
            EXPECT_EQ(AnswerValue(m_dialog->Execute(BalanceOrder()), 3, 1), "Girokonto");
    }

    // The first PIN holds ?, + and ', which the HBCI syntax has to escape. The second is refused
    // by the bank with 9050, after which the first must still be the one in use.
    void ChangePinAndFailTo()
    {
        m_dialog->Execute(PinOrder(u"neu?+'42"));
        ExpectThatOrdersWorkWith("neu?+'42");
        m_dialog->Execute(PinOrder(u"kurz"));
        EXPECT_EQ(m_dialog->ResultCode(), 9050);
        ExpectThatOrdersWorkWith("neu?+'42");
    }

    std::optional<HostDialog> m_dialog;
    // Read anew at each request, so a test may change it between two orders of the same dialog.
    TextView m_tan = u"654321";

private:
    // Declared after m_tan and therefore destroyed before it, so the handler cannot read a dead
    // member. Argument 1 is the request and argument 2 receives the answer; Detach hands the
    // string over to the caller. Requests other than the one for a TAN get no answer here.
    EventSink m_host{CreateInstance<IUnknown>(CLSID_FNXStorage).Get(), DFNXBankingEvents::kIid,
                     [this](DISPID, const std::vector<VARIANT>& arguments) {
                         if (Utf8(arguments.at(1).bstrVal).starts_with("<OpenTanDialogRq"))
                             *arguments.at(2).pbstrVal =
                                 Format(u"<Rs><Status><StatusCode>0</StatusCode><StatusDesc>OK</StatusDesc></Status>"
                                        u"<TAN>{}</TAN></Rs>",
                                        m_tan)
                                     .Detach();
                     }};
};
TEST_IN_BOTH_MODES(PinChange);

TEST_P(PinChange, WithTheTanBeforeTheOrder)
{
    BeginWith({{.process = 1}});
    ChangePinAndFailTo();
}

TEST_P(PinChange, WithTheTanAfterTheOrder)
{
    BeginWith({{.process = 2}});
    ChangePinAndFailTo();
}

// The medium takes no PIN with a colon, which separates the PIN from the TAN in its signature.
TEST_P(PinChange, ANewPinThatTheMediumRefusesLeavesTheBanksAnswerAndAReadyDialog)
{
    for (const int process : {1, 2}) {
        SCOPED_TRACE(process);
        HostDialog& dialog = BeginWith({{.process = process}});
        const auto answer = dialog.Execute(PinOrder(u"neu:1234"));

        EXPECT_EQ(m_bank.Config().users.front().pin, "neu:1234");
        const auto acknowledgement = Call(FirstTransaction(answer), &IFNXTransaction::get_Acknowledgement);
        // The order's own return stays the bank's 20, while the result of the operation is 10,
        // which tells the host that something is left to note.
        EXPECT_EQ(Call(acknowledgement, &IFNXSegment::get_Item, 2, 1).ToLong(), 20);
        EXPECT_EQ(dialog.ResultCode(), 10);
        EXPECT_EQ(dialog.State(), fnxDialogReady);
        // The medium still has its old PIN, so the bank must go back to it before the second round
        // can begin a dialog.
        m_bank.Configure([](BankConfig& config) { config.users.front().pin = "12345"; });
    }
}

TEST_P(PinChange, InTheOneStepProcedureOfHbci22)
{
    // An empty list of methods leaves the one-step procedure, where the TAN travels in the
    // signature of the order itself.
    HostDialog& dialog = BeginWith({}, testbank::kHbci22);
    const auto order = NewSegment(u"DKPAE", 1);
    Call(order, &IFNXSegment::put_Item, 2, 1, u"98765");
    // The TAN is given to the medium in advance, as no challenge comes. The transcript then shows
    // that it was used for the order and not again for HKEND.
    Call(Call(dialog.Get(), &IFNXDialog::get_Security), &IFNXSecurity::put_Parameter, u"TAN", m_tan);
    dialog.Execute(order);
    dialog.End();
    EXPECT_THAT(m_bank.Conversation(), ElementsAre("anna(TAN): DKPAE -> ok", "anna: HKEND -> ok"));
    EXPECT_EQ(m_bank.Config().users.front().pin, "98765");
}

TEST_P(PinChange, WaitsForATanThatIsAskedForInTheAnswerToTheHktan)
{
    // The order is segment 3 of its message and the HKTAN follows as segment 4. The edit makes the
    // bank's return refer to 4 instead of 3, so the request for a TAN is no longer found at the
    // order.
    constexpr int kOrderNumber = 3;
    const auto moveRequestToHktan = [](std::vector<testbank::Segment>& answers) {
        answers.at(1).Renumber(0, kOrderNumber + 1);
    };
    HostDialog& dialog = BeginWith({{.process = 2}});
    m_bank.OverrideAnswer({.editSegments = moveRequestToHktan});
    dialog.Execute(PinOrder(u"11111"));
    ExpectThatOrdersWorkWith("11111");

    // Now the order has a return of its own too, the hint 3999 that refers to segment 3. It must
    // not hide the request for a TAN at segment 4.
    m_bank.OverrideAnswer({.segments = "HIRMS:9:2:3+3999::Ein Hinweis'", .editSegments = moveRequestToHktan});
    dialog.Execute(PinOrder(u"22222"));
    ExpectThatOrdersWorkWith("22222");
}

TEST_P(PinChange, IsForgottenWhenItsOperationFails)
{
    HostDialog& dialog = BeginWith({{.process = 2}});
    // The bank reports 9050 for the message and the last answer segment is missing. The new PIN
    // must not wait in the medium for a later TAN to put it into use.
    m_bank.OverrideAnswer({.messageReturns = {{9050, "Fehler"}},
                           .editSegments = [](std::vector<testbank::Segment>& answers) { answers.pop_back(); }});
    dialog.Execute(PinOrder(u"11111"));
    ExpectThatOrdersWorkWith("12345");

    // An empty TAN aborts the operation after the order has gone out, so the dialog has to begin
    // again before the old PIN can be tried.
    const TextView tan = std::exchange(m_tan, u"");
    EXPECT_EQ(FailureOf([&] { dialog.Execute(PinOrder(u"22222")); }).hr, E_ABORT);
    m_tan = tan;
    dialog.Begin();
    ExpectThatOrdersWorkWith("12345");
}

// The bank would take what the wire leaves of them, and the user would have a PIN that works nowhere else.
TEST_P(PinChange, RefusesSecretsThatTheWireWouldChangeBeforeSendingThem)
{
    const auto expectRefusal = [&](const std::function<void()>& operation, const std::string& secret) {
        const Failure failure = FailureOf(operation);
        EXPECT_EQ(failure.hr, E_INVALIDARG);
        EXPECT_THAT(failure.description, testing::StartsWith(secret + " kann so nicht an die Bank gehen"));
    };
    HostDialog& dialog = BeginWith({{.process = 1}});
    // Two PINs have spaces at their ends, and two have characters that ISO 8859-1 lacks, the euro
    // sign and a Polish letter.
    for (const char16_t* pin : {u"  Leer123  ", u"Leer123 ", u"Neu\u20ACEuro9", u"Neu\u0141"})
        expectRefusal([&] { dialog.Execute(PinOrder(pin)); }, "Die neue PIN");
    // A message built by the host takes other ways into the dialog, through ExecuteMessage and
    // ExecuteSpecial, and both must look at the PIN as well.
    const auto ownMessage = CreateInstance<IFNXMessage2>(CLSID_FNXMessage);
    Call(ownMessage, &IFNXMessage2::put_HBCIVersion, testbank::kHbci30);
    Call(ownMessage, &IFNXMessage::AddTransaction, PinOrder(u"Leer123 "));
    expectRefusal([&] { dialog.Complete([&] { Call(dialog.Get(), &IFNXDialog::ExecuteMessage, ownMessage); }); },
                  "Die neue PIN");
    expectRefusal(
        [&] { Call(dialog.Get(), &IFNXDialog::ExecuteSpecial, fnxSpecialTransactionBlockUserKeys, ownMessage); },
        "Die neue PIN");
    EXPECT_THAT(m_bank.Conversation(), testing::IsEmpty());

    // The TAN is known only after the challenge, so the HKTAN has gone out by then and just the
    // order is held back. The dialog stays usable, as the balance orders below show.
    m_tan = u" 654321";
    expectRefusal([&] { dialog.Execute(BalanceOrder()); }, "Die TAN");
    EXPECT_THAT(m_bank.Conversation(), ElementsAre("anna: HKTAN/1 -> challenge"));
    m_tan = u"654321";
    ExpectThatOrdersWorkWith("12345");

    m_bank.ClearTranscript();
    const auto customer = EstablishedCustomer("bernd");
    // The same rule holds for the PIN that opens the dialog: Begin fails before the first message.
    for (const char16_t* pin : {u"54321 ", u"\u20AC54321"}) {
        HostDialog typo(Call(customer, &IFNXCustomer::NewDialog, pin), GetParam());
        expectRefusal([&] { typo.Begin(); }, "Die PIN");
    }
    EXPECT_THAT(m_bank.Conversation(), testing::IsEmpty());
}

} // namespace
} // namespace test
