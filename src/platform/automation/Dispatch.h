// Late binding: IDispatch for any dual interface, driven by a table that describes its members.
#pragma once

#include <tellerwork/Automation.h>

#include <cstring>
#include <optional>
#include <span>
#include <string_view>
#include <utility>

namespace platform {

enum class Direction
{
    In,
    Out,
    InOut,
    Result
};

struct ParameterEntry
{
    std::u16string_view name;
    VARTYPE type;
    Direction direction;
    const IID* iid;                   // Of an object.
    std::optional<LONG> defaultValue; // Of an optional parameter; 0 stands for the empty text and for no object.
};

struct MemberEntry
{
    std::u16string_view name;
    DISPID id;
    WORD kind; // DISPATCH_METHOD, DISPATCH_PROPERTYGET or DISPATCH_PROPERTYPUT.
    std::span<const ParameterEntry> parameters;
    // Calls the member's slot. Each of `arguments` points at a value of the parameter's C++ type.
    HRESULT (*call)(IUnknown* object, void* const* arguments);
};

struct InterfaceTable
{
    std::u16string_view name;
    const IID* iid;
    const InterfaceTable* base; // Null below IUnknown and IDispatch.
    std::span<const MemberEntry> members;
};

// Specialised for each interface by the type-library generator.
template <class Interface>
const InterfaceTable& TableOf();

namespace detail {

template <class T>
T LoadArgument(const void* address)
{
    T value;
    std::memcpy(static_cast<void*>(&value), address, sizeof(T[1]));
    return value;
}

template <class Interface, class... Parameters>
HRESULT CallWith(HRESULT (Interface::*method)(Parameters...), IUnknown* object, [[maybe_unused]] void* const* arguments)
{
    return [&]<size_t... Index>(std::index_sequence<Index...>) {
        return (static_cast<Interface*>(object)->*method)(LoadArgument<Parameters>(arguments[Index])...);
    }(std::index_sequence_for<Parameters...>());
}

} // namespace detail

template <auto Method>
HRESULT CallSlot(IUnknown* object, void* const* arguments)
{
    return detail::CallWith(Method, object, arguments);
}

HRESULT DispatchGetIDsOfNames(const InterfaceTable& table, LPOLESTR* names, UINT count, DISPID* ids) noexcept;
HRESULT DispatchInvoke(const InterfaceTable& table, IUnknown* object, DISPID id, WORD flags, DISPPARAMS* arguments,
                       VARIANT* result, EXCEPINFO* exception, UINT* badArgument) noexcept;

// A dual interface with its four IDispatch methods done.
template <class Interface>
class Dispatching : public Interface
{
public:
    // The type library is the IDL and the header made from it; there is no ITypeInfo to hand out.
    HRESULT GetTypeInfoCount(UINT* count) final
    {
        if (!count)
            return E_POINTER;
        *count = 0;
        return S_OK;
    }

    HRESULT GetTypeInfo(UINT /*index*/, LCID /*locale*/, ITypeInfo** info) final
    {
        if (!info)
            return E_POINTER;
        *info = nullptr;
        return DISP_E_BADINDEX;
    }

    HRESULT GetIDsOfNames(REFIID /*reserved*/, LPOLESTR* names, UINT count, LCID /*locale*/, DISPID* ids) final
    {
        return DispatchGetIDsOfNames(TableOf<Interface>(), names, count, ids);
    }

    HRESULT Invoke(DISPID id, REFIID /*reserved*/, LCID /*locale*/, WORD flags, DISPPARAMS* arguments, VARIANT* result,
                   EXCEPINFO* exception, UINT* badArgument) final
    {
        return DispatchInvoke(TableOf<Interface>(), this, id, flags, arguments, result, exception, badArgument);
    }
};

} // namespace platform
