// IUnknown for small objects that are no registered classes: error objects, streams and enumerators.
#pragma once

#include <tellerwork/Automation.h>

#include <atomic>
#include <memory>
#include <type_traits>

namespace platform {

struct Releaser
{
    void operator()(IUnknown* object) const { object->Release(); }
};

// One reference to an object.
template <class Interface>
using Reference = std::unique_ptr<Interface, Releaser>;

// The object as `Interface` or as one of its bases, whichever has this id; else null.
template <class Interface>
void* MatchInterface(Interface* object, REFIID iid)
{
    if (iid == Interface::kIid)
        return object;
    if constexpr (requires { typename Interface::BaseInterface; })
        return MatchInterface<typename Interface::BaseInterface>(object, iid);
    return nullptr;
}

// The first match wins, so the first interface gives the object its identity and its IDispatch.
template <class... Interfaces, class Object>
void* FindInterface(Object* object, REFIID iid)
{
    void* found = nullptr;
    static_cast<void>(((found = MatchInterface<Interfaces>(object, iid)) || ...));
    return found;
}

// Completes a QueryInterface with what FindInterface gave.
inline HRESULT HandOutInterface(void* found, void** object)
{
    if (!object)
        return E_POINTER;
    *object = found;
    if (!found)
        return E_NOINTERFACE;
    static_cast<IUnknown*>(found)->AddRef();
    return S_OK;
}

// A new object has one reference, which belongs to its creator.
template <class... Interfaces>
class ComObject : public Interfaces...
{
public:
    ComObject() = default;
    ComObject(const ComObject&) = delete;
    ComObject& operator=(const ComObject&) = delete;
    virtual ~ComObject() = default;

    HRESULT QueryInterface(REFIID iid, void** object) override
    {
        return HandOutInterface(FindInterface<Interfaces...>(this, iid), object);
    }

    ULONG AddRef() final { return ++m_references; }

    ULONG Release() final
    {
        const ULONG remaining = --m_references;
        if (remaining == 0)
            delete this;
        return remaining;
    }

private:
    std::atomic<ULONG> m_references = 1;
};

// Makes a ComObject and gives its first reference to the caller of a method.
template <class Class, class Interface, class... Arguments>
HRESULT HandOutNew(Interface** object, Arguments&&... arguments) noexcept
{
    if (!object)
        return E_POINTER;
    *object = nullptr;
    try {
        *object = new Class(std::forward<Arguments>(arguments)...);
        return S_OK;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}

// The base of streams that can only read and write.
class SequentialStream : public ComObject<IStream>
{
public:
    HRESULT Seek(LARGE_INTEGER, DWORD, ULARGE_INTEGER*) override { return E_NOTIMPL; }
    HRESULT SetSize(ULARGE_INTEGER) override { return E_NOTIMPL; }
    HRESULT CopyTo(IStream*, ULARGE_INTEGER, ULARGE_INTEGER*, ULARGE_INTEGER*) override { return E_NOTIMPL; }
    HRESULT Commit(DWORD) override { return E_NOTIMPL; }
    HRESULT Revert() override { return E_NOTIMPL; }
    HRESULT LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return E_NOTIMPL; }
    HRESULT UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return E_NOTIMPL; }
    HRESULT Stat(STATSTG*, DWORD) override { return E_NOTIMPL; }
    HRESULT Clone(IStream**) override { return E_NOTIMPL; }
};

// Sets an out parameter that the caller need not ask for.
template <class T>
void SetOptional(T* out, std::type_identity_t<T> value)
{
    if (out)
        *out = value;
}

} // namespace platform
