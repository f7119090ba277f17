// HBCI straight over TCP. Nothing frames a message there, so the incoming buffer says when the answer is complete.

#include "components/transport/Connection.h"
#include "components/transport/Curl.h"

#include <charconv>

#include <poll.h>

namespace transport {
namespace {

constexpr const char* kDefaultPort = "3000";
constexpr size_t kPieceSize = 65536;
constexpr std::string_view kClearData = "998";
constexpr int kFirstEncryptionHeaderWithProfile = 3;
constexpr size_t kPinTanGroup = 3; // Of a signature trailer, whose head is group 0.
constexpr size_t kNewPinGroup = 1; // Of a PIN change.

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

// Takes the segment that begins the text off it, and gives its groups, with escapes and binary data as they are. A
// segment that does not end takes the rest, and gives nothing.
std::vector<std::string_view> TakeSegment(std::string_view& text)
{
    std::vector<std::string_view> groups;
    size_t start = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '?') {
            ++i;
        } else if (c == '@') {
            size_t length = 0;
            const auto [end, error] = std::from_chars(text.data() + i + 1, text.data() + text.size(), length);
            if (error != std::errc() || end == text.data() + text.size() || *end != '@')
                break;
            i = static_cast<size_t>(end - text.data()) + std::min(length, text.size());
        } else if (c == '+' || c == '\'') {
            groups.push_back(text.substr(start, i - start));
            start = i + 1;
            if (c == '\'') {
                text.remove_prefix(start);
                return groups;
            }
        }
    }
    text = {};
    return {};
}

bool HasValue(const std::vector<std::string_view>& groups, size_t group)
{
    return group < groups.size() && !groups[group].empty();
}

// With PIN/TAN the bank's connection is the only cipher, and the encryption header says so with the function for data
// in clear. A message without one, such as a host may have signed itself, shows PIN, TAN or new PIN as they are.
bool CarriesPinOrTanInClear(std::string_view message)
{
    while (!message.empty()) {
        const std::vector<std::string_view> groups = TakeSegment(message);
        if (groups.empty())
            continue;
        std::string_view head = groups.front();
        const std::string_view type = platform::TakeUntil(head, ':');
        if (platform::EqualsNoCase(type, "HNVSK")) {
            platform::TakeUntil(head, ':');
            int version = 0;
            std::from_chars(head.data(), head.data() + head.size(), version);
            // From this version on, the security profile comes first.
            const size_t functionGroup = version >= kFirstEncryptionHeaderWithProfile ? 2 : 1;
            std::string_view function = functionGroup < groups.size() ? groups[functionGroup] : "";
            if (platform::TakeUntil(function, ':') == kClearData)
                return true;
        } else if ((platform::EqualsNoCase(type, "HNSHA") && HasValue(groups, kPinTanGroup)) ||
                   ((platform::EqualsNoCase(type, "HKPAE") || platform::EqualsNoCase(type, "DKPAE")) &&
                    HasValue(groups, kNewPinGroup))) {
            return true;
        }
    }
    return false;
}

class TcpConnection final : public Connection
{
public:
    explicit TcpConnection(std::string address) : m_address(std::move(address)) {}

    // libcurl only makes the connection, because its name lookup can be abandoned and the system's cannot.
    void Open(const Operation& operation) override
    {
        Url url = ParseAddress(m_address);
        m_isLoopback = url.IsLoopback();
        CurlHandle& curl = m_curl.emplace(std::move(url));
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
        if (!m_isLoopback && CarriesPinOrTanInClear(request.message))
            throw Failure{fnxTransErrSendFailed, "Mit PIN/TAN geht eine Nachricht über TCP/IP nur an diesen Rechner, "
                                                 "denn sie enthält PIN und TAN im Klartext. Die Bank ist mit PIN/TAN "
                                                 "über https:// zu erreichen."};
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
    bool m_isLoopback = false;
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
