// HBCI straight over TCP. Nothing frames a message there, so the incoming buffer says when the answer is complete.

#include "components/transport/Connection.h"
#include "components/transport/Curl.h"

#include <poll.h>

namespace transport {
namespace {

constexpr const char* kDefaultPort = "3000";
constexpr size_t kPieceSize = 65536;

// "host", "host:port", or an IPv6 address, which needs brackets only in front of a port.
Url ParseAddress(const std::string& address)
{
    if (address.find_first_of("/?#@") != std::string::npos)
        ThrowBadAddress();
    const bool isBareIPv6 = std::ranges::count(address, ':') > 1 && !address.starts_with('[');
    Url url("http://" + (isBareIPv6 ? '[' + address + ']' : address));
    if (url.Part(CURLUPART_PORT).empty())
        url.SetPart(CURLUPART_PORT, kDefaultPort);
    return url;
}

// Gives the bytes that a send or receive has moved; 0 when it has to be tried again.
size_t Moved(ssize_t result)
{
    if (result < 0 && (errno == EAGAIN || errno == EINTR))
        return 0;
    if (result < 0)
        throw Failure{fnxTransErrConnectionLost,
                      fmt::format("Die Verbindung ist abgerissen. ({})", std::generic_category().message(errno))};
    if (result == 0)
        throw Failure{fnxTransErrConnectionLost, kClosedByBank};
    return static_cast<size_t>(result);
}

class TcpConnection final : public Connection
{
public:
    explicit TcpConnection(std::string address) : m_address(std::move(address)) {}

    // libcurl only makes the connection, because its name lookup can be abandoned and the system's cannot.
    void Open(const Operation& operation) override
    {
        CurlHandle& curl = m_curl.emplace(ParseAddress(m_address));
        curl.Set(CURLOPT_CONNECT_ONLY, 1L);
        curl.Set(CURLOPT_PROXY, "");
        if (const CURLcode result = curl.Perform(operation); result != CURLE_OK)
            throw ConnectFailure(curl, result);
        m_socket = curl.Socket();
        if (m_socket == CURL_SOCKET_BAD)
            throw Failure{fnxTransErrConnectionFailed, kClosedByBank};
    }

    void Exchange(const Request& request, Answer& answer, const Operation& operation, const Progress& progress) override
    {
        DiscardLeftovers();
        Send(request.message, operation, progress);
        Receive(answer, operation, progress);
    }

    bool WaitUntilLost(const Operation& operation) const override { return operation.WaitForHangUp(m_socket); }

private:
    // Whatever followed the last trailer is no part of the next answer. A hang-up shows here, before anything is sent.
    void DiscardLeftovers()
    {
        for (size_t discarded = 0; const size_t count = ReceivePiece().size();)
            CheckAnswerSize(discarded += count);
    }

    void Send(std::string_view message, const Operation& operation, const Progress& progress) const
    {
        for (size_t sent = 0; sent < message.size();) {
            operation.WaitFor(m_socket, POLLOUT);
            sent += Moved(send(m_socket, message.data() + sent, message.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT));
            progress.onSent(sent, message.size());
        }
    }

    void Receive(Answer& answer, const Operation& operation, const Progress& progress)
    {
        size_t received = 0;
        for (bool isComplete = false; !isComplete;) {
            operation.WaitFor(m_socket, POLLIN);
            if (const std::string_view piece = ReceivePiece(); !piece.empty()) {
                isComplete = answer.AppendSegments(piece);
                progress.onReceived(received += piece.size());
            }
        }
    }

    std::string_view ReceivePiece()
    {
        return {m_piece.data(), Moved(recv(m_socket, m_piece.data(), m_piece.size(), MSG_DONTWAIT))};
    }

    std::string m_address;
    std::optional<CurlHandle> m_curl;
    curl_socket_t m_socket = CURL_SOCKET_BAD;
    std::string m_piece = std::string(kPieceSize, '\0');
};

} // namespace

std::unique_ptr<Connection> NewTcpConnection(Endpoint endpoint)
{
    return std::make_unique<TcpConnection>(std::move(endpoint.address));
}

} // namespace transport
