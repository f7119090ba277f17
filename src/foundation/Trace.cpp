#include "foundation/Trace.h"

#include "foundation/Monitor.h"
#include "foundation/SegmentTrace.h"
#include "foundation/Settings.h"
#include "foundation/TraceFile.h"
#include "platform/system/CodePage.h"
#include "platform/system/File.h"
#include "platform/system/Lasting.h"
#include "platform/system/Module.h"

#include <atomic>
#include <mutex>

namespace {

constexpr size_t kMaxTextLength = 4049;
constexpr size_t kMaxRawTextLength = 2049;

// The setting "IsTraceOn". Once it has been read, asking takes no lock.
class TraceSwitch
{
public:
    bool IsOn()
    {
        if (const State state = m_state; state != State::Unknown)
            return state == State::On;
        const std::lock_guard lock(m_mutex);
        m_state = GetSetting(u"IsTraceOn", u"0").View() == u"1" ? State::On : State::Off;
        return m_state == State::On;
    }

    void Drop()
    {
        const std::lock_guard lock(m_mutex);
        m_state = State::Unknown;
    }

private:
    enum class State
    {
        Unknown,
        Off,
        On
    };

    std::mutex m_mutex;
    std::atomic<State> m_state = State::Unknown;
};

TraceSwitch& TheSwitch()
{
    static platform::Lasting<TraceSwitch> traceSwitch;
    return *traceSwitch;
}

// A text that cannot be traced is lost: its writer has other things to report.
template <class Body>
void Quietly(Body body) noexcept
{
    const qvCOM::ErrorObjectKeeper keeper;
    try {
        body();
    } catch (...) {
        return;
    }
}

std::u16string Header(std::u16string_view writer, TextView timePattern)
{
    return fmt::format(u"----------------[{},{},{}]\r\n", writer, platform::CurrentThreadId(),
                       qvCOM::Date::Now().Format(timePattern));
}

std::u16string WithOrdinaryHeader(TextView text)
{
    return Header(platform::FromPath(platform::ProgramPath().stem()), u"DD/MM/YYYY HH:MM:SS")
        .append(text.substr(0, kMaxTextLength));
}

// The monitor writes the file itself.
void Route(TextView text)
{
    if (const auto monitor = WatchedMonitor())
        Call(monitor, &IFNXMonitor::Trace, 0, text);
    else
        TraceBSTR(text);
}

} // namespace

bool IsTraceEnabled() noexcept
{
    try {
        return TheSwitch().IsOn();
    } catch (...) {
        return false;
    }
}

bool IsTraceWanted() noexcept
{
    return HasMonitorSinks() || IsTraceEnabled();
}

void DropTraceSwitch() noexcept
{
    TheSwitch().Drop();
}

void TraceText(TextView text) noexcept
{
    if (IsTraceWanted())
        Quietly([&] { Route(WithOrdinaryHeader(text)); });
}

void TraceTextRaw(TextView text) noexcept
{
    if (IsTraceWanted())
        Quietly([&] { Route(text.substr(0, kMaxRawTextLength)); });
}

void TraceTextInFile(TextView text) noexcept
{
    if (IsTraceEnabled())
        Quietly([&] { TraceBSTR(WithOrdinaryHeader(text)); });
}

void TraceBSTR(TextView text) noexcept
{
    if (!text.empty() && IsTraceEnabled())
        Quietly([&] { WriteTrace(platform::LowBytes(text)); });
}

BString TraceMessageBuffer(const IPtr<IFNXMessageBuffer>& buffer)
{
    const LONG count = Call(buffer, &IFNXMessageBuffer::get_SegmentCount);
    std::u16string text = Header(u"QVFNX", u"DD.MM.YYYY HH:MM:SS");
    for (LONG index = 0; index < count; ++index)
        text.append(SegmentTraceText(Call(buffer, &IFNXMessageBuffer::DebugGetSegment, index))).append(u"\r\n");
    TraceBSTR(text);
    return text;
}

void TraceHbciMessage(const IPtr<IFNXMessageBuffer>& buffer)
{
    const qvCOM::ErrorObjectKeeper keeper;
    if (const auto monitor = WatchedMonitor())
        Call(monitor, &IFNXMonitor::TraceMessage, buffer);
    else if (IsTraceEnabled())
        TraceMessageBuffer(buffer);
}

void TraceTransportTimes(LONG entry, LONG beforeSend, LONG afterReceive, LONG exit)
{
    const qvCOM::ErrorObjectKeeper keeper;
    if (const auto monitor = WatchedMonitor())
        Call(monitor, &IFNXMonitor::TracePerformance, entry, beforeSend, afterReceive, exit);
}

void QVFNXTrace(const char* text)
{
    if (IsTraceWanted())
        Quietly([&] { Route(platform::WidenBytes(text ? text : "")); });
}

void QVFNXTraceInFile(const char* text)
{
    if (text && IsTraceEnabled())
        Quietly([&] { TraceBSTR(platform::WidenBytes(text)); });
}
