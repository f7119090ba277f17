#include "frame/EventSource.h"

#include "qvcom/Enumerator.h"

namespace frame {
namespace {

using Connection = std::pair<IPtr<IUnknown>, DWORD>;

CONNECTDATA HandOutConnection(const Connection& connection)
{
    return {IPtr(connection.first).Detach(), connection.second};
}

IConnectionPoint* HandOutPoint(const IPtr<IConnectionPoint>& point)
{
    return IPtr(point).Detach();
}

template <class Out, class Body>
HRESULT Answer(Out* out, Body body)
{
    if (!out)
        return E_POINTER;
    *out = Out{};
    return platform::AsResult([&] {
        *out = body();
        return S_OK;
    });
}

} // namespace

HRESULT ConnectionPoint::QueryInterface(REFIID iid, void** object)
{
    return platform::HandOutInterface(platform::FindInterface<IConnectionPoint>(this, iid), object);
}

HRESULT ConnectionPoint::GetConnectionInterface(IID* iid)
{
    return Answer(iid, [&] { return m_events; });
}

HRESULT ConnectionPoint::GetConnectionPointContainer(IConnectionPointContainer** container)
{
    return Answer(container, [&] { return IPtr(&m_container).Detach(); });
}

HRESULT ConnectionPoint::Advise(IUnknown* sink, DWORD* cookie)
{
    return Answer(cookie, [&] {
        void* events = nullptr;
        const HRESULT hr = sink ? sink->QueryInterface(m_events, &events) : E_POINTER;
        platform::ThrowIfFailed(hr == E_NOINTERFACE || (SUCCEEDED(hr) && !events) ? CONNECT_E_CANNOTCONNECT : hr);
        auto connected = IPtr<IDispatch>::Attach(static_cast<IDispatch*>(events));

        const std::lock_guard lock(m_mutex);
        const auto place = static_cast<size_t>(std::ranges::find(m_sinks, IPtr<IDispatch>()) - m_sinks.begin());
        try {
            m_sinks.resize(std::max(m_sinks.size(), place + 1));
        } catch (const std::bad_alloc&) {
            throw platform::ComError(CONNECT_E_ADVISELIMIT);
        }
        m_sinks[place] = std::move(connected);
        ++m_sinkCount;
        return static_cast<DWORD>(place + 1);
    });
}

HRESULT ConnectionPoint::Unadvise(DWORD cookie)
{
    IPtr<IDispatch> releasedAfterUnlocking;
    const std::lock_guard lock(m_mutex);
    if (cookie == 0 || cookie > m_sinks.size() || !m_sinks[cookie - 1])
        return CONNECT_E_NOCONNECTION;
    releasedAfterUnlocking = std::move(m_sinks[cookie - 1]);
    --m_sinkCount;
    return S_OK;
}

HRESULT ConnectionPoint::EnumConnections(IEnumConnections** connections)
{
    return Answer(connections, [&] {
        std::vector<Connection> snapshot;
        for (size_t place = 0; const IPtr<IDispatch> sink = NextSink(place); ++place)
            snapshot.emplace_back(sink, static_cast<DWORD>(place + 1));
        return qvCOM::Enumerator<IEnumConnections, Connection, HandOutConnection>::Over(std::move(snapshot)).Detach();
    });
}

HRESULT ConnectionPoint::Enumerate(IEnumConnectionPoints** points)
{
    return Answer(points, [&] {
        return qvCOM::Enumerator<IEnumConnectionPoints, IPtr<IConnectionPoint>, HandOutPoint>::Over({this}).Detach();
    });
}

HRESULT ConnectionPoint::Find(REFIID iid, IConnectionPoint** point)
{
    return Answer(point, [&] {
        platform::ThrowIfFailed(iid == m_events ? S_OK : CONNECT_E_NOCONNECTION);
        return HandOutPoint(this);
    });
}

HRESULT ConnectionPoint::Raise(IDispatch& sink, DISPID event, std::span<VARIANT> arguments)
{
    DISPPARAMS parameters{arguments.data(), nullptr, static_cast<UINT>(arguments.size()), 0};
    return sink.Invoke(event, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &parameters, nullptr, nullptr, nullptr);
}

size_t ConnectionPoint::PlaceCount()
{
    const std::lock_guard lock(m_mutex);
    return m_sinks.size();
}

IPtr<IDispatch> ConnectionPoint::NextSink(size_t& place)
{
    const std::lock_guard lock(m_mutex);
    while (place < m_sinks.size() && !m_sinks[place])
        ++place;
    return place < m_sinks.size() ? m_sinks[place] : nullptr;
}

} // namespace frame
