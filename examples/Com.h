// The little that a C++ host needs around COM: owners for references, texts and values, failures as exceptions, and a
// listener for events.
#pragma once

#include <tellerwork/Tellerwork.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <tuple>

namespace com {

struct Releaser
{
    void operator()(IUnknown* object) const { object->Release(); }
};

template <class Interface>
using Ptr = std::unique_ptr<Interface, Releaser>;

// Owns a BSTR. A path is the shortest standard way between UTF-8 and UTF-16.
class Text
{
public:
    explicit Text(BSTR owned) : m_text(owned) {}
    Text(const std::string& text) : m_text(SysAllocString(std::filesystem::path(text).u16string().c_str())) {}
    Text(const Text&) = delete;
    Text& operator=(const Text&) = delete;
    ~Text() { SysFreeString(m_text); }

    operator BSTR() const { return m_text; }

    std::string Narrow() const { return std::filesystem::path(m_text, m_text + SysStringLen(m_text)).string(); }

private:
    BSTR m_text;
};

// A failed call leaves its explanation in the thread's error object.
inline void Check(HRESULT hr)
{
    if (SUCCEEDED(hr))
        return;
    BSTR description = nullptr;
    if (IErrorInfo* error = nullptr; GetErrorInfo(0, &error) == S_OK)
        Ptr<IErrorInfo>(error)->GetDescription(&description);
    std::ostringstream message;
    message << Text(description).Narrow() << " (0x" << std::hex << hr << ')';
    throw std::runtime_error(message.str());
}

// Owns a VARIANT.
struct Value : VARIANT
{
    explicit Value(const VARIANT& owned) : VARIANT(owned) {}
    Value(bool flag) : VARIANT{}
    {
        vt = VT_BOOL;
        boolVal = flag ? VARIANT_TRUE : VARIANT_FALSE;
    }
    Value(LONG number) : VARIANT{}
    {
        vt = VT_I4;
        lVal = number;
    }
    Value(const char* text) : Value(std::string(text)) {}
    Value(const std::string& text) : VARIANT{}
    {
        vt = VT_BSTR;
        bstrVal = SysAllocString(Text(text));
    }
    Value(const Value&) = delete;
    Value& operator=(const Value&) = delete;
    ~Value() { VariantClear(this); }

    std::string Narrow() const
    {
        VARIANT text{};
        Check(VariantChangeType(&text, this, 0, VT_BSTR));
        return Text(text.bstrVal).Narrow();
    }
};

// Calls a method whose last parameter is its result, and gives that result in its owner.
template <class Object, class Interface, class... Parameters, class... Arguments>
auto Get(const Ptr<Object>& object, HRESULT (Interface::*method)(Parameters...), const Arguments&... arguments)
{
    using Result = std::remove_pointer_t<std::tuple_element_t<sizeof...(Arguments), std::tuple<Parameters...>>>;
    Result result{};
    Check((object.get()->*method)(arguments..., &result));
    if constexpr (std::is_same_v<Result, BSTR>)
        return Text(result).Narrow();
    else if constexpr (std::is_same_v<Result, VARIANT>)
        return Value(result);
    else if constexpr (std::is_pointer_v<Result>)
        return Ptr<std::remove_pointer_t<Result>>(result);
    else
        return result;
}

// Another interface of the same object.
template <class Interface>
Ptr<Interface> As(IUnknown* object)
{
    void* found = nullptr;
    Check(object ? object->QueryInterface(Interface::kIid, &found) : E_POINTER);
    return Ptr<Interface>(static_cast<Interface*>(found));
}

template <class Interface>
Ptr<Interface> Create(REFCLSID classID)
{
    void* object = nullptr;
    Check(CoCreateInstance(classID, nullptr, CLSCTX_INPROC_SERVER, Interface::kIid, &object));
    return Ptr<Interface>(static_cast<Interface*>(object));
}

// Hands the events of `source` to a function for as long as it lives, which must be until no event is under way.
class Listener final : IDispatch
{
public:
    using Handler = std::function<void(DISPID event, const DISPPARAMS& arguments)>;

    Listener(IUnknown* source, REFIID events, Handler handler)
        : m_events(events),
          m_handler(std::move(handler)),
          m_point(Get(As<IConnectionPointContainer>(source), &IConnectionPointContainer::FindConnectionPoint, events))
    {
        Check(m_point->Advise(this, &m_cookie));
    }
    ~Listener() { m_point->Unadvise(m_cookie); }

private:
    HRESULT QueryInterface(REFIID iid, void** object) override
    {
        *object = iid == IID_IUnknown || iid == IID_IDispatch || iid == m_events ? this : nullptr;
        return *object ? S_OK : E_NOINTERFACE;
    }
    ULONG AddRef() override { return 1; }
    ULONG Release() override { return 1; }

    HRESULT GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    HRESULT Invoke(DISPID event, REFIID, LCID, WORD, DISPPARAMS* arguments, VARIANT*, EXCEPINFO*, UINT*) override
    {
        // No exception may cross a COM call.
        try {
            m_handler(event, *arguments);
            return S_OK;
        } catch (...) {
            return E_FAIL;
        }
    }

    IID m_events;
    Handler m_handler;
    Ptr<IConnectionPoint> m_point;
    DWORD m_cookie = 0;
};

} // namespace com
