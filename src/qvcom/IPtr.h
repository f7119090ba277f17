// The owner of one reference to a COM object, and the ways to come by one.
#pragma once

#include "qvcom/qvCOMException.h"

namespace qvCOM {

template <class T>
class IPtr
{
public:
    IPtr() = default;
    IPtr(std::nullptr_t) {}
    IPtr(const IPtr& other) : IPtr(other.m_object) {}
    IPtr(IPtr&& other) noexcept : m_object(other.Detach()) {}

    // Adds a reference.
    IPtr(T* object) : m_object(object)
    {
        if (m_object)
            m_object->AddRef();
    }

    template <class U>
        requires std::convertible_to<U*, T*>
    IPtr(IPtr<U> other) : m_object(other.Detach())
    {}

    ~IPtr()
    {
        if (m_object)
            m_object->Release();
    }

    // The old object is released last, when this pointer no longer shows it.
    IPtr& operator=(IPtr other) noexcept
    {
        std::swap(m_object, other.m_object);
        return *this;
    }

    // Takes a reference over without adding one.
    static IPtr Attach(T* object)
    {
        IPtr owner;
        owner.m_object = object;
        return owner;
    }

    T* Get() const { return m_object; }
    T* Detach() { return std::exchange(m_object, nullptr); }

    // For an out parameter: the pointer is emptied first.
    T** Receive()
    {
        *this = nullptr;
        return &m_object;
    }

    // Throws E_POINTER when empty.
    T* operator->() const
    {
        if (!m_object)
            ThrowHR(E_POINTER);
        return m_object;
    }

    T& operator*() const { return *operator->(); }
    explicit operator bool() const { return m_object != nullptr; }
    bool operator==(const IPtr&) const = default;

private:
    T* m_object = nullptr;
};

namespace detail {

template <class T>
T* RawPointer(T* object)
{
    return object;
}

template <class T>
T* RawPointer(const IPtr<T>& object)
{
    return object.Get();
}

template <class T>
HRESULT QueryInto(auto* object, IPtr<T>& result)
{
    void* found = nullptr;
    const HRESULT hr = object ? object->QueryInterface(T::kIid, &found) : S_OK;
    result = IPtr<T>::Attach(SUCCEEDED(hr) ? static_cast<T*>(found) : nullptr);
    return hr;
}

void* Activate(REFCLSID clsid, IUnknown* outer, REFIID iid, Location where);

} // namespace detail

// Another interface of an object, given as a pointer or an IPtr. Null gives an empty pointer; a missing interface
// throws.
template <class T>
IPtr<T> Query(const auto& object, Location where = Location::current())
{
    IPtr<T> result;
    // QueryInterface leaves no error object, so one that is on the thread belongs to something else.
    if (const HRESULT hr = detail::QueryInto(detail::RawPointer(object), result); FAILED(hr))
        ThrowHR(hr, where);
    return result;
}

// The same for an interface that the object need not have.
template <class T>
IPtr<T> TryQuery(const auto& object)
{
    IPtr<T> result;
    detail::QueryInto(detail::RawPointer(object), result);
    return result;
}

// Throws for a ProgID that is not registered.
CLSID ClassIDOf(TextView progID, Location where = Location::current());

template <class T>
IPtr<T> CreateInstance(REFCLSID clsid, IUnknown* outer = nullptr, Location where = Location::current())
{
    return IPtr<T>::Attach(static_cast<T*>(detail::Activate(clsid, outer, T::kIid, where)));
}

template <class T>
IPtr<T> CreateInstance(TextView progID, IUnknown* outer = nullptr, Location where = Location::current())
{
    return CreateInstance<T>(ClassIDOf(progID, where), outer, where);
}

} // namespace qvCOM
