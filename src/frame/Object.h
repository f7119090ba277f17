// The base of every COM class. It brings IUnknown, IDispatch and ISupportErrorInfo, so that a class has only its own
// methods to write:
//
//     class FNXAccounts : public frame::Object<CLSID_FNXAccounts, IFNXAccounts, ISupportErrorInfo>
//
// Name only the newest interface of each family, and the default one first. EventSource<...> may be among them.
#pragma once

#include "frame/ObjectRoot.h"
#include "platform/automation/ComObject.h"
#include "typelib/TellerworkTables.h"

#include <type_traits>
#include <typeinfo>

namespace frame {
namespace detail {

class SupportsErrorInfo : public ISupportErrorInfo
{
public:
    HRESULT InterfaceSupportsErrorInfo(REFIID /*iid*/) final { return S_OK; }
};

// The class to derive from for an interface.
template <class Interface>
using Served =
    std::conditional_t<std::is_base_of_v<IDispatch, Interface>, platform::Dispatching<Interface>,
                       std::conditional_t<std::is_same_v<Interface, ISupportErrorInfo>, SupportsErrorInfo, Interface>>;

} // namespace detail

template <const CLSID& Clsid, class... Interfaces>
class Object : public detail::Served<Interfaces>..., public ObjectRoot
{
public:
    HRESULT QueryInterface(REFIID iid, void** object) final { return QueryOwnOrOuter(iid, object); }
    ULONG AddRef() override { return AddReference(); }
    ULONG Release() override { return ReleaseReference(); }

protected:
    Object() : ObjectRoot(Clsid) {}

    void* FindInterface(REFIID iid) override { return platform::FindInterface<Interfaces...>(this, iid); }
};

// A new object, made directly and not through activation.
template <class Class, class... Arguments>
IPtr<Class> Make(Arguments&&... arguments)
{
    ObjectRoot* object = ObjectRoot::StartAlone(std::make_unique<Class>(std::forward<Arguments>(arguments)...));
    return IPtr<Class>::Attach(static_cast<Class*>(object));
}

// Our own class behind an interface pointer; null when it is another class, or one of the host's. A final class has
// no class below it, so its type is compared, which is cheaper than a cast that searches the bases.
template <class Class>
Class* ImplementationOf(IUnknown* object)
{
    ObjectRoot* root = ObjectRoot::Behind(object);
    if constexpr (std::is_final_v<Class>)
        return root && typeid(*root) == typeid(Class) ? static_cast<Class*>(root) : nullptr;
    else
        return dynamic_cast<Class*>(root);
}

// An object that is a member of its owner. A reference to it keeps the owner alive, but it answers QueryInterface with
// its own interfaces only.
template <class Class>
class Contained final : public Class
{
public:
    template <class... Arguments>
    explicit Contained(ObjectRoot& owner, Arguments&&... arguments) : Class(std::forward<Arguments>(arguments)...)
    {
        this->ContainIn(owner);
    }
};

// Points at an object without keeping it alive, and notices its end. `T` is its class or one of its interfaces.
template <class T>
class Link
{
public:
    Link() = default;

    template <class Class>
        requires std::derived_from<Class, ObjectRoot>
    explicit Link(Class& object) : m_object(&object), m_anchor(object.GetAnchor())
    {}

    // Empty once the object has ended. During its FinalRelease, only the thread that runs that still reaches it.
    IPtr<T> Lock() const
    {
        return IPtr<T>::Attach(m_anchor && ObjectRoot::TryAddReference(*m_anchor) ? m_object : nullptr);
    }

private:
    T* m_object = nullptr;
    std::shared_ptr<detail::Anchor> m_anchor;
};

} // namespace frame
