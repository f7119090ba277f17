#include "dialog/DialogDriver.h"

#include "foundation/MessageText.h"

namespace {

bool IsProgress(const TransportReport& report)
{
    return report.event == TransportEvent::SendProgress || report.event == TransportEvent::ReceiveProgress;
}

bool EndsConnection(const TransportReport& report)
{
    return report.event == TransportEvent::Disconnected || report.event == TransportEvent::Error ||
           report.event == TransportEvent::Aborted;
}

} // namespace

DialogDriver::DialogDriver(frame::Link<IFNXDialog> dialog, frame::ConnectionPoint& events)
    : m_dialog(std::move(dialog)), m_events(events)
{}

void DialogDriver::Fire(DISPID event, auto... arguments) noexcept
{
    if (m_events.SinkCount() == 0)
        return;
    platform::AsResult([&] {
        std::unique_lock lock(m_mutex);
        m_firingThreads.push_back(std::this_thread::get_id());
        lock.unlock();
        try {
            m_events.Fire(event, static_cast<LONG>(arguments)...);
        } catch (...) { // NOLINT(bugprone-empty-catch): a sink must not break off an exchange with the bank.
        }
        lock.lock();
        m_firingThreads.erase(std::ranges::find(m_firingThreads, std::this_thread::get_id()));
        return S_OK;
    });
}

void DialogDriver::FireProgress(TransportReport report)
{
    if (report.event == TransportEvent::SendProgress)
        Fire(DFNXDialogEvents::kOnSendProgress, report.bytes, report.totalBytes);
    else
        Fire(DFNXDialogEvents::kOnReceiveProgress, report.bytes);
}

FNXDialogStates DialogDriver::State() const
{
    const std::lock_guard lock(m_mutex);
    return m_state;
}

void DialogDriver::SetState(FNXDialogStates state)
{
    std::unique_lock lock(m_mutex);
    const bool changes = std::exchange(m_state, state) != state;
    lock.unlock();
    if (changes)
        Fire(DFNXDialogEvents::kOnStateChange, state);
}

ActivityResult DialogDriver::Result() const
{
    const std::lock_guard lock(m_mutex);
    return m_result;
}

void DialogDriver::SetResult(ActivityResult result)
{
    const std::lock_guard lock(m_mutex);
    m_result = std::move(result);
}

DialogDriver::Turn DialogDriver::TakeTurn(std::initializer_list<FNXDialogStates> allowedStates,
                                          std::string_view wrongStateKey)
{
    const auto refusalKey = [&]() -> std::string_view {
        const std::lock_guard lock(m_mutex);
        if (std::ranges::count(allowedStates, m_state) == 0)
            return wrongStateKey;
        // Only the handler itself is refused. A thread that it has woken may go on before it has returned.
        if (std::ranges::count(m_firingThreads, std::this_thread::get_id()) > 0)
            return "FNXErr8";
        if (std::exchange(m_isTurnTaken, true))
            return "FNXErr3";
        m_isAborted = false;
        return {};
    }();
    if (!refusalKey.empty())
        throw qvCOM::Error(E_UNEXPECTED, LoadMessageText(refusalKey));
    return Turn(*this);
}

void DialogDriver::LendTurn(const std::function<void()>& borrower)
{
    EndTurn(std::nullopt);
    borrower();
    const std::lock_guard lock(m_mutex);
    m_isTurnTaken = true;
    m_outcome = m_state;
}

void DialogDriver::EndTurn(std::optional<FNXDialogStates> deferredOutcome) noexcept
{
    // In one step, so that a host that sees the final state can start its next operation.
    std::unique_lock lock(m_mutex);
    FNXDialogStates state = deferredOutcome.value_or(m_state);
    if (state == fnxDialogReady && std::ranges::any_of(m_reports, EndsConnection))
        state = fnxDialogAborted;
    const bool changes = std::exchange(m_state, state) != state;
    const LONG resultCode = m_result.code;
    m_reports.clear();
    m_isTurnTaken = false;
    lock.unlock();

    if (changes)
        Fire(DFNXDialogEvents::kOnStateChange, state);
    if (deferredOutcome)
        Fire(DFNXDialogEvents::kOnActivityComplete, resultCode);
}

bool DialogDriver::Abandon()
{
    m_asynchronousOperation = {};
    const std::lock_guard lock(m_mutex);
    m_needsThread = false;
    return m_isTurnTaken;
}

