/*
 * Waiting is built on poll over two descriptors: the caller's socket and an eventfd that Stop
 * makes readable. Nothing reads the eventfd again, so a stopped operation stays stopped and later
 * waits return at once as well. The deadline is fixed at construction, and each round of WaitFor
 * works out anew what is left of it.
 */
#include "components/transport/Operation.h"

#include "platform/system/ErrorCodes.h"

#include <climits>

#include <poll.h>
#include <sys/eventfd.h>

using std::chrono::milliseconds;
using std::chrono::steady_clock;

namespace transport {
namespace {

constexpr int kNoSocket = -1;
constexpr int kForEver = -1;

} // namespace

Operation::Operation(milliseconds timeLimit, FNXTransportErrors timeoutError)
    : m_deadline(steady_clock::now() + timeLimit), m_timeoutError(timeoutError), m_stopSignal(eventfd(0, EFD_CLOEXEC))
{
    if (!m_stopSignal)
        throw qvCOM::Exception(platform::ResultFromErrno(errno));
}

void Operation::Stop()
{
    // The flag has to be set before the wake-up. In the other order, a thread woken in Pause could
    // still read false and report that it may go on.
    m_isStopped = true;
    eventfd_write(m_stopSignal.Get(), 1);
}

int Operation::MillisecondsLeft() const
{
    if (m_isStopped)
        throw Failure{fnxTransErrCancelled, kCancelled};
    // Rounded up, so that a rest of 0.4 ms still gives a wait of 1 ms and does not count as run
    // out.
    const auto left = std::chrono::ceil<milliseconds>(m_deadline - steady_clock::now()).count();
    if (left <= 0)
        throw Failure{m_timeoutError, "Die Bank hat nicht rechtzeitig geantwortet."};
    return static_cast<int>(std::min<milliseconds::rep>(left, INT_MAX));
}

void Operation::WaitFor(int socket, short events) const
{
    while (!Poll(socket, events, MillisecondsLeft())) {
    }
}

bool Operation::WaitForHangUp(int socket) const
{
    while (!m_isStopped && !Poll(socket, POLLRDHUP, kForEver)) {
    }
    return !m_isStopped;
}

bool Operation::Pause(milliseconds duration) const
{
    // poll skips an entry with a negative descriptor, so here only Stop or a signal handler can
    // cut the wait short.
    Poll(kNoSocket, 0, static_cast<int>(duration.count()));
    return !m_isStopped;
}

// Whether the socket is ready. A signal handler may end the wait early.
bool Operation::Poll(int socket, short events, int timeout) const
{
    pollfd watched[] = {{socket, events, 0}, {m_stopSignal.Get(), POLLIN, 0}};
    // poll also reports POLLERR and POLLHUP unasked. They count as ready, and the send or receive
    // that follows then meets the error.
    return poll(watched, std::size(watched), timeout) > 0 && watched[0].revents != 0;
}

} // namespace transport
