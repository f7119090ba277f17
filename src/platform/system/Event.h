// How threads hand work to one another: a queue of messages for each thread, and an event whose wait runs them.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

namespace platform {

class MessageQueue
{
public:
    static std::shared_ptr<MessageQueue> OfThisThread();

    // From any thread. The message runs on the queue's thread when that next waits for an Event, and must not throw.
    void Post(std::function<void()> message);

private:
    friend class Event;

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<std::function<void()>> m_messages;
};

// Set by any thread and awaited by one. A wait that succeeds resets it.
class Event
{
public:
    void Set();
    void Reset();

    // Runs this thread's messages until the event is set, which wakes it at once; false at the deadline. Messages that
    // were posted before the event was set have run by then.
    bool WaitUntil(std::chrono::steady_clock::time_point deadline);

private:
    bool TakeSignal();

    std::mutex m_mutex;
    bool m_isSet = false;
    std::shared_ptr<MessageQueue> m_waiter;
};

} // namespace platform
