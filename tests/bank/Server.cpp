/*
 * Runs a small server for tests: one thread accepts connections and each connection gets a thread
 * of its own. A request is recorded first, which also picks the fault planned for its index; then
 * either the handler or a fixed text supplies the reply, and the connection code delivers it with
 * that fault. One mutex guards the records, the planned faults, the counters and the list of
 * connections, and a condition variable tells waiting tests of changes. The public methods at the
 * end only reach into this shared state.
 */
#include "bank/Server.h"

#include "bank/Bank.h"
#include "bank/Connection.h"

#include <fmt/format.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <condition_variable>
#include <csignal>
#include <list>
#include <mutex>
#include <thread>

namespace testbank {
namespace {

constexpr std::chrono::seconds kPatience{10};

// Must wrap the system call directly, since errno is read right after it.
int Checked(int result)
{
    if (result < 0)
        throw std::system_error(errno, std::generic_category(), "The test bank cannot use its socket");
    return result;
}

// Owns the descriptor and closes it exactly once, which is why it cannot be copied.
class Socket
{
public:
    explicit Socket(int descriptor) : m_descriptor(descriptor) {}
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;
    ~Socket() { close(m_descriptor); }

    int Get() const { return m_descriptor; }

    // Wakes whoever waits on the socket.
    void ShutDown() const { shutdown(m_descriptor, SHUT_RDWR); }

    void Enable(int level, int option) const
    {
        const int on = 1;
        setsockopt(m_descriptor, level, option, &on, sizeof on);
    }

private:
    int m_descriptor;
};

class BoundSocket : public Socket
{
public:
    BoundSocket(int port, const std::string& host) : Socket(Checked(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)))
    {
        // Has to be set before bind. The reservation and the listening socket hold the same
        // address and port at once, which Linux permits only if both have this option.
        Enable(SOL_SOCKET, SO_REUSEADDR);
        m_address.sin_family = AF_INET;
        if (inet_pton(AF_INET, host.c_str(), &m_address.sin_addr) != 1)
            throw std::invalid_argument("The test bank listens only on an IPv4 address: " + host);
        // Port 0 lets the system choose a free port; getsockname below reads back which one it
        // was.
        m_address.sin_port = htons(static_cast<std::uint16_t>(port));
        socklen_t size = sizeof m_address;
        Checked(bind(Get(), reinterpret_cast<sockaddr*>(&m_address), size));
        Checked(getsockname(Get(), reinterpret_cast<sockaddr*>(&m_address), &size));
    }

    int Port() const { return ntohs(m_address.sin_port); }

private:
    sockaddr_in m_address{};
};

// Threads started from here inherit the mask, so no signal interrupts them and a closed peer raises none.
void BlockSignals()
{
    sigset_t signals;
    sigfillset(&signals);
    // These signals report a crash of the thread itself, and blocking them then would leave the
    // behaviour undefined.
    for (const int crash : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT})
        sigdelset(&signals, crash);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
}

// What is sent in place of the bank's answer, or none if the bank is to answer.
std::optional<std::string> Substitute(Fault fault)
{
    using namespace std::string_literals;
    switch (fault) {
    case Fault::Stall:
    case Fault::Endless:
        // An empty text still counts as a substitute, so the handler is not called.
        return "";
    case Fault::HttpError:
    case Fault::Redirect:
    case Fault::HtmlPage:
        return "<!DOCTYPE html>\n<html><body><h1>Wartungsarbeiten</h1></body></html>\n";
    case Fault::Garbage:
        // The suffix makes a std::string of the full length; a plain literal would end at its zero
        // byte.
        return "\x7F\x00\xFE?'\x01@x@\xFF:+'\x80\x1B"s;
    // The remaining faults only disturb the delivery, so the handler's answer is still needed.
    default:
        return std::nullopt;
    }
}

} // namespace

class Server::Listener
{
public:
    Listener(Handler handler, ServerOptions serverOptions) : options(serverOptions), m_handler(std::move(handler))
    {
        if (options.protocol == Protocol::Https)
            identity.emplace(options.certificate);
        Listen();
    }

    // The order matters. Once nothing more is accepted, the shutdown wakes all connection threads,
    // and clearing the list joins them. That last step runs without the mutex, because each thread
    // takes it once more before it ends.
    ~Listener()
    {
        StopListening();
        DropConnections();
        m_peers.clear();
    }

    void Listen()
    {
        if (m_listening)
            return;
        m_listening.emplace(reservation.Port(), options.host);
        Checked(listen(m_listening->Get(), SOMAXCONN));
        m_acceptor = std::thread([this] { Accept(); });
    }

    // The shutdown makes accept4 fail, which ends the acceptor. It must be joined before the
    // socket is reset, as it reads m_listening without a lock. Connections already open live on.
    void StopListening()
    {
        if (!m_listening)
            return;
        m_listening->ShutDown();
        m_acceptor.join();
        m_listening.reset();
    }

    void DropConnections()
    {
        const std::scoped_lock lock(mutex);
        for (const Peer& peer : m_peers)
            if (peer.socket)
                peer.socket->ShutDown();
    }

    // Declared ahead of the reservation, which takes its host from here during construction.
    const ServerOptions options;
    const BoundSocket reservation{0, options.host}; // keeps the port ours while connections are refused
    std::optional<TlsIdentity> identity;

