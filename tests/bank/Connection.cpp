/*
 * Reads requests from a connected socket, plain or through OpenSSL, and writes back replies with a
 * chosen fault built in. ServeTcp runs the loop: ReadMessage gathers bytes until a whole message
 * stands in the buffer, the responder turns it into a Reply, and WriteBody sends the body as the
 * fault demands. Bytes beyond one message stay in the buffer for the next round. TlsIdentity makes
 * the certificate, the TLS context and the trust file, which exists only as long as the identity.
 */
#include "bank/Connection.h"

#include "bank/Crypto.h"
#include "bank/Wire.h"

#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <sys/socket.h>

#include <thread>

namespace testbank {
namespace {

template <class Object>
using Owned = std::unique_ptr<Object, void (*)(Object*)>;

// Both allocations can yield null, which SelfSigned checks before it uses them.
struct Credentials
{
    Owned<EVP_PKEY> key{EVP_EC_gen("P-256"), EVP_PKEY_free};
    Owned<X509> certificate{X509_new(), X509_free};
};

void Check(bool succeeded)
{
    if (!succeeded)
        throw std::runtime_error("The test bank cannot make its certificate");
}

Credentials SelfSigned(const char* alternativeNames)
{
    constexpr long kOneDay = 24 * 60 * 60;
    Credentials made;
    Check(made.key && made.certificate);
    X509* certificate = made.certificate.get();
    // This points into the certificate, so entries added to it change the certificate itself, and
    // it must not be freed.
    X509_NAME* subject = X509_get_subject_name(certificate);
    const Owned<X509_EXTENSION> names(X509V3_EXT_conf_nid(nullptr, nullptr, NID_subject_alt_name, alternativeNames),
                                      X509_EXTENSION_free);
    const auto* commonName = reinterpret_cast<const unsigned char*>("Tellerwork test bank");
    // The order matters: the subject is filled before it is copied as the issuer, and signing
    // comes last because the signature covers all the other fields.
    Check(names && X509_set_version(certificate, X509_VERSION_3) &&
          ASN1_INTEGER_set(X509_get_serialNumber(certificate), 1) &&
          X509_gmtime_adj(X509_getm_notBefore(certificate), -kOneDay) &&
          X509_gmtime_adj(X509_getm_notAfter(certificate), kOneDay) &&
          X509_NAME_add_entry_by_NID(subject, NID_commonName, MBSTRING_ASC, commonName, -1, -1, 0) &&
          X509_set_issuer_name(certificate, subject) && X509_set_pubkey(certificate, made.key.get()) &&
          X509_add_ext(certificate, names.get(), -1) && X509_sign(certificate, made.key.get(), EVP_sha256()));
    return made;
}

std::filesystem::path WriteTemporaryFile(X509* certificate)
{
    const auto name = std::filesystem::temp_directory_path() / ("test-bank-" + ToHex(RandomBytes(8)) + ".pem");
    // Mode "wx" fails if the file already exists, so no other file is overwritten.
    const Owned<BIO> output(BIO_new_file(name.c_str(), "wx"), BIO_free_all);
    Check(output && PEM_write_bio_X509(output.get(), certificate));
    return name;
}

// Returns only when a write fails, which is when the client gives up. The announced lengths are
// never reached.
void WriteForEver(const Writer& write, bool base64)
{
    // Both lengths are multiples of three, so that the pieces join into one base64 text.
    // Binary data, because text would take a sanitized build a long time to scan.
    const std::string start = "HNHBK:1:3+999999999999+300+DIALOG+1'HNVSD:999:1+@999999999@a";
    const std::string more(3 * 16384, 'a');
    const std::string piece = base64 ? ToBase64(more) : more;
    for (bool open = write(base64 ? ToBase64(start) : start); open;)
        open = write(piece);
}

bool WriteInPieces(std::string_view bytes, const Writer& write)
{
    // Small and odd, so that the cuts fall inside segment heads, binary lengths and base64 groups.
    constexpr std::size_t kPieceSize = 13;
    for (std::size_t at = 0; at < bytes.size(); at += kPieceSize) {
        if (!write(bytes.substr(at, kPieceSize)))
            return false;
        // Gives a reader on another thread the chance to see the pieces one by one; it is only a
        // hint to the scheduler.
        std::this_thread::yield();
    }
    return true;
}

// The size in the header is not trusted, so that a wrong one reaches the bank and is noted there.
std::optional<std::string> ReadMessage(Connection& connection, std::string& received)
{
    // Offset of the first segment that is not yet known to be complete, so finished segments are
    // not parsed again after each read.
    std::size_t start = 0;
    for (bool complete = false; !complete;) {
        try {
            if (const auto end = SegmentEnd(received, start)) {
                complete = received.compare(start, 6, "HNHBS:") == 0;
                start = *end;
                continue;
            }
        } catch (const SyntaxError&) {
            // Text that cannot be parsed has no recognisable end, so all that has arrived counts
            // as the message.
            start = received.size();
            break;
        }
        const std::string more = connection.Read();
        // The connection ended first; a half-received message is dropped.
        if (more.empty())
            return std::nullopt;
        received += more;
    }
    std::string message = received.substr(0, start);
    received.erase(0, start);
    return message;
}

} // namespace

TlsIdentity::TlsIdentity(Certificate kind) : m_context(SSL_CTX_new(TLS_server_method()), SSL_CTX_free)
{
    const char* names = kind == Certificate::WrongName ? "DNS:other.invalid" : "IP:127.0.0.1,DNS:localhost";
    const Credentials shown = SelfSigned(names);
    Check(m_context && SSL_CTX_use_certificate(Context(), shown.certificate.get()) &&
          SSL_CTX_use_PrivateKey(Context(), shown.key.get()));
    // Without cached sessions or tickets, each connection goes through a full handshake.
    SSL_CTX_set_session_cache_mode(Context(), SSL_SESS_CACHE_OFF);
    SSL_CTX_set_num_tickets(Context(), 0);
    // For Untrusted, the file holds a second certificate with the same names but another key, so
    // it does not vouch for the one the server shows.
    m_trustFile = kind == Certificate::Untrusted ? WriteTemporaryFile(SelfSigned(names).certificate.get())
                                                 : WriteTemporaryFile(shown.certificate.get());
}

TlsIdentity::~TlsIdentity()
{
    // The overload with an error code does not throw when the file is already gone, as a
    // destructor must not.
    std::error_code ignored;
    std::filesystem::remove(m_trustFile, ignored);
}

Connection::Connection(int socket, const TlsIdentity* identity)
    : m_socket(socket), m_tls(identity ? SSL_new(identity->Context()) : nullptr, SSL_free)
{
    if (m_tls) {
        SSL_set_fd(m_tls.get(), socket);
        // No handshake happens here; the first SSL_read or SSL_write performs it.
        SSL_set_accept_state(m_tls.get());
    }
}

Connection::~Connection()
{
    if (m_tls)
        SSL_shutdown(m_tls.get());
}

std::string Connection::Read()
{
    constexpr int kReadSize = 16384;
    std::string bytes(kReadSize, '\0');
    const auto count =
        m_tls ? SSL_read(m_tls.get(), bytes.data(), kReadSize) : recv(m_socket, bytes.data(), kReadSize, 0);
    // An error (-1) and an orderly end (0) both become an empty string.
    bytes.resize(count > 0 ? static_cast<std::size_t>(count) : 0);
    return bytes;
}

bool Connection::Write(std::string_view bytes)
{
    while (!bytes.empty()) {
        // One call may take only part of the bytes, hence the loop. MSG_NOSIGNAL makes a plain
        // send to a closed peer fail instead of raising SIGPIPE.
        const auto count = m_tls ? SSL_write(m_tls.get(), bytes.data(), static_cast<int>(bytes.size()))
                                 : send(m_socket, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (count <= 0)
            return false;
        bytes.remove_prefix(static_cast<std::size_t>(count));
    }
    return true;
}

void Connection::WaitForEnd()
{
    while (!Read().empty()) {
    }
}

bool WriteBody(const Reply& reply, const Writer& write, bool base64)
{
    switch (reply.fault) {
    case Fault::Pieces:
        return WriteInPieces(reply.body, write);
    case Fault::CloseMidReply:
        write(std::string_view(reply.body).substr(0, reply.body.size() / 2));
        return false;
    case Fault::Endless:
        WriteForEver(write, base64);
        return false;
    default:
        return write(reply.body);
    }
}

void ServeTcp(Connection& connection, const Responder& respond)
{
    const Writer write = [&](std::string_view bytes) { return connection.Write(bytes); };
    std::string received;
    while (auto message = ReadMessage(connection, received)) {
        const Reply reply = respond({std::move(*message), {}, {}});
        // Stays silent with the connection open until the client closes it.
        if (reply.fault == Fault::Stall)
            return connection.WaitForEnd();
        if (reply.fault == Fault::CloseBeforeReply || !WriteBody(reply, write, false))
            return;
        // WriteBody sent the body whole for these other faults, but the connection still ends
        // after this one reply.
        if (reply.fault != Fault::None && reply.fault != Fault::Pieces)
            return;
    }
}

} // namespace testbank
