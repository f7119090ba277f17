// A host that knows members only by name, and a sink for events.
#pragma once

#include "support/Support.h"

namespace test {

// Failures are thrown as qvCOM::Error, with the code and the description of the EXCEPINFO.
class LateBound
{
public:
    explicit LateBound(const char16_t* progID) : m_object(CreateInstance<IDispatch>(progID)) {}
    LateBound(const Variant& object) : m_object(Query<IDispatch>(object.ToUnknown())) {}

    // Calls a method or reads a property.
    template <class... Arguments>
    Variant operator()(const char16_t* name, const Arguments&... arguments) const
    {
        return Invoke(name, DISPATCH_METHOD | DISPATCH_PROPERTYGET, {Variant(arguments)...});
    }

    // The same, for a result that is wanted as UTF-8 text.
    template <class... Arguments>
    std::string Text(const char16_t* name, const Arguments&... arguments) const
    {
        return Utf8((*this)(name, arguments...).ToBString());
    }

    // Calls a method whose last parameter is a plain out parameter, and gives what it wrote there.
    template <class... Arguments>
    Variant Out(const char16_t* name, const Arguments&... arguments) const
    {
        Variant result;
        std::vector<Variant> all{Variant(arguments)..., Variant()};
        all.back().vt = VT_BYREF | VT_VARIANT;
        all.back().pvarVal = &result;
        Invoke(name, DISPATCH_METHOD, std::move(all));
        return result;
    }

    // The value comes last.
    template <class... Arguments>
    void Put(const char16_t* name, const Arguments&... arguments) const
    {
        Invoke(name, DISPATCH_PROPERTYPUT, {Variant(arguments)...});
    }

    const IPtr<IDispatch>& Object() const { return m_object; }

private:
    Variant Invoke(const char16_t* name, WORD flags, std::vector<Variant> arguments) const;

    IPtr<IDispatch> m_object;
};

// Connected to an object's events for as long as it lives.
class EventSink
{
public:
    // Gets the arguments in the order of their declaration. An out parameter is a reference.
    using Handler = std::function<void(DISPID event, const std::vector<VARIANT>& arguments)>;

    EventSink(IUnknown* source, REFIID events, Handler handler);
    EventSink(const EventSink&) = delete;
    EventSink& operator=(const EventSink&) = delete;

    ~EventSink()
    {
        if (m_point)
            m_point->Unadvise(m_cookie);
    }

    // The handler then lives as long as the object, which is no longer held.
    void LeaveConnected() { m_point = nullptr; }

private:
    IPtr<IConnectionPoint> m_point;
    DWORD m_cookie;
};

} // namespace test
