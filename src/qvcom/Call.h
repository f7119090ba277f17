// Calls a COM method with owning values and throws its failure, error object included:
//
//     const BString type = Call(segment, &IFNXSegment::get_Type);
//     const IPtr<IFNXSegment> first = Call(segments, &IFNXSegments::get_Item, 0);
//     Call(customer, &IFNXCustomer::put_Fields, u"Contact", name);
//
// When the last parameter is left out, it is an out parameter and its value is the result. Otherwise the result is the
// successful HRESULT. An empty object throws E_POINTER.
#pragma once

#include "qvcom/Variant.h"

#include <tuple>

namespace qvCOM {
namespace detail {

// The object of a call. It also notes where the call stands, which a variadic function cannot do by itself.
template <class Interface>
struct Callee
{
    Callee(const auto& pointer, Location caller = Location::current()) : object(RawPointer(pointer)), where(caller) {}

    Interface* object;
    Location where;
};

// Keeps an argument alive during the call, in the form that the parameter takes.
template <class Parameter>
struct Argument
{
    Argument(Parameter plain) : value(plain) {}
    template <class T>
    Argument(const IPtr<T>& object) : value(object.Get())
    {}

    Parameter value;
};

template <>
struct Argument<BSTR>
{
    Argument(BSTR text) : value(text) {}
    Argument(const BString& text) : value(text.Get()) {}
    Argument(const char16_t* text) : Argument(std::u16string_view(text)) {}
    Argument(const std::u16string& text) : Argument(std::u16string_view(text)) {}
    Argument(std::u16string_view text) : copy(text), value(copy.Get()) {}

    BString copy;
    BSTR value;
};

template <>
struct Argument<VARIANT>
{
    Argument(const VARIANT& variant) : value(variant) {}
    template <class T>
        requires(!std::derived_from<T, VARIANT>)
    Argument(const T& plain) : copy(plain), value(copy)
    {}

    Variant copy;
    VARIANT value;
};

template <>
struct Argument<VARIANT_BOOL>
{
    Argument(bool flag) : value(ToVariantBool(flag)) {}

    VARIANT_BOOL value;
};

// The owning value for what came back through an out parameter.
template <class T>
auto Own(T value)
{
    if constexpr (std::is_same_v<T, BSTR>) {
        return BString::Attach(value);
    } else if constexpr (std::is_same_v<T, SAFEARRAY*>) {
        return Array::Attach(value);
    } else if constexpr (std::is_same_v<T, VARIANT>) {
        Variant owner;
        *owner.Receive() = value;
        return owner;
    } else if constexpr (std::is_same_v<T, VARIANT_BOOL>) {
        return value != VARIANT_FALSE;
    } else if constexpr (std::is_pointer_v<T>) {
        return IPtr<std::remove_pointer_t<T>>::Attach(value);
    } else {
        return value;
    }
}

} // namespace detail

template <class Interface, class... Parameters, class... Arguments>
auto Call(std::type_identity_t<detail::Callee<Interface>> callee, HRESULT (Interface::*method)(Parameters...),
          Arguments&&... arguments)
{
    if constexpr (sizeof...(Arguments) + 1 == sizeof...(Parameters)) {
        std::remove_pointer_t<std::tuple_element_t<sizeof...(Arguments), std::tuple<Parameters...>>> result{};
        Call<Interface>(callee, method, std::forward<Arguments>(arguments)..., &result);
        return detail::Own(result);
    } else {
        if (!callee.object)
            ThrowHR(E_POINTER, callee.where);
        return CheckHR(
            (callee.object->*method)(detail::Argument<Parameters>(std::forward<Arguments>(arguments)).value...),
            callee.where);
    }
}

} // namespace qvCOM