DialogDriver::Turn::~Turn()
{
    if (!m_isPassedOn)
        m_driver.EndTurn(std::nullopt);
}

IPtr<IFNXMessage> DialogDriver::Turn::Run(Operation operation, bool isAsynchronous)
{
    m_driver.m_isAsynchronous = isAsynchronous;
    operation.Start();
    if (isAsynchronous && !operation.HasEnded()) {
        m_driver.m_asynchronousOperation = std::move(operation);
        m_isPassedOn = true;
        m_driver.DriveAsynchronously();
        return nullptr;
    }
    while (!operation.HasEnded())
        m_driver.Deliver(m_driver.WaitForReport());
    return operation.TakeResult();
}

void DialogDriver::DriveAsynchronously()
{
    while (!m_asynchronousOperation.HasEnded()) {
        const std::optional<TransportReport> report = TakeReport();
        if (!report)
            return;
        Deliver(*report);
    }
    try {
        std::exchange(m_asynchronousOperation, {}).TakeResult();
    } catch (...) {
        SetResult(ResultOfFailure());
    }
    EndTurn(m_outcome);
}

// When it finds none for an asynchronous operation, that passes to the thread of the next report.
std::optional<TransportReport> DialogDriver::TakeReport()
{
    const std::lock_guard lock(m_mutex);
    if (m_reports.empty()) {
        m_needsThread = m_isAsynchronous;
        return std::nullopt;
    }
    const TransportReport report = m_reports.front();
    m_reports.pop_front();
    return report;
}

TransportReport DialogDriver::WaitForReport()
{
    // The deadline is tested first, or an endless answer would put it off with its progress.
    while (std::chrono::steady_clock::now() < m_deadline) {
        if (const std::optional<TransportReport> report = TakeReport())
            return *report;
        m_reportArrived.WaitUntil(m_deadline);
    }
    return {TransportEvent::TimedOut};
}

void DialogDriver::Deliver(TransportReport report)
{
    if (IsProgress(report)) {
        FireProgress(report);
        return;
    }
    m_event = report.event;
    std::exchange(m_waiting, nullptr).resume();
}

// The dialog is referenced only where it is used, so that a synchronous host's last release stays the last one.
void DialogDriver::Report(TransportReport report)
{
    std::unique_lock lock(m_mutex);
    if (m_isTurnTaken) {
        m_reports.push_back(report);
        const bool needsThisThread = std::exchange(m_needsThread, false);
        lock.unlock();
        if (!needsThisThread)
            m_reportArrived.Set();
        else if (const IPtr<IFNXDialog> alive = m_dialog.Lock())
            DriveAsynchronously();
        return;
    }

    const bool aborts = EndsConnection(report) && std::exchange(m_state, fnxDialogAborted) != fnxDialogAborted;
    lock.unlock();
    if (!aborts && !IsProgress(report))
        return;
    if (const IPtr<IFNXDialog> alive = m_dialog.Lock(); alive && aborts)
        Fire(DFNXDialogEvents::kOnStateChange, fnxDialogAborted);
    else if (alive)
        FireProgress(report);
}

bool DialogDriver::HasLostConnection() const
{
    const std::lock_guard lock(m_mutex);
    return std::ranges::any_of(m_reports, EndsConnection);
}

bool DialogDriver::AdmitSending()
{
    const std::lock_guard lock(m_mutex);
    if (std::ranges::any_of(m_reports, EndsConnection))
        return false;
    if (!IsAborted())
        return true;
    m_reports.push_back({TransportEvent::Aborted});
    return false;
}

void DialogDriver::StartActivity(FNXDialogStates state)
{
    m_outcome = fnxDialogReady;
    SetState(state);
}

void DialogDriver::CompleteActivity(FNXDialogStates finalState)
{
    m_outcome = finalState;
    if (finalState != fnxDialogReady) {
        // What is left concerns a connection that is gone, and must not end the next one.
        const std::lock_guard lock(m_mutex);
        m_reports.clear();
    }
    if (m_isAsynchronous)
        return;
    SetState(finalState);
    Fire(DFNXDialogEvents::kOnActivityComplete, Result().code);
}

void DialogDriver::ResumeActivity(FNXDialogStates state)
{
    const std::lock_guard lock(m_mutex);
    m_state = state;
}
