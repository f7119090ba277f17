// Process-wide state that stays usable while the process exits.
#pragma once

#include <memory>
#include <utility>

namespace platform {

// Marks the time in which this thread unloads modules.
class UnloadingScope
{
public:
    UnloadingScope();
    UnloadingScope(const UnloadingScope&) = delete;
    UnloadingScope& operator=(const UnloadingScope&) = delete;
    ~UnloadingScope();

    static bool IsActive();
};

// Wraps a function-local static. The value is destroyed when its module is unloaded, but not at exit: a host may
// still release our objects from the destructors of its globals, and its own objects that we hold may be gone by then.
template <class T>
class Lasting
{
public:
    Lasting() : m_value() {}
    explicit Lasting(T value) : m_value(std::move(value)) {}
    Lasting(const Lasting&) = delete;
    Lasting& operator=(const Lasting&) = delete;

    ~Lasting()
    {
        if (UnloadingScope::IsActive())
            std::destroy_at(&m_value);
    }

    T& operator*() { return m_value; }
    const T& operator*() const { return m_value; }
    T* operator->() { return &m_value; }
    const T* operator->() const { return &m_value; }

private:
    union
    {
        T m_value;
    };
};

} // namespace platform