    std::mutex mutex;
    std::condition_variable changed;
    std::map<std::size_t, Fault> faults; // by the index of their request
    std::vector<Request> requests;
    std::size_t connectionCount = 0;
    std::size_t openConnections = 0;

private:
    // The thread keeps a reference to its Peer, so the peers live in a list, where they do not
    // move. The thread is declared last to be destroyed, and thereby joined, before the socket.
    struct Peer
    {
        std::optional<Socket> socket; // empty once the thread has nothing left to do
        std::jthread thread;
    };

    void Accept()
    {
        BlockSignals();
        for (;;) {
            const int accepted = accept4(m_listening->Get(), nullptr, nullptr, SOCK_CLOEXEC);
            if (accepted >= 0)
                Admit(accepted);
            else if (errno != ECONNABORTED && errno != EINTR)
                return;
        }
    }

    void Admit(int accepted)
    {
        // Held to the end, so that a connection that finishes at once cannot clean up before its
        // thread is stored in the peer.
        const std::scoped_lock lock(mutex);
        // Removing a peer joins its thread. This cannot deadlock: the socket is emptied under the
        // mutex, so a thread seen as finished has already given it back.
        m_peers.remove_if([](const Peer& peer) { return !peer.socket; });
        ++connectionCount;
        ++openConnections;
        Peer& peer = m_peers.emplace_back();
        peer.socket.emplace(accepted).Enable(IPPROTO_TCP, TCP_NODELAY);
        peer.thread = std::jthread([this, &peer, accepted] {
            Serve(accepted);
            const std::scoped_lock endLock(mutex);
            // Closed under the mutex, so DropConnections cannot shut down a descriptor number that
            // the system has meanwhile given to something else.
            peer.socket.reset();
            --openConnections;
            changed.notify_all();
        });
    }

    void Serve(int socket)
    {
        Connection connection(socket, identity ? &*identity : nullptr);
        const Responder respond = [this](Request request) { return Respond(request); };
        if (options.protocol == Protocol::Tcp)
            ServeTcp(connection, respond);
        else
            ServeHttp(connection, respond, options.base64);
    }

    // The handler runs outside the mutex, so it may be called by several connections at the same
    // time.
    Reply Respond(const Request& request)
    {
        const Fault fault = Record(request);
        const auto substitute = Substitute(fault);
        return {fault, substitute ? *substitute : m_handler(request.body)};
    }

    Fault Record(const Request& request)
    {
        const std::scoped_lock lock(mutex);
        // The size before the push is the index of this request, and extracting the fault makes it
        // strike once. After 5 requests, Misbehave(fault, 2) stores index 7, which the eighth
        // request meets.
        const auto fault = faults.extract(requests.size());
        requests.push_back(request);
        changed.notify_all();
        return fault ? fault.mapped() : Fault::None;
    }

    Handler m_handler;
    std::optional<BoundSocket> m_listening;
    std::thread m_acceptor;
    std::list<Peer> m_peers;
};

Server::Server(Handler handler, ServerOptions options)
    : m_listener(std::make_unique<Listener>(std::move(handler), options))
{}

// The bank is captured by reference and must outlive the server.
Server::Server(Bank& bank, ServerOptions options)
    : Server([&bank](std::string_view request) { return bank.Answer(request); }, options)
{}

// Defined here because Listener is incomplete in the header, and the unique_ptr needs the full
// type to delete it.
Server::~Server() = default;

int Server::Port() const
{
    return m_listener->reservation.Port();
}

std::string Server::Address() const
{
    const Protocol protocol = m_listener->options.protocol;
    const std::string& host = m_listener->options.host;
    if (protocol == Protocol::Tcp)
        return fmt::format("{}:{}", host, Port());
    return fmt::format("{}://{}:{}/hbci", protocol == Protocol::Https ? "https" : "http", host, Port());
}

std::filesystem::path Server::CertificateFile() const
{
    // Throws std::bad_optional_access unless the server speaks HTTPS.
    return m_listener->identity.value().TrustFile();
}

void Server::Misbehave(Fault fault, std::size_t afterRequests)
{
    const std::scoped_lock lock(m_listener->mutex);
    m_listener->faults[m_listener->requests.size() + afterRequests] = fault;
}

void Server::RefuseConnections(bool refuse)
{
    if (refuse)
        m_listener->StopListening();
    else
        m_listener->Listen();
}

void Server::DropConnections()
{
    m_listener->DropConnections();
}

std::size_t Server::ConnectionCount() const
{
    const std::scoped_lock lock(m_listener->mutex);
    return m_listener->connectionCount;
}

std::size_t Server::RequestCount() const
{
    const std::scoped_lock lock(m_listener->mutex);
    return m_listener->requests.size();
}

std::vector<Request> Server::Requests() const
{
    const std::scoped_lock lock(m_listener->mutex);
    return m_listener->requests;
}

// Counts from the start of the server, not from this call.
bool Server::WaitForRequests(std::size_t count) const
{
    std::unique_lock lock(m_listener->mutex);
    return m_listener->changed.wait_for(lock, kPatience, [&] { return m_listener->requests.size() >= count; });
}

bool Server::WaitUntilDisconnected() const
{
    std::unique_lock lock(m_listener->mutex);
    return m_listener->changed.wait_for(lock, kPatience, [&] { return m_listener->openConnections == 0; });
}

} // namespace testbank
