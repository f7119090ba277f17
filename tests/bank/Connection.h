// The inside of the server: one accepted connection, plain or TLS, and the protocols spoken over it.
#pragma once

#include "bank/Server.h"

#include <openssl/types.h>

#include <optional>

namespace testbank {

// A self-signed certificate for the server, and a file with the certificate that clients are to trust.
class TlsIdentity
{
public:
    explicit TlsIdentity(Certificate kind);
    ~TlsIdentity();

    SSL_CTX* Context() const { return m_context.get(); }
    const std::filesystem::path& TrustFile() const { return m_trustFile; }

private:
    std::unique_ptr<SSL_CTX, void (*)(SSL_CTX*)> m_context;
    std::filesystem::path m_trustFile;
};

// It uses the socket and leaves closing it to the caller. After a failed handshake every read and write fails.
class Connection
{
public:
    Connection(int socket, const TlsIdentity* identity);
    ~Connection();

    int Socket() const { return m_socket; }

    // Waits for some bytes; empty at the end of the connection.
    std::string Read();
    bool Write(std::string_view bytes);
    void WaitForEnd();

private:
    int m_socket;
    std::unique_ptr<SSL, void (*)(SSL*)> m_tls;
};

// How to reply to one request.
struct Reply
{
    Fault fault = Fault::None;
    std::string body{};
};

using Responder = std::function<Reply(Request)>;
using Writer = std::function<bool(std::string_view)>;

// Writes the body as the fault demands; false if the connection is to be closed then.
bool WriteBody(const Reply& reply, const Writer& write, bool base64);

void ServeTcp(Connection& connection, const Responder& respond);
void ServeHttp(Connection& connection, const Responder& respond, bool base64);

} // namespace testbank
