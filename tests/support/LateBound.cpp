#include "support/LateBound.h"

#include "platform/automation/ComObject.h"

namespace test {
namespace {

class Sink final : public platform::ComObject<IDispatch>
{
public:
    Sink(REFIID events, EventSink::Handler handler) : m_events(events), m_handler(std::move(handler)) {}

    HRESULT QueryInterface(REFIID iid, void** object) override
    {
        return ComObject::QueryInterface(iid == m_events ? IID_IDispatch : iid, object);
    }

    HRESULT GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }

    HRESULT Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS* parameters, VARIANT*, EXCEPINFO*, UINT*) override
    {
        std::vector<VARIANT> arguments(parameters->rgvarg, parameters->rgvarg + parameters->cArgs);
        std::ranges::reverse(arguments);
        const Failure failure = FailureOf([&] { m_handler(id, arguments); });
        EXPECT_EQ(failure.hr, S_OK) << "in the handler of event " << id << ": " << failure.description;
        return failure.hr;
    }

private:
    IID m_events;
    EventSink::Handler m_handler;
};

IPtr<IUnknown> NewSink(REFIID events, EventSink::Handler handler)
{
    return IPtr<IUnknown>::Attach(new Sink(events, std::move(handler)));
}

} // namespace

Variant LateBound::Invoke(const char16_t* name, WORD flags, std::vector<Variant> arguments) const
{
    std::u16string writableName = name;
    LPOLESTR names = writableName.data();
    const DISPID id = Call(m_object, &IDispatch::GetIDsOfNames, IID_NULL, &names, 1U, LCID{LOCALE_USER_DEFAULT});

    std::vector<VARIANT> reversed(arguments.rbegin(), arguments.rend());
    DISPID putValue = DISPID_PROPERTYPUT;
    DISPPARAMS parameters{reversed.data(), &putValue, static_cast<UINT>(reversed.size()),
                          flags == DISPATCH_PROPERTYPUT};
    Variant result;
    EXCEPINFO exception{};
    const HRESULT hr =
        m_object->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, flags, &parameters, result.Receive(), &exception, nullptr);
    SysFreeString(exception.bstrSource);
    SysFreeString(exception.bstrHelpFile);
    if (FAILED(hr))
        throw qvCOM::Error(hr == DISP_E_EXCEPTION ? exception.scode : hr, BString::Attach(exception.bstrDescription));
    return result;
}

EventSink::EventSink(IUnknown* source, REFIID events, Handler handler)
    : m_point(Call(Query<IConnectionPointContainer>(source), &IConnectionPointContainer::FindConnectionPoint, events)),
      m_cookie(Call(m_point, &IConnectionPoint::Advise, NewSink(events, std::move(handler))))
{}

} // namespace test
