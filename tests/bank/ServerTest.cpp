/*
 * Checks the server itself with an echoing handler, over raw TCP and over HTTPS. Each test plans
 * faults by request and then compares what the client receives with the message it sent. The
 * counts of requests and connections show whether the server saw a request and whether a
 * connection was kept.
 */
#include "bank/Server.h"
#include "bank/Crypto.h"

#include <gtest/gtest.h>
#include <httplib.h>

namespace testbank {
namespace {

// The eight bytes after "@8@" look like the start of a closing segment, so a reader that searches
// for one without skipping binary data would cut the message short.
constexpr std::string_view kMessage = "HNHBK:1:3+0'HKXYZ:2:1+@8@'HNHBS:''HNHBS:3:1+1'";

std::string Echo(std::string_view request)
{
    return std::string(request);
}

httplib::Client ClientOf(const Server& server)
{
    httplib::Client client("https://127.0.0.1:" + std::to_string(server.Port()));
    // The test certificate is known only through this file; without it the verification fails.
    client.set_ca_cert_path(server.CertificateFile());
    client.set_keep_alive(true);
    client.set_tcp_nodelay(true);
    return client;
}

httplib::Result Post(httplib::Client& client)
{
    return client.Post("/hbci", ToBase64(kMessage), "application/octet-stream");
}

// Sends the message and reads until the server closes or the limit is reached; none if it refuses.
std::optional<std::string> OverTcp(const Server& server, std::size_t limit)
{
    const int client = socket(AF_INET, SOCK_STREAM, 0);
    const sockaddr_in address{AF_INET, htons(static_cast<std::uint16_t>(server.Port())), {htonl(INADDR_LOOPBACK)}, {}};
    std::optional<std::string> received;
    if (connect(client, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
        send(client, kMessage.data(), kMessage.size(), MSG_NOSIGNAL);
        received.emplace(limit, '\0');
        // MSG_WAITALL blocks until the limit is filled or the server closes, and the buffer is
        // then cut to what came. A limit above the answer's length therefore waits for the close.
        received->resize(static_cast<std::size_t>(recv(client, received->data(), limit, MSG_WAITALL)));
    }
    close(client);
    return received;
}

TEST(TestServer, AnswersAndMisbehavesOverTcp)
{
    Server server(Echo, {Protocol::Tcp});
    server.RefuseConnections();
    EXPECT_EQ(OverTcp(server, 1), std::nullopt);
    server.RefuseConnections(false);
    // The faults go by request, and the refused attempt above sent none. The first message is thus
    // answered normally, the second in pieces, the third with 23 of its 46 bytes and the fourth
    // without end.
    server.Misbehave(Fault::Pieces, 1);
    server.Misbehave(Fault::CloseMidReply, 2);
    server.Misbehave(Fault::Endless, 3);
    EXPECT_EQ(OverTcp(server, kMessage.size()), kMessage);
    EXPECT_EQ(OverTcp(server, kMessage.size()), kMessage);
    EXPECT_EQ(OverTcp(server, kMessage.size()), kMessage.substr(0, kMessage.size() / 2));
    EXPECT_EQ(OverTcp(server, 1'000'000)->size(), 1'000'000u);
    // The server's threads notice the closed sockets a little later than the client, hence the
    // wait.
    EXPECT_TRUE(server.WaitUntilDisconnected());
    EXPECT_EQ(server.ConnectionCount(), 4u);
}

TEST(TestServer, KeepsAnHttpsConnectionThroughAnswersAndErrorPages)
{
    Server server(Echo);
    auto client = ClientOf(server);
    const struct
    {
        Fault fault;
        int status;
        bool echoes;
    } cases[] = {{Fault::None, 200, true},      {Fault::Pieces, 200, true},    {Fault::HttpError, 503, false},
                 {Fault::Redirect, 307, false}, {Fault::HtmlPage, 200, false}, {Fault::Garbage, 200, false}};
    for (const auto& [fault, status, echoes] : cases) {
        server.Misbehave(fault);
        const auto result = Post(client);
        ASSERT_TRUE(result) << result.error();
        EXPECT_EQ(result->status, status);
        EXPECT_EQ(FromBase64(result->body) == kMessage, echoes);
    }
    // The message goes out without base64 here, which the server refuses while keeping the
    // connection, as the count of one below confirms.
    EXPECT_EQ(client.Post("/hbci", std::string(kMessage), "text/plain")->status, 400);
    EXPECT_EQ(server.ConnectionCount(), 1u);
    EXPECT_EQ(server.Requests().at(0).headers.at("content-type"), "application/octet-stream");
}

TEST(TestServer, BreaksOffHttpsAnswers)
{
    Server server(Echo);
    auto client = ClientOf(server);
    for (const Fault fault : {Fault::CloseBeforeReply, Fault::CloseMidReply}) {
        server.Misbehave(fault);
        EXPECT_EQ(Post(client).error(), httplib::Error::Read);
    }
    server.Misbehave(Fault::Stall);
    // Drops the connection only once the stalled request, the third of this server, has arrived.
    // Dropping earlier would not test an answer that stays out.
    const std::jthread dropper([&] {
        EXPECT_TRUE(server.WaitForRequests(3));
        server.DropConnections();
    });
    EXPECT_EQ(Post(client).error(), httplib::Error::Read);
}

TEST(TestServer, ShowsCertificatesThatFailVerification)
{
    for (const Certificate certificate : {Certificate::WrongName, Certificate::Untrusted}) {
        const Server server(Echo, {.certificate = certificate});
        auto client = ClientOf(server);
        EXPECT_EQ(Post(client).error(), httplib::Error::SSLServerVerification);
        // The handshake fails at the client, so no request is sent.
        EXPECT_EQ(server.RequestCount(), 0u);
    }
}

} // namespace
} // namespace testbank
