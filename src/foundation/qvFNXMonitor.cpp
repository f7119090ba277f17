#include "foundation/Monitor.h"
#include "foundation/Trace.h"
#include "frame/ClassCreators.h"
#include "frame/EventSource.h"
#include "frame/Object.h"

namespace {

struct BufferEvent
{
    BufferMoment moment;
    DISPID event;
};

constexpr BufferEvent kBufferEvents[] = {
    {BufferMoment::BeforeSign, DFNXMonitorEvents::kBeforeSignMessageBuffer},
    {BufferMoment::AfterSign, DFNXMonitorEvents::kAfterSignMessageBuffer},
    {BufferMoment::BeforeEncrypt, DFNXMonitorEvents::kBeforeEncryptMessageBuffer},
    {BufferMoment::AfterEncrypt, DFNXMonitorEvents::kAfterEncryptMessageBuffer},
    {BufferMoment::BeforeTransmit, DFNXMonitorEvents::kBeforeTransmitMessageBuffer},
};

class FNXMonitor final
    : public frame::Object<CLSID_FNXMonitor, IFNXMonitor2, IFNXMonitor3, frame::EventSource<DFNXMonitorEvents>>
{
public:
    ~FNXMonitor() override { s_instance = nullptr; }

    // Null until a host has asked for the monitor, and while no sink is connected to it.
    static FNXMonitor* Watched()
    {
        FNXMonitor* monitor = s_instance;
        return monitor && monitor->Events().SinkCount() > 0 ? monitor : nullptr;
    }

    HRESULT Trace(LONG /*lSeverity*/, BSTR sText) override
    {
        return Guarded([&] {
            TraceBSTR(sText);
            Events().Fire(DFNXMonitorEvents::kOnTrace, sText);
        });
    }

    HRESULT TraceMessage(IFNXMessageBuffer* piMsgBuf) override
    {
        return Guarded([&] {
            if (!piMsgBuf)
                return E_INVALIDARG;
            Events().Fire(DFNXMonitorEvents::kOnTrace, TraceMessageBuffer(piMsgBuf));
            return S_OK;
        });
    }

    HRESULT TracePerformance(LONG lEntry, LONG lBeforeSend, LONG lAfterReceive, LONG lExit) override
    {
        return Guarded(
            [&] { Events().Fire(DFNXMonitorEvents::kOnTracePerformance, lEntry, lBeforeSend, lAfterReceive, lExit); });
    }

    HRESULT MessageBufferHook(LONG lWhen, IFNXMessageBuffer* piMsgBuf) override
    {
        return Guarded([&] {
            const auto* found = std::ranges::find(kBufferEvents, BufferMoment{lWhen}, &BufferEvent::moment);
            if (found != std::end(kBufferEvents))
                Events().Fire(found->event, piMsgBuf);
        });
    }

private:
    void FinalConstruct() override { s_instance = this; }

    static inline std::atomic<FNXMonitor*> s_instance = nullptr;
};

} // namespace

frame::NewObject NewFNXMonitor()
{
    return frame::New<FNXMonitor>();
}

bool HasMonitorSinks() noexcept
{
    return FNXMonitor::Watched() != nullptr;
}

IPtr<IFNXMonitor2> WatchedMonitor()
{
    return FNXMonitor::Watched();
}

void MessageBufferHook(BufferMoment moment, const IPtr<IFNXMessageBuffer>& buffer)
{
    if (const auto monitor = WatchedMonitor())
        Call(monitor, &IFNXMonitor2::MessageBufferHook, static_cast<LONG>(moment), buffer);
}
