// Runs the operations of a dialog, and holds all that its threads share: the state, the result, and the reports of the
// transport.
//
// An operation is a task that stops wherever it needs the transport's next event. The transport only ever adds to a
// queue, so an event may come on any thread and however early. The two modes differ in who empties that queue:
//
// - Synchronous: the calling thread, which waits in between.
// - Asynchronous: the calling thread until it is empty, and from then on the thread that brings the next report.
//
// Either way, one thread at a time runs the operation, and keeps the dialog alive while it does. Nothing else of the
// dialog needs a lock. A waiting asynchronous operation holds no reference, and ends with the dialog.
#pragma once

#include "dialog/ActivityResult.h"
#include "frame/EventSource.h"
#include "frame/Object.h"
#include "frame/Task.h"
#include "platform/system/Event.h"

enum class TransportEvent
{
    Connected,
    Disconnected,
    Error,
    SendReceiveComplete,
    SendProgress,
    ReceiveProgress,
    // These two come from the driver.
    Aborted,
    TimedOut // In synchronous mode only.
};

struct TransportReport
{
    TransportEvent event;
    LONG bytes = 0;
    LONG totalBytes = 0;
};

class DialogDriver
{
public:
    using Operation = frame::Task<IPtr<IFNXMessage>>;
    using Deadline = std::chrono::steady_clock::time_point;

    // The right to use the dialog for one operation. Other operations are refused while it is held.
    class Turn
    {
    public:
        Turn(const Turn&) = delete;
        Turn& operator=(const Turn&) = delete;
        ~Turn();

        // Gives the operation's value or throws its failure. An asynchronous operation that has started the transport
        // gives nothing instead, takes the turn with it, and reports its end by events.
        IPtr<IFNXMessage> Run(Operation operation, bool isAsynchronous);

    private:
        friend DialogDriver;
        explicit Turn(DialogDriver& driver) : m_driver(driver), m_dialog(driver.m_dialog.Lock()) {}

        DialogDriver& m_driver;
        IPtr<IFNXDialog> m_dialog;
        bool m_isPassedOn = false;
    };

    // `events` belongs to `dialog`. The driver may outlive both, since the transport's callback shares it.
    DialogDriver(frame::Link<IFNXDialog> dialog, frame::ConnectionPoint& events);

    // Throws E_UNEXPECTED in any other state, from a handler of the dialog's events, and during another operation.
    Turn TakeTurn(std::initializer_list<FNXDialogStates> allowedStates, std::string_view wrongStateKey);

    // From a synchronous operation: calls code that runs operations of its own through the dialog's interface.
    void LendTurn(const std::function<void()>& borrower);

    // For the end of the dialog. True when an operation was still waiting for the transport.
    bool Abandon();

    // Any thread may call these.
    FNXDialogStates State() const;
    void SetState(FNXDialogStates state);
    ActivityResult Result() const;
    void SetResult(ActivityResult result);
    void Report(TransportReport report);
    // Lasts until the next operation, whatever the transport reports.
    void NoteAbort() { m_isAborted = true; }

    // Before the first operation: an Abort of the other dialog is to hold for this one too.
    void ShareAbortOf(std::shared_ptr<const DialogDriver> principal) { m_principal = std::move(principal); }

    // The rest is for the running operation.
    bool IsAsynchronous() const { return m_isAsynchronous; }
    // Whether the end of the connection has been reported, but not yet awaited.
    bool HasLostConnection() const;
    // False after an Abort or the loss of the connection. The next event then tells which it was.
    bool AdmitSending();
    void StartActivity(FNXDialogStates state);
    // Tells the host. An asynchronous host takes that for the end of the operation, so it is told only then, once.
    void CompleteActivity(FNXDialogStates finalState);
    // The final state of the latest activity, of which the host may not have heard yet; Ready while one runs.
    FNXDialogStates Outcome() const { return m_outcome; }
    // Goes back to an enclosing activity, without an event.
    void ResumeActivity(FNXDialogStates state);

    // Await this for the next event other than progress.
    auto NextEvent(Deadline deadline)
    {
        struct Awaiter : std::suspend_always
        {
            explicit Awaiter(DialogDriver& owner) : driver(owner) {}
            void await_suspend(std::coroutine_handle<> waiting) const { driver.m_waiting = waiting; }
            TransportEvent await_resume() const { return driver.m_event; }

            DialogDriver& driver;
        };
        m_deadline = deadline;
        return Awaiter(*this);
    }

private:
    bool IsAborted() const { return m_isAborted || (m_principal && m_principal->IsAborted()); }
    std::optional<TransportReport> TakeReport();
    TransportReport WaitForReport();
    void Deliver(TransportReport report);
    void DriveAsynchronously();
    void EndTurn(std::optional<FNXDialogStates> deferredOutcome) noexcept;
    void FireProgress(TransportReport report);
    void Fire(DISPID event, auto... arguments) noexcept;

    const frame::Link<IFNXDialog> m_dialog;
    frame::ConnectionPoint& m_events;
    platform::Event m_reportArrived;
    std::atomic<bool> m_isAborted = false;
    std::shared_ptr<const DialogDriver> m_principal;

    mutable std::mutex m_mutex;
    FNXDialogStates m_state = fnxDialogIdle;
    ActivityResult m_result;
    std::deque<TransportReport> m_reports;
    std::vector<std::thread::id> m_firingThreads;
    bool m_isTurnTaken = false;
    bool m_needsThread = false; // An asynchronous operation has found the queue empty.

    // These belong to the thread that runs the operation.
    Operation m_asynchronousOperation;
    bool m_isAsynchronous = false;
    FNXDialogStates m_outcome = fnxDialogIdle;
    std::coroutine_handle<> m_waiting;
    Deadline m_deadline;
    TransportEvent m_event = TransportEvent::Error;
};
