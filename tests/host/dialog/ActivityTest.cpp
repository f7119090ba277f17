// The activity cycle against banks, transports and hosts that do not play along.
#include "host/dialog/DialogFixture.h"

#include "platform/automation/ComObject.h"
#include "platform/system/CodePage.h"
#include "qvcom/qvCOMStream.h"

#include <future>
#include <set>
#include <thread>

using testbank::Fault;
using testing::ElementsAre;
using testing::EndsWith;
using testing::Not;
using testing::StartsWith;

namespace test {
namespace {

constexpr HRESULT kTransportFailure = qvCOM::ControlError(fnxErrorTransportFailure);
constexpr DISPID kOnStateChange = DFNXDialogEvents::kOnStateChange;
constexpr DISPID kOnActivityComplete = DFNXDialogEvents::kOnActivityComplete;

// The handler is copied into the sink, so whatever it captures by reference must outlive the
// returned EventSink. The first argument of an event is read as a LONG, whatever the event is, so
// a handler should look at the event before it relies on the value.
EventSink OnEvents(IFNXDialog* dialog, std::function<void(DISPID event, LONG value)> handler)
{
    return EventSink(dialog, DFNXDialogEvents::kIid,
                     [handler](DISPID event, const auto& arguments) { handler(event, arguments.at(0).lVal); });
}

// A host's transport that reports each step before the call that starts it has returned.
class HastyTransport final : public platform::ComObject<IFNXTransport>
{
public:
    // The transport keeps a reference to the bank and no share in its lifetime, so the bank must
    // live as long as any holder of the transport may still call SendReceive().
    explicit HastyTransport(testbank::Bank& bank) : m_bank(bank) {}

    HRESULT Connect() override
    {
        // The state is set before the callback runs, because a dialog may call get_State() from
        // inside Connected() and must then already read fnxTransConnected. Disconnect() keeps the
        // same order.
        m_state = fnxTransConnected;
        return callback->Connected();
    }

    HRESULT Disconnect() override
    {
        m_state = fnxTransIdle;
        return callback->Disconnected();
    }

    HRESULT SendReceive(IFNXMessageBuffer* outgoing, IFNXMessageBuffer* incoming) override
    {
        // A mute transport accepts the request and never reports back, which leaves the dialog
        // waiting for as long as a test needs. The bank does not see the request either, so
        // nothing appears in its transcript.
        if (isMute)
            return S_OK;
        // The whole round trip happens inside this call: the request is read to its end, the bank
        // answers, and the answer is flushed into the incoming buffer. The flush has to come
        // before SendReceiveComplete(), since the dialog may read the buffer before that callback
        // returns.
        const std::string answer = m_bank.Answer(qvCOM::ReadToEnd(*Open(outgoing, kReading)));
        *Open(incoming, kWriting) << answer << std::flush;
        callback->SendReceiveComplete();
        // The error follows a complete answer that has already been reported, so the dialog hears
        // of success first and of the lost connection second, both within one SendReceive().
        return hangsUp ? callback->Error() : S_OK;
    }

    HRESULT Advise(IFNXTransportCallback* advised, LONG* cookie) override
    {
        // One callback is held at a time. A second Advise() would replace the first, which is why
        // the cookie is a constant and Unadvise() ignores it. A dialog that uses this transport
        // should therefore be the only one at that moment.
        callback = advised;
        *cookie = 1;
        return S_OK;
    }

    HRESULT Unadvise(LONG /*cookie*/) override
    {
        callback = nullptr;
        return Note("Unadvise");
    }

    HRESULT Cancel() override { return Note("Cancel"); }
    HRESULT get_State(FNXTransportStates* state) override { return *state = m_state, S_OK; }
    HRESULT get_Error(FNXTransportErrors* error) override { return *error = fnxTransErrSendFailed, S_OK; }
    HRESULT put_CommunicationsAddress(BSTR) override { return Note("Address"); }
    HRESULT put_CommunicationsAddressSuffix(BSTR) override { return Note("Suffix"); }
    HRESULT get_CommunicationsAddress(BSTR*) override { return E_NOTIMPL; }
    HRESULT get_CommunicationsAddressSuffix(BSTR*) override { return E_NOTIMPL; }

