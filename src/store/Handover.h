// The two side roads on which results come back from a request: the parked answer and the security slot. Neither call
// says which request it belongs to, so the thread decides, and one thread never gets the PIN or the medium of another.
#pragma once

#include "qvcom/qvCOM.h"

#include <thread>

// Lives for one OnCallback call, and takes the answer that the host parks during it.
class PendingCallbackResult
{
public:
    PendingCallbackResult();
    PendingCallbackResult(const PendingCallbackResult&) = delete;
    PendingCallbackResult& operator=(const PendingCallbackResult&) = delete;
    ~PendingCallbackResult();

    // Goes to this thread's innermost callback. A host may also answer from another thread, such as that of its user
    // interface, as long as only one thread is waiting; otherwise the answer is dropped.
    static void Park(BString answer);

    BString Take();

private:
    const std::thread::id m_thread = std::this_thread::get_id();
    BString m_answer;
};

// While one lives, a medium that this thread puts into the security slot is for this thread alone.
class RequestScope
{
public:
    RequestScope();
    RequestScope(const RequestScope&) = delete;
    RequestScope& operator=(const RequestScope&) = delete;
    ~RequestScope();
};
