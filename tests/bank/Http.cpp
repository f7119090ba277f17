// HTTP over a connection. cpp-httplib reads the requests and writes the responses, but the sockets stay ours: its own
// server loop polls, and takes seconds to stop while a client keeps a connection open.
#include "bank/Connection.h"
#include "bank/Crypto.h"

#include <httplib.h>

#include <algorithm>
#include <limits>

namespace testbank {
namespace {

// Not a text type, which cpp-httplib would compress.
constexpr const char* kContentType = "application/octet-stream";

// Lets cpp-httplib read and write through a Connection. The connection delivers blocks of whatever
// size arrives while the library asks for sizes of its own, so unread bytes wait in m_received.
class HttpStream : public httplib::Stream
{
public:
    explicit HttpStream(Connection& connection) : m_connection(connection) {}

    // From now on writes fail, so whatever the library still wants to send for the current request
    // never reaches the client.
    void Mute() { m_muted = true; }

    // Claiming to be ready sends the library straight to read and write, and any waiting is left
    // to the connection.
    bool is_readable() const override { return true; }
    bool is_writable() const override { return true; }
    void get_remote_ip_and_port(std::string&, int&) const override {}
    void get_local_ip_and_port(std::string&, int&) const override {}
    socket_t socket() const override { return m_connection.Socket(); }

    ssize_t read(char* target, std::size_t size) override
    {
        // Reads anew only when the last block is used up. A block of 10 bytes read in steps of 4
        // yields 4, 4 and 2 before the connection is asked again. An empty block yields 0, the end
        // of the stream.
        if (m_consumed == m_received.size()) {
            m_received = m_connection.Read();
            m_consumed = 0;
        }
        const std::size_t count = m_received.copy(target, size, m_consumed);
        m_consumed += count;
        return static_cast<ssize_t>(count);
    }

    ssize_t write(const char* bytes, std::size_t size) override
    {
        return !m_muted && m_connection.Write({bytes, size}) ? static_cast<ssize_t>(size) : -1;
    }

private:
    Connection& m_connection;
    std::string m_received;
    std::size_t m_consumed = 0;
    bool m_muted = false;
};

// Header names become lower case, so that a lookup does not depend on how the client spells them.
// If a header is repeated, the last value wins.
Request Describe(const httplib::Request& http, std::string body)
{
    Request request{std::move(body), http.path, {}};
    for (const auto& [name, value] : http.headers) {
        std::string lowerCase = name;
        // The parameter is an unsigned char because std::tolower is undefined for negative values.
        std::ranges::transform(name, lowerCase.begin(), [](unsigned char c) { return std::tolower(c); });
        request.headers[lowerCase] = value;
    }
    return request;
}

// Serves one connection. It inherits from the server to reach its protected members, above all
// process_request, and never calls listen.
class HttpSession : private httplib::Server
{
public:
    HttpSession(Connection& connection, const Responder& respond, bool base64)
        : m_connection(connection), m_stream(connection), m_respond(respond), m_base64(base64)
    {
        // A server without a socket counts as stopped, and then writes no bodies.
        svr_sock_ = connection.Socket();
        // Run decides when the connection ends, so the library's own limits are set as high as
        // they go.
        set_keep_alive_max_count(std::numeric_limits<int>::max());
        set_keep_alive_timeout(std::numeric_limits<int>::max());
        Post(".*", [this](const httplib::Request& request, httplib::Response& response,
                          const httplib::ContentReader& read) { Handle(request, response, read); });
    }

    void Run()
    {
        // The library sets this when the client asks to close. m_closes is looked at only after a
        // request has been processed, so a reply that is to be the last still goes out.
        bool clientCloses = false;
        while (process_request(m_stream, false, clientCloses, nullptr) && !clientCloses && !m_closes) {
        }
    }

private:
    void Handle(const httplib::Request& request, httplib::Response& response, const httplib::ContentReader& read)
    {
        std::string sent;
        const bool complete = read([&](const char* bytes, std::size_t size) {
            sent.append(bytes, size);
            return true;
        });
        // Invalid base64 leaves this empty. Like a body that broke off, it gets status 400, and
        // the responder never hears of it.
        auto body = m_base64 ? FromBase64(sent) : sent;
        if (complete && body)
            Respond(m_respond(Describe(request, std::move(*body))), response);
        else
            response.status = 400;
    }

    // Turns the fault in the reply into what the client sees. The reply is taken by value because
    // its body may be replaced by base64 below.
    void Respond(Reply reply, httplib::Response& response)
    {
        switch (reply.fault) {
        case Fault::Stall:
            m_connection.WaitForEnd();
            [[fallthrough]];
        case Fault::CloseBeforeReply:
            // Merely returning would have the library send an empty response; muting the stream is
            // what keeps it silent. A stall ends the same way once the wait is over.
            m_stream.Mute();
            m_closes = true;
            return;
        case Fault::HttpError:
            response.status = 503;
            return response.set_content(reply.body, "text/html");
        case Fault::Redirect:
            // Status 307 obliges the client to repeat the request with the same method and body.
            return response.set_redirect("/moved", 307);
        case Fault::HtmlPage:
            return response.set_content(reply.body, "text/html");
        case Fault::Garbage:
            return response.set_content(reply.body, kContentType);
        default:
            m_closes = reply.fault == Fault::CloseAfterReply;
            // Just the proper replies are encoded; error pages and garbage above go out raw.
            if (m_base64)
                reply.body = ToBase64(reply.body);
            Stream(reply, response);
        }
    }

    // Pieces travel as chunks, which a client cannot help seeing one by one.
    void Stream(const Reply& reply, httplib::Response& response) const
    {
        // Holds copies of the reply and the flag, because the library calls the provider after
        // Handle has returned and its locals are gone.
        const auto write = [reply, base64 = m_base64](httplib::DataSink& sink) {
            return WriteBody(
                reply, [&](std::string_view bytes) { return sink.write(bytes.data(), bytes.size()); }, base64);
        };
        if (reply.fault == Fault::Pieces || reply.fault == Fault::Endless)
            response.set_chunked_content_provider(kContentType, [write](std::size_t, httplib::DataSink& sink) {
                // done() sends the final chunk that ends the body, and returning false tells the
                // library that the transfer failed.
                const bool written = write(sink);
                sink.done();
                return written;
            });
        else if (!reply.body.empty())
            response.set_content_provider(
                reply.body.size(), kContentType,
                [write](std::size_t, std::size_t, httplib::DataSink& sink) { return write(sink); });
    }

    Connection& m_connection;
    HttpStream m_stream;
    // Refers to the caller's responder, which has to outlive the session. ServeHttp keeps to this,
    // as its session ends within the call.
    const Responder& m_respond;
    bool m_base64;
    bool m_closes = false;
};

} // namespace

// Blocks until the connection has served its last request.
void ServeHttp(Connection& connection, const Responder& respond, bool base64)
{
    HttpSession(connection, respond, base64).Run();
}

} // namespace testbank
