/*
 * Runs connect, exchange and disconnect as steps, each on its own worker thread, and tells the
 * advised callbacks of states, progress and results. Start checks the state, launches a worker and
 * makes its activity the current one; Run does the work, enters the final state or fails, and then
 * watches an open connection until the next step stops it. A worker counts only while its
 * operation is the one in m_activity, so Cancel, Close or a new step silences it by replacing that
 * member. m_mutex is released before callbacks or stops are called.
 */
#include "components/transport/Line.h"

using namespace std::chrono_literals;

namespace transport {
namespace {

constexpr LONG kRunningStates = fnxTransConnecting | fnxTransSending | fnxTransReceiving | fnxTransDisconnecting;

// Banks hang up right after the answer that ends a dialog. That is no failure if Disconnect follows within this time.
constexpr auto kTimeToDisconnect = 1s;

std::optional<Failure> FailureOf(const std::function<void()>& work, FNXTransportErrors otherError)
{
    try {
        work();
        return std::nullopt;
    } catch (const Failure& failure) {
        return failure;
    } catch (const std::exception& error) {
        return Failure{otherError, error.what()};
    }
}

} // namespace

const Line::Step Line::kConnect = {fnxTransIdle | fnxTransError, fnxTransConnecting, fnxTransConnected,
                                   &IFNXTransportCallback::Connected, fnxTransErrConnectionFailed};
const Line::Step Line::kSendReceive = {fnxTransConnected, fnxTransSending, fnxTransConnected,
                                       &IFNXTransportCallback::SendReceiveComplete, fnxTransErrReceiveFailed};
const Line::Step Line::kDisconnect = {~kRunningStates, fnxTransDisconnecting, fnxTransIdle,
                                      &IFNXTransportCallback::Disconnected, fnxTransErrConnectionLost};

void Line::Activity::Stop() const
{
    if (operation)
        operation->Stop();
    if (answer)
        answer->Close();
}

template <class Method, class... Arguments>
void Line::Notify(Method method, Arguments... arguments) const
{
    // The copy lets a callback call Advise, Unadvise or Cancel without a deadlock, and keeps each
    // interface alive until the loop is over.
    const Callbacks callbacks = [&] {
        const std::lock_guard lock(m_mutex);
        return m_callbacks;
    }();
    for (const auto& [cookie, callback] : callbacks)
        (callback->Get()->*method)(arguments...);
}

void Line::Connect(std::shared_ptr<Connection> connection, TimeLimit timeLimit)
{
    Start(kConnect, timeLimit, {nullptr, connection, nullptr},
          [connection](const Operation& operation) { connection->Open(operation); });
}

void Line::SendReceive(Request request, std::shared_ptr<Answer> answer, TimeLimit timeLimit)
{
    const std::shared_ptr<Connection> connection = CurrentConnection();
    if (!connection)
        throw qvCOM::Exception(E_UNEXPECTED);
    Start(kSendReceive, timeLimit, {nullptr, connection, answer},
          [this, connection, answer, request = std::move(request)](const Operation& operation) {
              connection->Exchange(request, *answer, operation, ProgressOf(operation));
              // Lets the buffer go before SendReceiveComplete is reported. If Exchange throws,
              // stopping the activity closes the answer instead.
              answer->Close();
          });
}

// The connection closes when its last holder lets go.
void Line::Disconnect()
{
    // The work is empty because Start does the job: it puts an activity without a connection in
    // place of the old one and stops that.
    Start(kDisconnect, TimeLimit::zero(), {}, [](const Operation& /*operation*/) {});
}

void Line::Cancel()
{
    const auto self = shared_from_this();
    std::unique_lock lock(m_mutex);
    // From here on the worker is no longer current, so the cancellation is reported only by this
    // method.
    const Activity dropped = std::exchange(m_activity, {});
    const bool wasInUse = m_state & (kRunningStates | fnxTransConnected);
    if (wasInUse) {
        m_state = fnxTransError;
        m_failure = {fnxTransErrCancelled, kCancelled};
    }
    lock.unlock();

    dropped.Stop();
    if (wasInUse) {
        Notify(&IFNXTransportCallback::StateChange, fnxTransError);
        Notify(&IFNXTransportCallback::Error);
    }
}

void Line::Close()
{
    std::unique_lock lock(m_mutex);
    m_isClosed = true;
    const Callbacks callbacks = std::exchange(m_callbacks, {});
    const Activity dropped = std::exchange(m_activity, {});
    std::list<Worker> workers = std::exchange(m_workers, {});
    lock.unlock();

    dropped.Stop();
    for (Worker& worker : workers) {
        // Close can be called from a callback on a worker, and a thread cannot join itself. The
        // detached one holds its own reference to the line.
        if (worker.thread.get_id() == std::this_thread::get_id())
            worker.thread.detach();
        else
            worker.thread.join();
    }
}

LONG Line::Advise(IPtr<IFNXTransportCallback> callback)
{
    const std::lock_guard lock(m_mutex);
    m_callbacks[++m_lastCookie] = std::make_shared<IPtr<IFNXTransportCallback>>(std::move(callback));
    return m_lastCookie;
}

void Line::Unadvise(LONG cookie)
{
    const auto self = shared_from_this();
    std::unique_lock lock(m_mutex);
    // Taken out under the lock but destroyed after it, since releasing the interface may run
    // foreign code.
    const auto dropped = m_callbacks.extract(cookie);
    lock.unlock();
    if (!dropped)
        throw qvCOM::Exception(CONNECT_E_NOCONNECTION);
}

FNXTransportStates Line::State() const
{
    const std::lock_guard lock(m_mutex);
    return m_state;
}

Failure Line::LastFailure() const
{
    const std::lock_guard lock(m_mutex);
    return m_failure;
}

// The new thread begins by taking the lock, so it finds everything in place.
void Line::Start(const Step& step, TimeLimit timeLimit, Activity next, Work work)
{
    JoinEndedWorkers();
    next.operation = std::make_shared<Operation>(timeLimit, step.timeoutError);
    // Built beforehand, because splicing into m_workers needs no memory and cannot fail once the
    // thread runs. If the thread does not start, state and activity are unchanged.
    std::list<Worker> started(1);
    Worker& worker = started.front();
    worker.hasEnded = std::make_shared<std::atomic<bool>>();

    const auto self = shared_from_this();
    std::unique_lock lock(m_mutex);
    if (m_isClosed || !(m_state & step.allowedStates))
        throw qvCOM::Exception(E_UNEXPECTED);
    worker.thread = std::thread(
        [self, &step, operation = next.operation, hasEnded = worker.hasEnded, work = std::move(work)]() mutable {
            self->Run(step, *operation, std::exchange(work, {}));
            *hasEnded = true;
        });
    m_workers.splice(m_workers.end(), started);
    m_state = step.runningState;
    m_failure = {fnxTransOK, {}};
    const Activity previous = std::exchange(m_activity, std::move(next));
    lock.unlock();
    // Ends the wait of a worker that still watches the connection. The connection itself stays
    // open if the new activity holds it too.
    previous.Stop();
}

void Line::JoinEndedWorkers()
{
    std::vector<std::thread> ended;
    {
        const std::lock_guard lock(m_mutex);
        for (Worker& worker : m_workers) {
            // A worker that calls Start from a callback has not set its flag yet, so it does not
            // join itself.
            if (*worker.hasEnded)
                ended.push_back(std::move(worker.thread));
        }
        m_workers.remove_if([](const Worker& worker) { return !worker.thread.joinable(); });
    }
    std::ranges::for_each(ended, &std::thread::join);
}

void Line::Run(const Step& step, const Operation& operation, Work work)
{
    if (!Enter(step.runningState, operation))
        return;
    // The work holds the connection, which must not stay open just because a callback takes long.
    if (const auto failure = FailureOf([&] { std::exchange(work, {})(operation); }, step.timeoutError)) {
        Fail(*failure, operation);
    } else if (Enter(step.finalState, operation)) {
        Notify(step.success);
        WatchConnection(operation);
    }
}

void Line::WatchConnection(const Operation& operation)
{
    const auto isLost = [&] {
        // Fetched before the test: if the operation is still current afterwards, the connection is
        // its own. The reference ends with the lambda, so this thread holds none during the pause.
        const std::shared_ptr<Connection> connection = CurrentConnection();
        return connection && IsCurrent(operation) && connection->WaitUntilLost(operation);
    };
    if (isLost() && operation.Pause(kTimeToDisconnect))
        Fail({fnxTransErrConnectionLost, kClosedByBank}, operation);
}

Progress Line::ProgressOf(const Operation& operation)
{
    return {[this, &operation](size_t sent, size_t total) {
                if (IsCurrent(operation))
                    Notify(&IFNXTransportCallback::SendProgress, static_cast<LONG>(sent), static_cast<LONG>(total));
                // With 500 of 500 bytes sent, the last SendProgress comes first and then the
                // change to receiving.
                if (sent == total)
                    Enter(fnxTransReceiving, operation);
            },
            [this, &operation](size_t received) {
                if (IsCurrent(operation))
                    Notify(&IFNXTransportCallback::ReceiveProgress, static_cast<LONG>(received));
            }};
}

// An operation that was cancelled, or that another has followed, changes and reports nothing any more.
bool Line::Enter(FNXTransportStates state, const Operation& operation)
{
    std::unique_lock lock(m_mutex);
    // Tested under the lock that guards the change, so no cancel can come between. Comparing
    // addresses is enough, as the worker keeps its operation alive and a new one cannot get the
    // same address.
    if (m_activity.operation.get() != &operation)
        return false;
    m_state = state;
    lock.unlock();
    Notify(&IFNXTransportCallback::StateChange, state);
    return true;
}

void Line::Fail(Failure failure, const Operation& operation)
{
    std::unique_lock lock(m_mutex);
    if (m_activity.operation.get() != &operation)
        return;
    m_state = fnxTransError;
    m_failure = std::move(failure);
    Activity dropped = std::exchange(m_activity, {});
    lock.unlock();

    // Gives up this reference to the connection before the callbacks, which may take long.
    std::exchange(dropped, {}).Stop();
    Notify(&IFNXTransportCallback::StateChange, fnxTransError);
    Notify(&IFNXTransportCallback::Error);
}

bool Line::IsCurrent(const Operation& operation) const
{
    const std::lock_guard lock(m_mutex);
    return m_activity.operation.get() == &operation;
}

std::shared_ptr<Connection> Line::CurrentConnection() const
{
    // Returns a shared reference, so the connection outlives a Cancel that empties m_activity
    // meanwhile. It is null when there is no connection.
    const std::lock_guard lock(m_mutex);
    return m_activity.connection;
}

} // namespace transport