    IPtr<IFNXTransportCallback> callback;
    // Both switches are read anew in every SendReceive(), so a test can begin a dialog normally
    // and turn one on just before the operation that is to suffer from it.
    bool isMute = false;
    bool hangsUp = false;
    Lines calls;

private:
    static constexpr LONG kReading = 16;
    static constexpr LONG kWriting = 17;

    static std::unique_ptr<qvCOM::IOStream> Open(IFNXMessageBuffer* buffer, LONG mode)
    {
        const auto stream = Call(buffer, &IFNXMessageBuffer::CreateStream, 0, std::numeric_limits<LONG>::max(), mode);
        return std::make_unique<qvCOM::IOStream>(Query<IStream>(stream).Get());
    }

    // Connect(), Disconnect() and SendReceive() leave no note. A test that compares the list
    // exactly thus learns about Unadvise, Cancel and changes of address, and is not disturbed by
    // the normal traffic.
    HRESULT Note(const std::string& call)
    {
        calls.push_back(call);
        return S_OK;
    }

    testbank::Bank& m_bank;
    FNXTransportStates m_state = fnxTransIdle;
};

class Activity : public BothModes
{
protected:
    using BothModes::BothModes;

    IPtr<IFNXDialog> NewHastyDialog() { return NewHastyDialog(EstablishedCustomer()); }

    // A dialog made by the fixture's NewDialog() serves merely as the source of the security
    // medium and is dropped at once. The second dialog combines that medium with the customer and
    // the shared m_hasty.
    IPtr<IFNXDialog> NewHastyDialog(const IPtr<IFNXCustomer>& customer)
    {
        const auto medium = Call(NewDialog(customer), &IFNXDialog::get_Security);
        return Call(m_banking, &IFNXBanking::NewDialog, customer, m_hasty, medium);
    }

    // The order fails, the host hears of it once and with the right code, and the same dialog works afterwards.
    Failure FailAndRecover(HostDialog& dialog, const std::function<void()>& sabotage)
    {
        // The dialog is begun and its events are thrown away before the sabotage, so the fault
        // hits the order and not the initialisation, and the event list below holds the failed
        // order alone.
        dialog.Begin();
        dialog.TakeEvents();
        sabotage();
        const Failure failure = FailureOf([&] { dialog.Execute(BalanceOrder()); });
        // The number in the last event is the low word of the HRESULT, which is the code without
        // severity and facility. The exact list also proves that "Aborted" and "complete" come
        // once each and in this order.
        EXPECT_THAT(dialog.TakeEvents(),
                    ElementsAre("Executing", "Aborted", "complete " + std::to_string(failure.hr & 0xFFFF)));
        EXPECT_EQ(dialog.Result(), failure.description);

        // The sabotage may have set a timeout of its own, such as the 60000 in
        // ABinaryLengthPastTheMessageSizeFailsAtOnce. It is replaced before the dialog is used
        // again, so the recovery does not run under it.
        Call(dialog.Get(), &IFNXDialog::put_Timeout, -1);
        dialog.Begin();
        EXPECT_EQ(AnswerValue(dialog.Execute(BalanceOrder()), u"GebuchterSaldo1", u"Wert1"), "1234,56");
        dialog.End();
        return failure;
    }

    // One customer goes through all the faults, and its BPD and UPD are compared with their first
    // values at the end. A broken answer that had changed the parameter data in any round would
    // show there.
    void ExpectTransportFailures(std::initializer_list<Fault> faults)
    {
        const auto customer = EstablishedCustomer();
        const std::string parameterData = Field(customer, u"BPD") + Field(customer, u"UPD");
        for (const Fault fault : faults) {
            SCOPED_TRACE(static_cast<int>(fault));
            HostDialog dialog = Open(customer);
            const Failure failure = FailAndRecover(dialog, [&] { m_server.Misbehave(fault); });
            EXPECT_EQ(failure.hr, kTransportFailure);
            // A description consists of a general message, a line break and the reason. If it ends
            // with the line break, the reason was empty.
            EXPECT_THAT(failure.description, Not(EndsWith("\r\n"))) << "There is no reason.";
        }
        EXPECT_EQ(Field(customer, u"BPD") + Field(customer, u"UPD"), parameterData);
    }

