// Serves a bank, or any function from request to answer, on a free port of loopback or of another address of the
// machine, and misbehaves when told to.
// It accepts connections once it is constructed, and ends them all when it is destroyed.
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace testbank {

class Bank;

enum class Protocol
{
    Tcp,
    Http,
    Https
};
enum class Certificate
{
    Valid,
    WrongName,
    Untrusted
};

struct ServerOptions
{
    Protocol protocol = Protocol::Https;
    Certificate certificate = Certificate::Valid;
    bool base64 = true; // HTTP bodies in both directions; a request that is not base64 gets status 400
    // Another address of this machine shows what the client sends beyond it. The certificate names only loopback.
    std::string host = "127.0.0.1";
};

enum class Fault
{
    None,
    // The request reaches the bank.
    Pieces,
    CloseBeforeReply,
    CloseMidReply,
    CloseAfterReply,
    // The request does not reach the bank.
    Stall,
    HttpError,
    Redirect, // to this same server, so that following it shows in the count of requests
    HtmlPage,
    Garbage,
    Endless,
};

struct Request
{
    std::string body; // decoded
    std::string path;
    std::map<std::string, std::string> headers; // by lower-case name
};

class Server
{
public:
    // It is called on the thread of each connection.
    using Handler = std::function<std::string(std::string_view request)>;

    explicit Server(Handler handler, ServerOptions options = {});
    explicit Server(Bank& bank, ServerOptions options = {});
    ~Server();

    int Port() const;

    // "host:port" for TCP, else the URL.
    std::string Address() const;

    // What SSL_CERT_FILE must name for HTTPS.
    std::filesystem::path CertificateFile() const;

    // Applies the fault to one request, after letting so many pass.
    void Misbehave(Fault fault, std::size_t afterRequests = 0);

    void RefuseConnections(bool refuse = true);
    void DropConnections();

    std::size_t ConnectionCount() const;
    std::size_t RequestCount() const;
    std::vector<Request> Requests() const;

    // These return false if it has not happened after ten seconds.
    bool WaitForRequests(std::size_t count) const;
    bool WaitUntilDisconnected() const;

private:
    class Listener;
    std::unique_ptr<Listener> m_listener;
};

} // namespace testbank
