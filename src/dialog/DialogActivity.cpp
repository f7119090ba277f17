// The activity cycle: connect if need be, send, receive, process, and disconnect when the dialog is over.
#include "dialog/qvFNXDialog.h"
#include "foundation/MessageText.h"
#include "foundation/Trace.h"
#include "messages/qvFNXMessageBuffer.h"

namespace {

using Clock = std::chrono::steady_clock;

// Milliseconds that wrap around.
LONG TickCount()
{
    // The cast keeps the low 32 bits, which repeat after about 49.7 days, so only differences
    // between two values mean anything.
    return static_cast<LONG>(duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch()).count());
}

// A negative time-out counts as a very long one.
DialogDriver::Deadline DeadlineAfter(LONG timeout)
{
    // The cast to ULONG turns -1 into 4,294,967,295 milliseconds, about 49.7 days.
    return Clock::now() + std::chrono::milliseconds(static_cast<ULONG>(timeout));
}

} // namespace

// Works in two phases with different error handling. Up to StartActivity, a failure is rethrown as
// one of preparation and CompleteActivity is not called. After it, a failure stores its result,
// cancels the transport and completes the activity as aborted.
frame::Task<IPtr<IFNXMessage>> FNXDialog::RunActivity(FNXDialogStates state, Message message)
{
    Activity activity;
    activity.state = state;
    activity.message = std::move(message);
    activity.startTime = TickCount();
    m_driver->SetResult({});

    try {
        // Finished means that the TAN step has already dealt with the order, so there is nothing
        // left to send or to complete here.
        const OrderRoad road = co_await StartSending(activity);
        if (road == OrderRoad::Finished)
            co_return activity.message;
    } catch (...) {
        RethrowAsPreparationFailure();
    }

    m_driver->StartActivity(state);
    try {
        const FNXDialogStates finalState = co_await Exchange(activity);
        m_driver->CompleteActivity(finalState);
    } catch (...) {
        // Set before CompleteActivity, so that the result is in place when the activity counts as
        // over.
        m_driver->SetResult(ResultOfFailure());
        m_transport.Cancel();
        m_driver->CompleteActivity(fnxDialogAborted);
        RethrowAsResponseFailure();
    }
    co_return activity.message;
}

// Runs inside another activity, whose state it saves and puts back, since RunActivity sets states
// of its own. If RunActivity throws, the state is not put back.
frame::Task<IPtr<IFNXMessage>> FNXDialog::RunNestedActivity(Message message)
{
    const FNXDialogStates enclosingState = m_driver->State();
    const Message answer = co_await RunActivity(fnxDialogExecuting, message);
    m_driver->ResumeActivity(enclosingState);
    co_return answer;
}

frame::Task<FNXDialog::OrderRoad> FNXDialog::StartSending(Activity& activity)
{
    // Only orders of a dialog before FinTS 4 that has a TAN context take this step; opening and
    // ending a dialog do not.
    if (!IsFinTS4() && activity.state == fnxDialogExecuting && m_tanContext) {
        const OrderRoad road = co_await PrepareTan(activity.message);
        if (road == OrderRoad::Finished)
            co_return road;
    }
    activity.outgoing = IsFinTS4() ? FinTS4Request(activity.state, activity.message) : BuildHbciRequest(activity);
    activity.incoming = CreateMessageBuffer();
    activity.sendTime = TickCount();
    // One deadline serves connecting, the answer and disconnecting together. With a time-out of
    // 60,000, a connection that takes 20 seconds leaves 40 for the rest.
    activity.deadline = DeadlineAfter(m_timeout);
    // In this order, because another thread's Abort leaves a transport that needs connecting.
    activity.isConnecting = m_transport.NeedsConnecting() && m_driver->AdmitSending();
    if (activity.isConnecting)
        m_transport.Connect(m_timeout);
    else
        SendReceiveBuffers(activity);
    co_return OrderRoad::StillToSend;
}

// If the driver does not admit it, nothing is sent and no error is raised here. Exchange learns of
// it from the event that it awaits.
void FNXDialog::SendReceiveBuffers(const Activity& activity)
{
    if (m_driver->AdmitSending())
        m_transport.SendReceive(activity.outgoing, activity.incoming);
}

frame::Task<FNXDialogStates> FNXDialog::Exchange(Activity& activity)
{
    if (activity.isConnecting) {
        co_await Await(TransportEvent::Connected, activity.deadline);
        SendReceiveBuffers(activity);
    }
    co_await Await(TransportEvent::SendReceiveComplete, activity.deadline);
    // Counts only messages that were answered, as a time-out or transport error has thrown by now.
    // It comes before _ProcessResponse so that a nested activity started there finds the next
    // number.
    ++m_nextMessageSeqNo;
    const LONG receiveTime = TickCount();
    co_await _ProcessResponse(activity);
    TraceTransportTimes(activity.startTime, activity.sendTime, receiveTime, TickCount());

    // When the bank has ended the dialog in a nested activity, that has disconnected already.
    if (m_driver->Outcome() == fnxDialogIdle)
        co_return fnxDialogIdle;
    // The connection stays open for the next message unless this activity was to end the dialog or
    // the bank has ended it.
    if (activity.state != fnxDialogEnding && !activity.isEndedByBank)
        co_return fnxDialogReady;
    // A bank may hang up after its last answer, which is no less valid for that.
    if (m_driver->HasLostConnection())
        co_return fnxDialogIdle;
    m_transport.Disconnect();
    co_await Await(TransportEvent::Disconnected, activity.deadline);
    co_return fnxDialogIdle;
}

frame::Task<> FNXDialog::Await(TransportEvent expected, DialogDriver::Deadline deadline)
{
    // The failure events are sorted out first, so each gets its own error. Whatever else does not
    // match, such as Connected while an answer is awaited, counts as a general transport failure.
    const TransportEvent event = co_await m_driver->NextEvent(deadline);
    if (event == TransportEvent::TimedOut)
        throw qvCOM::Error(qvCOM::ControlError(fnxErrorTimeout), LoadMessageText("FNXErr6"));
    if (event == TransportEvent::Error)
        m_transport.ThrowError();
    if (event == TransportEvent::Aborted)
        ThrowTransportError(fnxTransErrCancelled, {});
    if (event != expected)
        throw qvCOM::Error(kTransportFailure, LoadMessageText("FNXErrTransportFailure"));
}
