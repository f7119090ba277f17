// One connect, exchange or disconnect as its thread sees it: a deadline, and a signal that ends every wait at once.
#pragma once

#include "platform/system/File.h"
#include "qvcom/qvCOM.h"

#include <atomic>
#include <chrono>

namespace transport {

// How an operation fails. The reason is a sentence for the user, in UTF-8.
struct Failure
{
    FNXTransportErrors error;
    std::string reason;
};

inline constexpr const char* kCancelled = "Die Übertragung wurde abgebrochen.";

class Operation
{
public:
    // Running out of time is reported as `timeoutError`.
    Operation(std::chrono::milliseconds timeLimit, FNXTransportErrors timeoutError);

    // From any thread.
    void Stop();

    // Becomes readable on Stop, for those who wait in another way.
    int StopDescriptor() const { return m_stopSignal.Get(); }

    // These throw a Failure once the operation is stopped or out of time.
    int MillisecondsLeft() const;
    void WaitFor(int socket, short events) const;

    // These have no deadline, and give false when the operation is stopped.
    bool WaitForHangUp(int socket) const;
    bool Pause(std::chrono::milliseconds duration) const;

private:
    bool Poll(int socket, short events, int timeout) const;

    std::chrono::steady_clock::time_point m_deadline;
    FNXTransportErrors m_timeoutError;
    platform::Descriptor m_stopSignal;
    std::atomic<bool> m_isStopped = false;
};

} // namespace transport
