// Events: the connection point through which hosts attach their sinks, and the calls to those sinks.
#pragma once

#include "qvcom/qvCOM.h"

#include <array>
#include <atomic>
#include <mutex>
#include <span>
#include <vector>

namespace frame {

// Any thread may use it. Sinks are called outside its lock, so they may connect and disconnect meanwhile.
class ConnectionPoint final : public IConnectionPoint
{
public:
    ConnectionPoint(IConnectionPointContainer& container, REFIID events) : m_container(container), m_events(events) {}

    HRESULT QueryInterface(REFIID iid, void** object) override;
    ULONG AddRef() override { return m_container.AddRef(); }
    ULONG Release() override { return m_container.Release(); }

    HRESULT GetConnectionInterface(IID* iid) override;
    HRESULT GetConnectionPointContainer(IConnectionPointContainer** container) override;
    HRESULT Advise(IUnknown* sink, DWORD* cookie) override;
    HRESULT Unadvise(DWORD cookie) override;
    HRESULT EnumConnections(IEnumConnections** connections) override;

    // The two methods of the container, which has only this point.
    HRESULT Enumerate(IEnumConnectionPoints** points);
    HRESULT Find(REFIID iid, IConnectionPoint** point);

    size_t SinkCount() const { return m_sinkCount; }

    // Calls `visit` with each sink in turn. One that disconnects before its turn is left out, and so is one that
    // is added to the list meanwhile.
    template <class Visit>
    void ForEachSink(Visit visit)
    {
        const size_t places = PlaceCount();
        for (size_t place = 0; const IPtr<IDispatch> sink = NextSink(place); ++place) {
            if (place < places)
                visit(*sink);
        }
    }

    // Raises an event at every sink. One that fails does not stop the others.
    template <class... Arguments>
    void Fire(DISPID event, const Arguments&... arguments)
    {
        if (SinkCount() == 0)
            return;
        std::array<Variant, sizeof...(Arguments)> values{Variant(arguments)...};
        std::ranges::reverse(values);
        ForEachSink(
            [&](IDispatch& sink) { Raise(sink, event, {static_cast<VARIANT*>(values.data()), values.size()}); });
    }

    // Raises an event at one sink. The last argument comes first.
    static HRESULT Raise(IDispatch& sink, DISPID event, std::span<VARIANT> arguments);

private:
    size_t PlaceCount();
    // The first sink at or after `place`, which is moved there.
    IPtr<IDispatch> NextSink(size_t& place);

    IConnectionPointContainer& m_container;
    const IID& m_events;
    std::mutex m_mutex;
    std::vector<IPtr<IDispatch>> m_sinks; // A cookie is the place plus one. A sink that left leaves its place empty.
    std::atomic<size_t> m_sinkCount = 0;
};

// Stands among the interfaces of an Object that raises the events of one dispinterface:
//
//     Events().Fire(DFNXDialogEvents::kOnStateChange, state);
template <class EventInterface>
class EventSource : public IConnectionPointContainer
{
public:
    HRESULT EnumConnectionPoints(IEnumConnectionPoints** points) final { return m_point.Enumerate(points); }
    HRESULT FindConnectionPoint(REFIID iid, IConnectionPoint** point) final { return m_point.Find(iid, point); }

    ConnectionPoint& Events() { return m_point; }

private:
    ConnectionPoint m_point{*this, EventInterface::kIid};
};

} // namespace frame
