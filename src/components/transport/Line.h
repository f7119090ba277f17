// The state of a transport, and the threads that work for it. Any thread may call it, also from a callback.
//
// Each operation has a thread of its own, which does the work and then calls back. So a callback may block, and may
// even start the next operation and wait for its end. The threads share the line with the COM object, which lets a
// callback release that object.
#pragma once

#include "components/transport/Connection.h"
#include "qvcom/ModuleLock.h"

#include <list>
#include <map>
#include <thread>

namespace transport {

class Line : public std::enable_shared_from_this<Line>
{
public:
    using TimeLimit = std::chrono::milliseconds;

    // These return at once, and throw E_UNEXPECTED in a state that does not allow them.
    void Connect(std::shared_ptr<Connection> connection, TimeLimit timeLimit);
    void SendReceive(Request request, std::shared_ptr<Answer> answer, TimeLimit timeLimit);
    void Disconnect();

    // Drops the connection. That is reported as a failure even between two operations, or the next would just connect
    // anew; and before this returns, so that the report can never be taken for one of the operation that follows.
    void Cancel();

    // Ends everything without a report, and waits for the threads other than the calling one.
    void Close();

    LONG Advise(IPtr<IFNXTransportCallback> callback);
    void Unadvise(LONG cookie);

    FNXTransportStates State() const;
    Failure LastFailure() const;

private:
    using Event = HRESULT (IFNXTransportCallback::*)();
    using Work = std::function<void(const Operation&)>;
    // Shared, so that a callback is held by exactly one COM reference even while it is being called.
    using Callbacks = std::map<LONG, std::shared_ptr<IPtr<IFNXTransportCallback>>>;

    // One kind of operation.
    struct Step
    {
        LONG allowedStates;
        FNXTransportStates runningState;
        FNXTransportStates finalState;
        Event success;
        FNXTransportErrors timeoutError;
    };

    // What the line holds on to until the next operation, or until it is dropped.
    struct Activity
    {
        std::shared_ptr<Operation> operation;
        std::shared_ptr<Connection> connection;
        std::shared_ptr<Answer> answer;

        void Stop() const;
    };

    struct Worker
    {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> hasEnded;
    };

    static const Step kConnect;
    static const Step kSendReceive;
    static const Step kDisconnect;

    void Start(const Step& step, TimeLimit timeLimit, Activity next, Work work);
    void JoinEndedWorkers();
    void Run(const Step& step, const Operation& operation, Work work);
    void WatchConnection(const Operation& operation);
    Progress ProgressOf(const Operation& operation);

    bool Enter(FNXTransportStates state, const Operation& operation);
    void Fail(Failure failure, const Operation& operation);
    bool IsCurrent(const Operation& operation) const;
    std::shared_ptr<Connection> CurrentConnection() const;

    template <class Method, class... Arguments>
    void Notify(Method method, Arguments... arguments) const;

    qvCOM::ModuleLock m_moduleLock;
    mutable std::mutex m_mutex;
    FNXTransportStates m_state = fnxTransIdle;
    Failure m_failure{fnxTransOK, {}};
    Activity m_activity;
    std::list<Worker> m_workers;
    Callbacks m_callbacks;
    LONG m_lastCookie = 0;
    bool m_isClosed = false;
};

} // namespace transport
