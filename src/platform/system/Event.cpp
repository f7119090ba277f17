#include "platform/system/Event.h"

#include <utility>

namespace platform {

std::shared_ptr<MessageQueue> MessageQueue::OfThisThread()
{
    thread_local const auto queue = std::make_shared<MessageQueue>();
    return queue;
}

void MessageQueue::Post(std::function<void()> message)
{
    const std::lock_guard lock(m_mutex);
    m_messages.push_back(std::move(message));
    m_changed.notify_one();
}

void Event::Set()
{
    std::shared_ptr<MessageQueue> waiter;
    {
        const std::lock_guard lock(m_mutex);
        m_isSet = true;
        waiter = m_waiter;
    }
    // Under the queue's lock, the waiter has either not looked at the event yet or is already asleep.
    if (waiter) {
        const std::lock_guard lock(waiter->m_mutex);
        waiter->m_changed.notify_one();
    }
}

void Event::Reset()
{
    TakeSignal();
}

bool Event::TakeSignal()
{
    const std::lock_guard lock(m_mutex);
    return std::exchange(m_isSet, false);
}

bool Event::WaitUntil(std::chrono::steady_clock::time_point deadline)
{
    const auto queue = MessageQueue::OfThisThread();
    {
        const std::lock_guard lock(m_mutex);
        m_waiter = queue;
    }
    for (;;) {
        std::function<void()> message;
        {
            std::unique_lock lock(queue->m_mutex);
            if (queue->m_messages.empty() && TakeSignal())
                return true;
            // Tested before the messages, so that a flood of them cannot put the deadline off.
            if (std::chrono::steady_clock::now() >= deadline)
                return TakeSignal();
            if (queue->m_messages.empty()) {
                queue->m_changed.wait_until(lock, deadline);
                continue;
            }
            message = std::move(queue->m_messages.front());
            queue->m_messages.pop_front();
        }
        message();
    }
}

} // namespace platform
