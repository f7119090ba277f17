// A procedure that can stop to wait and go on later, on whichever thread the wait ends. It starts when it is awaited:
//
//     const IPtr<IFNXMessage> answer = co_await RunActivity(fnxDialogExecuting, message);
//
// Failures travel to the awaiting procedure as exceptions, and destroying a waiting task destroys its locals. Take
// parameters by value unless they belong to the awaiting procedure. Give each co_await a statement of its own, as
// above: g++ 12 miscompiles it inside conditions and beside braced temporaries.
#pragma once

#include <coroutine>
#include <exception>
#include <optional>
#include <utility>

namespace frame {
namespace detail {

template <class T>
struct TaskValue
{
    void return_value(T value) { m_value = std::move(value); }
    T TakeValue() { return std::move(m_value).value(); }

private:
    std::optional<T> m_value;
};

template <>
struct TaskValue<void>
{
    void return_void() {}
    void TakeValue() {}
};

} // namespace detail

template <class T = void>
class [[nodiscard]] Task
{
public:
    struct promise_type : detail::TaskValue<T>
    {
        struct BackToCaller : std::suspend_always
        {
            std::coroutine_handle<> await_suspend(std::coroutine_handle<promise_type> ended) noexcept
            {
                return ended.promise().caller;
            }
        };

        Task get_return_object() { return Task(std::coroutine_handle<promise_type>::from_promise(*this)); }
        std::suspend_always initial_suspend() noexcept { return {}; }
        BackToCaller final_suspend() noexcept { return {}; }
        void unhandled_exception() { failure = std::current_exception(); }

        std::coroutine_handle<> caller = std::noop_coroutine();
        std::exception_ptr failure;
    };

    Task() = default;
    Task(Task&& other) noexcept : m_frame(std::exchange(other.m_frame, nullptr)) {}

    ~Task()
    {
        if (m_frame)
            m_frame.destroy();
    }

    Task& operator=(Task other) noexcept
    {
        std::swap(m_frame, other.m_frame);
        return *this;
    }

    // For the outermost task, which nobody awaits. Start returns when the task waits for the first time or has ended.
    void Start() { m_frame.resume(); }
    bool HasEnded() const { return m_frame.done(); }

    // The value of a task that has ended; throws its failure.
    T TakeResult()
    {
        if (m_frame.promise().failure)
            std::rethrow_exception(m_frame.promise().failure);
        return m_frame.promise().TakeValue();
    }

    bool await_ready() const noexcept { return false; }
    T await_resume() { return TakeResult(); }

    std::coroutine_handle<> await_suspend(std::coroutine_handle<> caller) noexcept
    {
        m_frame.promise().caller = caller;
        return m_frame;
    }

private:
    explicit Task(std::coroutine_handle<promise_type> frame) : m_frame(frame) {}

    std::coroutine_handle<promise_type> m_frame;
};

} // namespace frame
