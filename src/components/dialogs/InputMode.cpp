#include "components/dialogs/InputMode.h"

#include "platform/system/ErrorCodes.h"
#include "platform/system/File.h"
#include "platform/system/Lasting.h"
#include "qvcom/qvCOMException.h"

#include <array>
#include <atomic>
#include <csignal>

#include <poll.h>
#include <sys/eventfd.h>
#include <termios.h>

namespace dialogs {
namespace {

constexpr std::array kSignals = {SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGTSTP};
constexpr int kNoDevice = -1;

// What the signal handler needs. It may run on any thread, and may still run when the prompt is over.
struct Original
{
    std::atomic<int> device = kNoDevice;
    termios mode{};
    std::array<struct sigaction, NSIG> actions{};
    platform::Descriptor interruption{eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)};
};

Original& Saved()
{
    static platform::Lasting<Original> original;
    return *original;
}

// Half a PIN that has been typed is thrown away, or the shell would read and show it.
void RestoreMode()
{
    if (const int device = Saved().device; device != kNoDevice)
        tcsetattr(device, TCSAFLUSH, &Saved().mode);
}

struct sigaction& HostActionOf(int signal)
{
    return Saved().actions[static_cast<size_t>(signal)];
}

// The signal then does whatever the host wants it to do.
void OnSignal(int signal)
{
    const int interruptedErrno = errno;
    RestoreMode();
    sigaction(signal, &HostActionOf(signal), nullptr);
    raise(signal);
    eventfd_write(Saved().interruption.Get(), 1);
    errno = interruptedErrno;
}

void InterceptSignals()
{
    struct sigaction ours{};
    ours.sa_handler = OnSignal;
    ours.sa_flags = SA_RESTART;
    for (const int signal : kSignals) {
        sigaction(signal, nullptr, &HostActionOf(signal));
        if (HostActionOf(signal).sa_handler != SIG_IGN)
            sigaction(signal, &ours, nullptr);
    }
}

void Restore()
{
    RestoreMode();
    Saved().device = kNoDevice;
    for (const int signal : kSignals) {
        if (struct sigaction now{}; sigaction(signal, nullptr, &now) == 0 && now.sa_handler == OnSignal)
            sigaction(signal, &HostActionOf(signal), nullptr);
    }
}

// The host may have switched line editing off for its own purposes.
termios ForOneLine(termios mode, bool echo)
{
    mode.c_iflag |= ICRNL;
    mode.c_lflag |= ICANON | ISIG | ECHONL | ECHO;
    if (!echo)
        mode.c_lflag &= ~tcflag_t{ECHO};
    return mode;
}

} // namespace

InputMode::InputMode(int device, bool echo) : m_device(device)
{
    Original& saved = Saved();
    [[maybe_unused]] static const int restoresAtExit = std::atexit(RestoreMode);
    if (!saved.interruption || tcgetattr(device, &saved.mode) != 0)
        throw qvCOM::Exception(platform::ResultFromErrno(errno));
    eventfd_t earlierInterruptions = 0;
    eventfd_read(saved.interruption.Get(), &earlierInterruptions);
    saved.device = device;
    InterceptSignals();

    if (const termios mode = ForOneLine(saved.mode, echo); tcsetattr(device, TCSAFLUSH, &mode) != 0) {
        const HRESULT hr = platform::ResultFromErrno(errno);
        Restore();
        throw qvCOM::Exception(hr);
    }
}

InputMode::~InputMode()
{
    Restore();
}

bool InputMode::WaitForLine() const
{
    pollfd watched[] = {{m_device, POLLIN, 0}, {Saved().interruption.Get(), POLLIN, 0}};
    while (poll(watched, std::size(watched), -1) < 0 && errno == EINTR) {
    }
    return watched[0].revents != 0 && watched[1].revents == 0;
}

} // namespace dialogs
