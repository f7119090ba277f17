// What every class of a server has in common: its life, its identity, and the error handling of its methods.
#pragma once

#include "qvcom/qvCOM.h"

#include <atomic>
#include <mutex>
#include <thread>

namespace frame {

class ObjectRoot;

// A value together with the success code to return, for the methods that can answer S_FALSE.
template <class T>
struct Outcome
{
    T value;
    HRESULT hr;
};

template <class T>
Outcome(T, HRESULT) -> Outcome<T>;

namespace detail {

// Shared between an object and the links to it, and so outlives the object.
struct Anchor
{
    std::mutex mutex;
    ObjectRoot* object = nullptr;
    std::thread::id endingThread; // The one in FinalRelease.
};

// Gives an owning value to the caller through an out parameter.
template <class Out, class Value>
HRESULT Deliver(Out* out, Value value)
{
    if constexpr (requires { value.hr; }) {
        Deliver(out, std::move(value.value));
        return value.hr;
    } else if constexpr (std::is_same_v<Out, BSTR>) {
        *out = BString(std::move(value)).Detach();
    } else if constexpr (std::is_same_v<Out, VARIANT>) {
        *out = Variant(std::move(value)).Detach();
    } else if constexpr (std::is_same_v<Out, VARIANT_BOOL>) {
        *out = qvCOM::ToVariantBool(value);
    } else if constexpr (std::is_same_v<Out, SAFEARRAY*>) {
        *out = value.Detach();
    } else if constexpr (std::is_pointer_v<Out>) {
        *out = IPtr<std::remove_pointer_t<Out>>(std::move(value)).Detach();
    } else if constexpr (requires { value.Get(); }) {
        *out = value.Get();
    } else {
        *out = static_cast<Out>(value);
    }
    return S_OK;
}

} // namespace detail

class ObjectRoot
{
public:
    ObjectRoot(const ObjectRoot&) = delete;
    ObjectRoot& operator=(const ObjectRoot&) = delete;
    virtual ~ObjectRoot();

    REFCLSID ClassID() const { return m_clsid; }

    // The object's own IUnknown, without a new reference.
    IUnknown* Identity() { return static_cast<IUnknown*>(FindInterface(IID_IUnknown)); }

    // These start the life of a new object and run its FinalConstruct. The first leaves it with one reference, and the
    // second gives the one reference to its inner IUnknown.
    static ObjectRoot* StartAlone(std::unique_ptr<ObjectRoot> object);
    static IPtr<IUnknown> StartAggregated(std::unique_ptr<ObjectRoot> object, IUnknown& outer);
    // For an object that lives as long as its module: references to it lock the module instead.
    void StartSingle();

    // The object behind an interface pointer, when this module made it; else null. No reference is added.
    static ObjectRoot* Behind(IUnknown* object);

    // For Link.
    std::shared_ptr<detail::Anchor> GetAnchor();
    static bool TryAddReference(detail::Anchor& anchor);

protected:
    explicit ObjectRoot(REFCLSID clsid);

    // Runs when the object can already be referenced. A failure destroys it.
    virtual void FinalConstruct() {}
    // Runs after the last release, while the object is still whole. A failure is only traced.
    virtual void FinalRelease() {}

    // The body of a method without an out value. It returns nothing, which means S_OK, or an HRESULT.
    template <class Body>
    HRESULT Guarded(Body&& body) const noexcept
    {
        return qvCOM::Guarded(m_clsid, body);
    }

    // The body of a method with one. It returns the value in its owning type, or an Outcome.
    template <class Out, class Body>
    HRESULT Returning(Out* out, Body&& body) const noexcept
    {
        return Guarded([&] {
            if (!out)
                return E_POINTER;
            *out = Out{};
            return detail::Deliver(out, body());
        });
    }

    virtual void* FindInterface(REFIID iid) = 0;
    HRESULT QueryOwnOrOuter(REFIID iid, void** object);
    ULONG AddReference();
    ULONG ReleaseReference();
    void ContainIn(ObjectRoot& owner) { m_owner = &owner; }

private:
    class InnerUnknown;

    ULONG ReleaseOwnReference();
    void End() noexcept;
    void CutLinks();

    const CLSID& m_clsid;
    std::atomic<ULONG> m_references = 1;
    ObjectRoot* m_owner = nullptr; // Of a contained object; counts for it.
    IUnknown* m_outer = nullptr;   // Of an aggregated object; counts and answers for it.
    std::unique_ptr<InnerUnknown> m_inner;
    bool m_isSingle = false;
    std::once_flag m_anchorMade;
    std::shared_ptr<detail::Anchor> m_anchor;
};

} // namespace frame