    // The bank is a member of the base class, so it is built before this transport and destroyed
    // after this member has let go of it. The reference inside the transport depends on that
    // order.
    const IPtr<HastyTransport> m_hasty = IPtr<HastyTransport>::Attach(new HastyTransport(m_bank));
};
TEST_IN_BOTH_MODES(Activity);

class ActivityOverHttps : public Activity
{
protected:
    ActivityOverHttps() : Activity({testbank::Protocol::Https}) {}
};
TEST_IN_BOTH_MODES(ActivityOverHttps);

TEST_P(Activity, ABrokenAnswerAbortsWithAReason)
{
    ExpectTransportFailures({Fault::CloseBeforeReply, Fault::CloseMidReply, Fault::Garbage, Fault::Endless});
}

TEST_P(ActivityOverHttps, ABrokenAnswerAbortsWithAReason)
{
    ExpectTransportFailures({Fault::CloseMidReply, Fault::HttpError, Fault::Redirect, Fault::HtmlPage, Fault::Endless});
}

TEST_P(ActivityOverHttps, ABankThatCannotBeReachedOrTrustedNeverSeesThePin)
{
    const auto customer = EstablishedCustomer();
    // The impostor passes requests to the same bank as m_server, so a message that reached either
    // server would appear in the one transcript that is checked at the end. The customer has to be
    // established first, because that needs a server that still accepts connections.
    const testbank::Server impostor(m_bank, {.certificate = testbank::Certificate::Untrusted});
    m_server.RefuseConnections();
    for (const std::string& address : {m_server.Address(), impostor.Address()}) {
        SetField(customer, u"CommunicationsAddress", address);
        HostDialog dialog = Open(customer);
        EXPECT_THAT(FailureOf([&] { dialog.Begin(); }).description,
                    StartsWith(MessageText("FNXErrConnectionFailed") + "\r\n\r\n"));
        EXPECT_THAT(dialog.TakeEvents(), ElementsAre("Beginning", "Aborted", "complete 10001"));
    }
    EXPECT_THAT(m_bank.Conversation(), testing::IsEmpty());
}

// Over TCP a message with PIN/TAN is in clear, and would show both to anyone on the way.
TEST_P(Activity, PinAndTanGoOverTcpOnlyToThisMachine)
{
    const std::optional<std::string> address = OtherAddressOfThisMachine();
    if (!address)
        GTEST_SKIP() << "This machine has no address but loopback.";
    const auto customer = EstablishedCustomer();
    // The server listens on an address of this machine that is not loopback, so it could be
    // reached without trouble. A request count of 0 therefore means that the dialog refused by
    // itself, before sending anything.
    const testbank::Server remote(m_bank, {.protocol = testbank::Protocol::Tcp, .host = *address});
    SetField(customer, u"CommunicationsAddress", remote.Address());
    HostDialog dialog = Open(customer);
    const Failure failure = FailureOf([&] { dialog.Begin(); });
    EXPECT_EQ(failure.hr, kTransportFailure);
    EXPECT_THAT(failure.description, testing::HasSubstr("https://"));
    EXPECT_EQ(remote.RequestCount(), 0U);
}

TEST_P(Activity, AnAnswerThatCannotBeParsedAborts)
{
    HostDialog dialog = Open(EstablishedCustomer());
    // An HBCI message ends with the quote that closes its trailer, and the byte before it is the
    // last digit of the message number. The order is the second message of its dialog, so 2
    // becomes 7 while length and framing stay intact.
    const auto misnumber = [](std::string& bytes) { bytes.at(bytes.size() - 2) = '7'; };
    const Failure failure = FailAndRecover(dialog, [&] { m_bank.OverrideAnswer({.editBytes = misnumber}); });
    EXPECT_EQ(failure.hr, qvCOM::ControlError(fnxErrorCantParseMessage));
}

// Over TCP only the trailer ends an answer, and binary data that run past the declared size would hide it.
TEST_P(Activity, ABinaryLengthPastTheMessageSizeFailsAtOnce)
{
    HostDialog dialog = Open(EstablishedCustomer());
    const auto lengthen = [](std::string& bytes) {
        // The searched text is 13 characters long and ends with the "@" that opens the binary
        // length, so the sum is the position of the first digit. The digits up to the next "@" are
        // replaced: "@350@" would become "@99999999@".
        const size_t length = bytes.find("HNVSD:999:1+@") + 13;
        bytes.replace(length, bytes.find('@', length) - length, "99999999");
    };
    const auto started = std::chrono::steady_clock::now();
    const Failure failure = FailAndRecover(dialog, [&] {
        // The timeout is set to twice the limit checked below. A dialog that merely waited for the
        // missing bytes would still fail in the end, but too late for the test to pass.
        Call(dialog.Get(), &IFNXDialog::put_Timeout, 60000);
        m_bank.OverrideAnswer({.editBytes = lengthen});
    });
    EXPECT_EQ(failure.hr, kTransportFailure);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(30));
}

TEST_P(Activity, ABankThatStallsRunsIntoTheTimeout)
{
    HostDialog dialog = Open(EstablishedCustomer());
    // The address is changed at the transport and not at the customer, so the same dialog can be
    // sent to the stalling server and then back to m_server.
    const auto turnTo = [&](const testbank::Server& server, LONG timeout) {
        Call(Call(dialog.Get(), &IFNXDialog::get_Transport), &IFNXTransport::put_CommunicationsAddress,
             platform::FromUtf8(server.Address()));
        Call(dialog.Get(), &IFNXDialog::put_Timeout, timeout);
    };
    // On a busy machine the time is up before the request has arrived, and the fault would wait for the next one.
    testbank::Server stalling(m_bank, {testbank::Protocol::Tcp});
    stalling.Misbehave(Fault::Stall);
    turnTo(stalling, 200);

    FailureOf([&] { dialog.Begin(); });

    // Without a waiting thread, it is the transport that keeps the time.
    EXPECT_THAT(dialog.TakeEvents(),
                ElementsAre("Beginning", "Aborted", IsAsynchronous() ? "complete 10001" : "complete 10004"));
    turnTo(m_server, -1);
    dialog.Begin();
    EXPECT_EQ(dialog.State(), fnxDialogReady);
}

TEST_P(Activity, AbortEndsTheWaitFromAnyThread)
{
    HostDialog dialog = Open(EstablishedCustomer());
    // The future is declared out here because the destructor of a future from std::async waits for
    // its task. Inside the sabotage it would wait for the order's request before the order was
    // even started. Declared after the dialog, it is also finished before the dialog goes.
    std::future<void> aborting;
    const Failure failure = FailAndRecover(dialog, [&] {
        m_server.Misbehave(Fault::Stall);
        aborting = std::async(std::launch::async, [&, requests = m_server.RequestCount() + 1] {
            m_server.WaitForRequests(requests);
            dialog.Get()->Abort();
        });
    });
    EXPECT_THAT(failure.description, StartsWith(MessageText("FNXErrDialogAborted")));
}

// The customers are synchronised but have had no account update, so Begin() wants to send more
// after the initialisation. Both dialogs are created before the first round, so the transcript is
// cleared in each round to keep the messages of the first out of the second.
TEST_P(Activity, NothingIsSentAfterAnAbortBetweenTwoSteps)
{
    // The second transport does not report a Cancel.
    for (const auto& opened :
         {NewDialog(SynchronisedCustomer("anna")), NewHastyDialog(SynchronisedCustomer("bernd"))}) {
        m_bank.ClearTranscript();
        HostDialog dialog(opened, GetParam());
        // The times are reported between the initialisation and the first order of the account update.
        const EventSink monitor(CreateInstance<IUnknown>(CLSID_FNXMonitor).Get(), DFNXMonitorEvents::kIid,
                                [&](DISPID event, const auto& /*arguments*/) {
                                    if (event == DFNXMonitorEvents::kOnTracePerformance)
                                        dialog.Get()->Abort();
                                });

        EXPECT_THAT(FailureOf([&] { dialog.Begin(); }).description, StartsWith(MessageText("FNXErrDialogAborted")));

        EXPECT_EQ(dialog.State(), fnxDialogAborted);
        EXPECT_THAT(m_bank.Conversation(), ElementsAre(EndsWith(": HKIDN HKVVB -> ok")));
    }
}

TEST_P(Activity, AnAbortDuringTheAccountUpdateDoesNotBeginTheDialogAgain)
{
    HostDialog dialog = Open(SynchronisedCustomer());
    // The third request is the HKSPA, whose failure is otherwise put up with.
    m_server.Misbehave(Fault::Stall, 2);
    // Three requests are the initialisation, HKTAB and HKSPA. The count is the signal to abort and
    // also the final expectation: a dialog that was begun again would have sent a fourth.
    const size_t requests = m_server.RequestCount() + 3;
    const std::jthread aborting([&] {
        m_server.WaitForRequests(requests);
        dialog.Get()->Abort();
    });

    EXPECT_THAT(FailureOf([&] { dialog.Begin(); }).description, StartsWith(MessageText("FNXErrDialogAborted")));

    EXPECT_EQ(dialog.State(), fnxDialogAborted);
    EXPECT_EQ(m_server.RequestCount(), requests);
}

TEST_P(Activity, LosingTheConnectionBetweenOperationsOnlyChangesTheState)
{
    HostDialog dialog(NewHastyDialog(), GetParam());
    dialog.Begin();
    dialog.TakeEvents();

    // The callbacks are fired by hand while no operation runs. The stray completion must go
    // unnoticed, and the disconnection may change the state but must not produce a "complete"
    // event, since no operation is there to be completed.
    m_hasty->callback->SendReceiveComplete();
    m_hasty->callback->Disconnected();

    EXPECT_THAT(dialog.TakeEvents(), ElementsAre("Aborted"));
}

TEST_P(Activity, AHangUpAfterTheLastAnswerDoesNotHideIt)
{
    HostDialog dialog(NewHastyDialog(), GetParam());
    dialog.Begin();
    // The return code 9800 makes this answer the last of the dialog, and the transport then
    // reports an error on top of it. The bank's text and the idle state must win over the abort
    // that the error would otherwise cause.
    m_bank.OverrideAnswer({.messageReturns = {{9800, "Wartung"}}});
    m_hasty->hangsUp = true;

    dialog.Execute(BalanceOrder());

    EXPECT_EQ(dialog.Result(), "Wartung");
    EXPECT_EQ(dialog.State(), fnxDialogIdle);
}

// The inner block ends the dialog before the notes are compared, because Unadvise comes when the
// dialog goes. That it stands alone also shows that a finished dialog sends no Cancel and leaves
// the address of the host's transport as it is.
TEST_P(Activity, EventsFromInsideTheTransportsCallsAreNotLost)
{
    {
        HostDialog dialog(NewHastyDialog(), GetParam());
        dialog.Begin();
        EXPECT_EQ(AnswerValue(dialog.Execute(BalanceOrder()), u"GebuchterSaldo1", u"Wert1"), "1234,56");
        dialog.End();
        EXPECT_THAT(dialog.TakeEvents(), ElementsAre("Beginning", "Ready", "complete 3060", "Executing", "Ready",
                                                     "complete 10", "Ending", "Idle", "complete 100"));
    }
    EXPECT_THAT(m_hasty->calls, ElementsAre("Unadvise"));
}

// These failures are returned by the call itself, so no event may follow them. The last order
// shows that the open dialog is still usable after a message that could not be built.
TEST_P(Activity, AFailureBeforeTheTransportStartsIsReturnedAndChangesNothing)
{
    HostDialog unsynchronised = Open(NewCustomer("bernd"));
    EXPECT_EQ(FailureOf([&] { unsynchronised.Begin(); }).hr, qvCOM::ControlError(fnxErrorCustomerSystemID));
    EXPECT_EQ(FailureOf([&] { unsynchronised.Begin(fnxDialogNone); }).hr, E_INVALIDARG);
    EXPECT_THAT(unsynchronised.TakeEvents(), testing::IsEmpty());

    HostDialog dialog = Open(EstablishedCustomer());
    dialog.Begin();
    dialog.TakeEvents();
    EXPECT_EQ(FailureOf([&] { dialog.Execute(NewSegment(u"HKSAL", 5)); }).hr,
              qvCOM::ControlError(fnxErrorCantBuildMessage));
    EXPECT_THAT(dialog.TakeEvents(), testing::IsEmpty());
    dialog.Execute(BalanceOrder());
}

// Three refusals have three messages: FNXErr4 before the dialog is begun, FNXErr8 from inside an
// event, and FNXErr16 for a second Begin() on an open dialog.
TEST_P(Activity, OperationsAreRefusedInTheWrongStateAndFromEvents)
{
    HostDialog dialog = Open(EstablishedCustomer());
    const auto refusalOfEnd = [&] {
        return FailureOf([&] { Call(dialog.Get(), &IFNXDialog::EndDialog, nullptr); }).description;
    };
    EXPECT_EQ(refusalOfEnd(), MessageText("FNXErr4"));

    std::string refusalInEvent;
    const EventSink sink = OnEvents(dialog.Get(), [&](DISPID event, LONG value) {
        if (event == kOnStateChange && value == fnxDialogReady)
            refusalInEvent = refusalOfEnd();
    });
    dialog.Begin();

    EXPECT_EQ(refusalInEvent, MessageText("FNXErr8"));
    EXPECT_EQ(FailureOf([&] { dialog.Begin(); }).description, MessageText("FNXErr16"));
    EXPECT_EQ(dialog.Get()->put_HBCIVersion(testbank::kHbci22), E_UNEXPECTED);
}

TEST_P(Activity, TheHostMayReleaseTheDialogFromAnyOfItsEvents)
{
    const auto customer = EstablishedCustomer();
    for (const DISPID lastEvent : {kOnStateChange, DFNXDialogEvents::kOnReceiveProgress, kOnActivityComplete}) {
        // Detach() leaves the reference to this raw pointer, so the Release() in the handler gives
        // up the last one that the host holds.
        IFNXDialog* dialog = NewDialog(customer).Detach();
        Call(dialog, &IFNXDialog::put_Asynchronous, IsAsynchronous());
        // The dialog alone holds this sink, so the promise is broken when the dialog ends.
        auto held = std::make_shared<std::promise<void>>();
        const std::future<void> ended = held->get_future();
        // The promise is shared because std::function needs a handler that can be copied, which a
        // promise cannot. An event such as the change of state comes more than once, so isHeld
        // limits the handler to a single Release().
        OnEvents(dialog, [=, held = std::move(held), isHeld = true](DISPID event, LONG) mutable {
            if (event == lastEvent && std::exchange(isHeld, false))
                dialog->Release();
        }).LeaveConnected();

        Call(dialog, &IFNXDialog::BeginDialog, fnxDialogStandard, u"", nullptr);

        // The pointer may be dangling from here on, so the test waits for the broken promise
        // instead of asking the dialog. wait() returns for a broken promise too, whereas get()
        // would throw.
        ended.wait();
        EXPECT_TRUE(m_server.WaitUntilDisconnected());
    }
}

using SynchronousActivity = DialogTest;

TEST_F(SynchronousActivity, AllEventsComeOnTheCallingThread)
{
    HostDialog dialog(NewDialog(EstablishedCustomer()));
    // The thread is part of the entry, so an event that came even once on another thread would add
    // a pair with false and make the set too long. Repeated events on the right thread collapse
    // into one.
    std::set<std::pair<DISPID, bool>> seen;
    const EventSink sink = OnEvents(dialog.Get(), [&, caller = std::this_thread::get_id()](DISPID event, LONG) {
        seen.emplace(event, std::this_thread::get_id() == caller);
    });

    dialog.Begin();

    EXPECT_THAT(seen, ElementsAre(std::pair(1, true), std::pair(2, true), std::pair(3, true), std::pair(4, true)));
}

TEST_F(SynchronousActivity, AbortingAnOpenDialogClosesIt)
{
    HostDialog dialog(NewDialog(EstablishedCustomer()));
    dialog.Begin();

    Call(dialog.Get(), &IFNXDialog::Abort);

    EXPECT_EQ(dialog.State(), fnxDialogAborted);
    EXPECT_TRUE(m_server.WaitUntilDisconnected());
}

using AsynchronousActivity = Activity;

TEST_F(AsynchronousActivity, AWaitingDialogIsBusyAndEndsWithItsLastReference)
{
    auto dialog = NewHastyDialog();
    m_hasty->isMute = true;
    Call(dialog, &IFNXDialog::put_Asynchronous, true);
    Call(dialog, &IFNXDialog::BeginDialog, fnxDialogStandard, u"", nullptr);
    // The state is forced to Ready while the answer is still outstanding. EndDialog is refused all
    // the same, so being busy must not be judged by the state.
    Call(dialog, &IFNXDialog::put_State, fnxDialogReady);
    EXPECT_EQ(FailureOf([&] { Call(dialog, &IFNXDialog::EndDialog, nullptr); }).description, MessageText("FNXErr3"));
    const IPtr<IFNXTransportCallback> lateCaller = m_hasty->callback;

    dialog = nullptr;

    // Unadvise has to come before Cancel, so that a transport that reports its cancellation no
    // longer reaches a dialog that is ending. lateCaller keeps the callback object alive beyond
    // that and checks that a late report is harmless.
    EXPECT_THAT(m_hasty->calls, ElementsAre("Unadvise", "Cancel"));
    EXPECT_EQ(lateCaller->SendReceiveComplete(), S_OK);
}

TEST_F(AsynchronousActivity, TheNextOperationMayStartWhileTheHandlerThatWokeTheHostStillRuns)
{
    const auto dialog = NewHastyDialog();
    Call(dialog, &IFNXDialog::put_Asynchronous, true);
    const auto order = BalanceOrder();
    std::atomic<bool> isFirst = true;
    const EventSink sink = OnEvents(dialog.Get(), [&](DISPID event, LONG) {
        // get() holds this handler until ExecuteSegment has returned on the other thread. That
        // operation completes as well and raises the event again, possibly while this handler
        // waits, so the flag is atomic and exchanged in one step to keep a second order from
        // starting.
        if (event == kOnActivityComplete && isFirst.exchange(false))
            std::async(std::launch::async, [&] { Call(dialog, &IFNXDialog::ExecuteSegment, order); }).get();
    });

    Call(dialog, &IFNXDialog::BeginDialog, fnxDialogStandard, u"", nullptr);

    EXPECT_THAT(m_bank.Conversation(), ElementsAre("anna: HKIDN HKVVB -> ok", "anna: HKSAL -> ok"));
}

using Factory = DialogTest;

TEST_F(Factory, ChoosesTheTransportByTheCustomersFields)
{
    const auto customer = NewCustomer();
    const auto suffix = [&] {
        const auto transport = Call(NewDialog(customer), &IFNXDialog::get_Transport);
        return Utf8(Call(transport, &IFNXTransport::get_CommunicationsAddressSuffix));
    };
    SetField(customer, u"CommunicationsAddressSuffix", "own");
    for (const auto& [service, expected] : {std::pair{"3", "own"}, {"4", "64"}, {"5", "own"}, {"6", "64"}}) {
        SetField(customer, u"CommunicationsService", service);
        EXPECT_EQ(suffix(), expected) << service;
    }

    SetField(customer, u"CommunicationsService", "7");
    EXPECT_EQ(FailureOf(suffix).description, MessageText("FNXErrCommServiceNotSupported"));
    // The service is still "7", which was refused a moment ago. A ProgID of the customer's own
    // therefore takes precedence over the service, and the suffix still comes from the customer.
    SetField(customer, u"CommunicationsProgID", "Norvik.FNXTransportHTTP");
    EXPECT_EQ(suffix(), "own");
}

TEST_F(Factory, GivesADialogWhoseParametersHaveExactNames)
{
    const LateBound dialog(NewDialog(NewCustomer()));
    for (const char16_t* name : {u"ReturnTAN", u"storno", u"SupplyKeyVersion"})
        dialog.Put(u"Parameter", name, u"1");

    // Setting the three names raises no error, but just ReturnTAN keeps its value. "storno" was
    // written in lower case and does not count as "Storno".
    EXPECT_EQ(dialog.Text(u"Parameter", u"ReturnTAN"), "1");
    EXPECT_EQ(dialog.Text(u"Parameter", u"Storno"), "");
    EXPECT_EQ(dialog.Text(u"Parameter", u"SupplyKeyVersion"), "");
}

TEST_F(Factory, NeedsACustomerOrAMediumWithAKnownProcedure)
{
    const auto customer = NewCustomer();
    const auto medium = Call(customer, &IFNXCustomer::Authenticate, u"12345");
    const auto transport = CreateInstance<IFNXTransport>(CLSID_FNXTransportTCPIP);
    const auto newDialog = [&](const IPtr<IFNXSecurity>& security) {
        // The customer argument is null, so the dialog has to take the customer from the medium
        // that Authenticate() made. Without a medium there is neither, and the call fails with
        // E_INVALIDARG.
        return Call(m_banking, &IFNXBanking::NewDialog, nullptr, transport, security);
    };

    EXPECT_EQ(Field(Call(newDialog(medium), &IFNXDialog::get_Customer), u"UserID"), "anna");
    EXPECT_EQ(FailureOf([&] { newDialog(nullptr); }).hr, E_INVALIDARG);
    SetField(customer, u"SecurityProcedureCode", "HBCI");
    EXPECT_EQ(FailureOf([&] { NewDialog(customer); }).description, MessageText("FNXErrInvalidSecurity"));
}

} // namespace
} // namespace test
