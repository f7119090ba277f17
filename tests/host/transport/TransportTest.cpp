/*
 * Tests the transports that carry bank messages over TCP and HTTP, mostly against a test server
 * that echoes each message and can be told to misbehave. Client starts the operations of a
 * transport and is also its callback, so reports may arrive on other threads and go into a queue
 * that the test reads with NextEvent. The tests check the order of these events, the reason texts
 * and the number of requests that reached the server. They also check that references, threads and
 * descriptors are given back.
 */
#include "bank/Server.h"
#include "platform/system/CodePage.h"
#include "platform/system/File.h"
#include "support/Resources.h"
#include "support/Support.h"

#include <condition_variable>
#include <deque>
#include <future>

#include <netinet/in.h>
#include <sys/socket.h>

using namespace std::chrono_literals;
using namespace std::string_literals;
using namespace test;
using testbank::Fault;
using testbank::Protocol;
using testbank::Server;
using testing::HasSubstr;

namespace {

constexpr auto kPatience = 30s;
constexpr LONG kEnd = 0x7FFFFFFF;

// The payload has every byte value, and a trailer that must not be taken for the end.
std::string Message(size_t payloadSize = 300)
{
    // The filler counts on from 13, the length of the false trailer, so 300 bytes run through 255
    // and start again at 0. The header up to its length field has 22 characters, 10 of text and 12
    // digits, and the field holds the total. For 300 bytes of payload the rest has 339 characters,
    // which gives 000000000361.
    std::string payload = "'HNHBS:3:1+1'";
    while (payload.size() < payloadSize)
        payload += static_cast<char>(payload.size());
    const std::string rest = fmt::format("+300+0+1'HNVSD:999:1+@{}@{}'HNHBS:3:1+1'", payload.size(), payload);
    return fmt::format("HNHBK:1:3+{:012}{}", rest.size() + 22, rest);
}

std::string Echo(std::string_view request)
{
    return std::string(request);
}

IPtr<IStream> StreamOn(const IPtr<IFNXMessageBuffer>& buffer, LONG mode)
{
    return Query<IStream>(Call(buffer, &IFNXMessageBuffer::CreateStream, 0, kEnd, mode));
}

IPtr<IFNXMessageBuffer> BufferOf(std::string_view bytes)
{
    const auto buffer = CreateInstance<IFNXMessageBuffer>(CLSID_FNXMessageBuffer);
    if (!bytes.empty())
        CheckHR(StreamOn(buffer, 17)->Write(bytes.data(), static_cast<ULONG>(bytes.size()), nullptr));
    return buffer;
}

// Drives a transport and is its callback. The references are only counted, since the test owns it.
class Client final : public IFNXTransportCallback
{
public:
    Client(const char16_t* progID, const std::string& address, const char16_t* suffix = u"64")
        : transport(CreateInstance<IFNXTransport2>(progID))
    {
        Call(transport, &IFNXTransport::put_CommunicationsAddress, platform::FromUtf8(address));
        Call(transport, &IFNXTransport::put_CommunicationsAddressSuffix, suffix);
        // The transport takes its reference here. By now all members are initialised, so the count
        // starts from 0 and a callback would find the queue ready.
        cookie = Call(transport, &IFNXTransport::Advise, this);
    }

    explicit Client(const Server& server)
        : Client(server.Address().starts_with("http") ? u"Norvik.FNXTransportHTTP" : u"Norvik.FNXTransportTCPIP",
                 server.Address())
    {
        // The server's own certificate must be known before the first connection is made, and the
        // constructor that this one delegates to does not connect yet.
        if (server.Address().starts_with("https"))
            setenv("SSL_CERT_FILE", server.CertificateFile().c_str(), 1);
    }

    // Members are destroyed in reverse order, so the queue and its mutex would go before the
    // transport. Releasing the transport first means that a late report still finds them alive.
    ~Client() { transport = nullptr; }

    HRESULT QueryInterface(REFIID /*iid*/, void** /*object*/) override { return E_NOINTERFACE; }
    ULONG AddRef() override { return ++references; }
    ULONG Release() override { return --references; }
    HRESULT StateChange(FNXTransportStates /*state*/) override { return S_OK; }
    // Holds what is still to be sent, so 0 means that the whole message went out. The initial -1
    // shows that no progress was reported.
    HRESULT SendProgress(LONG sent, LONG total) override { return Note(unsent, total - sent); }
    HRESULT ReceiveProgress(LONG bytes) override { return Note(received, bytes); }
    HRESULT Connected() override { return Report("connected"); }
    HRESULT Disconnected() override { return Report("disconnected"); }
    HRESULT SendReceiveComplete() override { return Report("complete"); }
    HRESULT Error() override
    {
        return Report(fmt::format("error {}", LONG{Call(transport, &IFNXTransport::get_Error)}));
    }

    std::string NextEvent(std::chrono::milliseconds patience = kPatience)
    {
        std::unique_lock lock(m_mutex);
        // With a patience of 0s this only looks at what is already queued. Tests use that to show
        // that an event was reported before a call such as Cancel returned.
        if (!m_changed.wait_for(lock, patience, [&] { return !m_events.empty(); }))
            return "nothing";
        const std::string event = m_events.front();
        m_events.pop_front();
        return event;
    }

    std::string Connect()
    {
        Call(transport, &IFNXTransport::Connect);
        return NextEvent();
    }

    void Send(const std::string& message = Message())
    {
        // A new buffer for each exchange, so that Answer never returns bytes of an earlier one.
        incoming = BufferOf({});
        Call(transport, &IFNXTransport::SendReceive, BufferOf(message), incoming);
    }

    std::string Exchange(const std::string& message = Message())
    {
        Send(message);
        return NextEvent();
    }

    // HTTP connects with the first message, so a failure to connect may come with either step.
    std::string ConnectAndExchange(const std::string& message = Message())
    {
        const std::string event = Connect();
        return event == "connected" ? Exchange(message) : event;
    }

    std::string Answer() const
    {
        std::string bytes(static_cast<size_t>(Call(incoming, &IFNXMessageBuffer::get_Length)), '\0');
        CheckHR(StreamOn(incoming, 16)->Read(bytes.data(), static_cast<ULONG>(bytes.size()), nullptr));
        return bytes;
    }

    std::string Reason() const { return Utf8(Call(transport, &IFNXTransport2::get_Parameter, u"Reason")); }
    FNXTransportStates State() const { return Call(transport, &IFNXTransport::get_State); }

    IPtr<IFNXTransport2> transport;
    IPtr<IFNXMessageBuffer> incoming;
    LONG cookie = 0;
    std::atomic<ULONG> references = 0;
    std::atomic<LONG> unsent = -1;
    std::atomic<LONG> received = 0;
    std::function<void(const std::string& event)> onEvent = [](const std::string& /*event*/) {};

private:
    static HRESULT Note(std::atomic<LONG>& target, LONG value)
    {
        target = value;
        return S_OK;
    }

    HRESULT Report(const std::string& event)
    {
        // The handler runs before the event is queued and without the lock. A handler that waits
        // therefore holds back its own event, while another thread can still report and NextEvent
        // can still read.
        onEvent(event);
        const std::lock_guard lock(m_mutex);
        m_events.push_back(event);
        m_changed.notify_all();
        return S_OK;
    }

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<std::string> m_events;
};

// A port that takes connections and never says a word.
class SilentPort
{
public:
    explicit SilentPort(int backlog)
    {
        // Port 0 lets the system choose a free port, which getsockname then reads back into the
        // same structure.
        sockaddr_in address{.sin_family = AF_INET, .sin_port = 0, .sin_addr = {htonl(INADDR_LOOPBACK)}, .sin_zero = {}};
        socklen_t size = sizeof address;
        auto* const generic = reinterpret_cast<sockaddr*>(&address);
        EXPECT_EQ(bind(m_socket.Get(), generic, size), 0);
        EXPECT_EQ(listen(m_socket.Get(), backlog), 0);
        EXPECT_EQ(getsockname(m_socket.Get(), generic, &size), 0);
        m_port = ntohs(address.sin_port);
    }

    std::string Address() const { return fmt::format("127.0.0.1:{}", m_port); }
    // Until this is called, a connection is completed by the system alone and waits in the
    // backlog, so a client sees itself connected.
    platform::Descriptor Accept() const { return platform::Descriptor(accept(m_socket.Get(), nullptr, nullptr)); }

private:
    platform::Descriptor m_socket{socket(AF_INET, SOCK_STREAM, 0)};
    int m_port = 0;
};

bool CanUnload()
{
    return CanUnloadNow("lib/libtellerwork_transport.so");
}

class EachTransport : public testing::TestWithParam<Protocol>
{
protected:
    // The server comes first because the client needs its address, and it also outlives the
    // client.
    Server m_server{Echo, {GetParam()}};
    Client m_client{m_server};
};

INSTANTIATE_TEST_SUITE_P(Transport, EachTransport, testing::Values(Protocol::Tcp, Protocol::Https),
                         [](const auto& test) { return test.param == Protocol::Tcp ? "Tcp" : "Https"; });

TEST_P(EachTransport, CarriesADialogOverOneConnection)
{
    ASSERT_EQ(m_client.Connect(), "connected");
    m_server.Misbehave(Fault::Pieces);
    // The first three messages have 361, 362 and 363 bytes, which leave 1, 2 and 0 over when
    // divided by three and so cover each form of base64 padding. The last one is far too large for
    // a single read or write of a socket.
    for (const size_t size : {300U, 301U, 302U, 2000000U}) {
        ASSERT_EQ(m_client.Exchange(Message(size)), "complete") << m_client.Reason();
        // Compared as a bool, since a failed EXPECT_EQ would print two million bytes.
        EXPECT_TRUE(m_client.Answer() == Message(size)) << size;
        EXPECT_EQ(m_client.unsent, 0);
        EXPECT_GE(m_client.received, static_cast<LONG>(size));
        EXPECT_EQ(m_client.State(), fnxTransConnected);
    }
    EXPECT_EQ(m_server.ConnectionCount(), 1U);

    Call(m_client.transport, &IFNXTransport::Disconnect);
    EXPECT_EQ(m_client.NextEvent(), "disconnected");
    EXPECT_EQ(m_client.State(), fnxTransIdle);
    EXPECT_TRUE(m_server.WaitUntilDisconnected());

    // The one reference is that of Advise. It may be given back a little after Unadvise returns.
    EXPECT_EQ(m_client.references, 1U);
    Call(m_client.transport, &IFNXTransport::Unadvise, m_client.cookie);
    EXPECT_TRUE(Eventually([&] { return m_client.references == 0; }));
}

TEST_P(EachTransport, ReportsEachFaultWithoutSendingTwiceAndConnectsAgain)
{
    struct Case
    {
        Fault fault;
        const char* event;
        const char* reason;
    };
    std::vector<Case> cases = {{Fault::CloseBeforeReply, "error 1", "Verbindung"},
                               {Fault::CloseMidReply, "error 1", "Verbindung"},
                               {Fault::Garbage, "error 4", "keine HBCI-Nachricht"},
                               {Fault::Endless, "error 4", "32 MiB"}};
    // TCP sees a web page as just another answer that is no message, while HTTP can name it. A
    // redirect is reported as an error and not followed.
    if (GetParam() == Protocol::Tcp)
        cases.push_back({Fault::HtmlPage, "error 4", "keine HBCI-Nachricht"});
    else
        cases.insert(cases.end(), {{Fault::HtmlPage, "error 4", "Webseite"},
                                   {Fault::HttpError, "error 4", "HTTP-Status 5"},
                                   {Fault::Redirect, "error 4", "HTTP-Status 3"}});

    size_t requests = 0;
    for (const auto& [fault, event, reason] : cases) {
        // Each round also shows that the transport can connect again after the error of the round
        // before.
        SCOPED_TRACE(static_cast<int>(fault));
        // The fault strikes a connection that has been used, which is when libcurl would send again.
        ASSERT_EQ(m_client.ConnectAndExchange(), "complete");
        EXPECT_EQ(m_client.Reason(), "");
        m_server.Misbehave(fault);
        ASSERT_EQ(m_client.Exchange(), event) << m_client.Reason();
        EXPECT_THAT(m_client.Reason(), HasSubstr(reason));
        EXPECT_EQ(m_client.State(), fnxTransError);
        // Two requests for each round, the good one and the one that meets the fault. A message
        // sent again would make it three, and the bank could carry out an order twice.
        EXPECT_EQ(m_server.RequestCount(), requests += 2);
    }
    // The event may come from Connect or from the exchange, depending on the transport.
    m_server.RefuseConnections();
    EXPECT_EQ(m_client.ConnectAndExchange(), "error 2");
}

TEST_P(EachTransport, EndsAStalledExchangeByCancelOrByItsTimeout)
{
    m_server.Misbehave(Fault::Stall);
    ASSERT_EQ(m_client.Connect(), "connected");
    m_client.Send();
    // Waits until the message has arrived, so that Cancel strikes while the client waits for the
    // reply. A second operation at this point is refused by its return value and causes no event.
    ASSERT_TRUE(m_server.WaitForRequests(1));
    EXPECT_EQ(m_client.transport->Connect(), E_UNEXPECTED);
    Call(m_client.transport, &IFNXTransport::Cancel);
    // The event must be queued by the time Cancel returns.
    EXPECT_EQ(m_client.NextEvent(0s), "error 5");
    EXPECT_EQ(m_client.Answer(), "");
    EXPECT_TRUE(m_server.WaitUntilDisconnected());

    ASSERT_EQ(m_client.ConnectAndExchange(), "complete");
    // The fault has to be set again, since the stall above struck only one request, as the
    // exchange in between shows.
    m_server.Misbehave(Fault::Stall);
    Call(m_client.transport, &IFNXTransport2::put_Parameter, u"Timeout", u"1");
    EXPECT_EQ(m_client.Exchange(), "error 4");
    EXPECT_THAT(m_client.Reason(), HasSubstr("nicht rechtzeitig"));
}

TEST_P(EachTransport, LetsACallbackWaitForTheNextOperationAndThenReleaseIt)
{
    std::promise<void> started;
    std::promise<void> answered;
    // The handler for "connected" starts an exchange and waits for its completion, which only
    // works if the transport can report from another thread meanwhile. Then it drops the last
    // reference from within the transport's own callback.
    m_client.onEvent = [&](const std::string& event) {
        if (event == "complete")
            return answered.set_value();
        // Holds the callback until Connect has returned on the test's thread, so that the two
        // threads do not use the transport pointer at once.
        started.get_future().wait();
        m_client.Send();
        EXPECT_EQ(answered.get_future().wait_for(kPatience), std::future_status::ready);
        m_client.transport = nullptr;
        // The library must stay loaded, because this callback still has to return into its code.
        EXPECT_FALSE(CanUnload());
    };
    Call(m_client.transport, &IFNXTransport::Connect);
    started.set_value();

    // The order is reversed because the handler for "connected" was still waiting when "complete"
    // was queued.
    EXPECT_EQ(m_client.NextEvent(), "complete");
    EXPECT_EQ(m_client.NextEvent(), "connected");
    EXPECT_TRUE(Eventually(CanUnload));
    EXPECT_EQ(m_client.references, 0U);
    EXPECT_TRUE(m_server.WaitUntilDisconnected());
}

TEST(Transport, LeavesNothingBehindWhenReleasedInMidHandshake)
{
    const SilentPort port(1);
    // The thread sanitizer starts a thread of its own along with the first of ours.
    Client(u"Norvik.FNXTransportTCPIP", "").Connect();
    const auto threads = ThreadCount();
    const auto descriptors = DescriptorCount();
    {
        Client client(u"Norvik.FNXTransportWinHTTP", port.Address());
        // HTTP reports "connected" before there is a connection. Only the message opens one, which
        // is why Accept comes after Send.
        ASSERT_EQ(client.Connect(), "connected");
        client.Send();
        const platform::Descriptor peer = port.Accept();
        char firstByte = 0;
        ASSERT_EQ(recv(peer.Get(), &firstByte, 1, 0), 1);
        EXPECT_EQ(firstByte, '\x16') << "an address without a scheme begins with a TLS handshake";

        EXPECT_FALSE(CanUnload());
        client.transport = nullptr;
        // There is no Eventually here: the release itself must wait until the transport's work has
        // ended. It also reports no event for the exchange that it breaks off.
        EXPECT_TRUE(CanUnload());
        EXPECT_EQ(client.NextEvent(0s), "nothing");
    }
    EXPECT_EQ(DescriptorCount(), descriptors);
    EXPECT_TRUE(Eventually([&] { return ThreadCount() <= threads; }));
}

TEST(Transport, CancelsAConnectThatHangs)
{
    // With a backlog of 0, the first client, which is never accepted, takes the only place. The
    // next connect gets no answer and hangs, which the 50 ms without an event confirm.
    const SilentPort port(0);
    Client fillsTheBacklog(u"Norvik.FNXTransportTCPIP", port.Address());
    ASSERT_EQ(fillsTheBacklog.Connect(), "connected");

    Client client(u"Norvik.FNXTransportTCPIP", port.Address());
    Call(client.transport, &IFNXTransport::Connect);
    ASSERT_EQ(client.NextEvent(50ms), "nothing");
    Call(client.transport, &IFNXTransport::Cancel);
    EXPECT_EQ(client.NextEvent(0s), "error 5");
    const auto start = std::chrono::steady_clock::now();
    // The release waits for the transport's thread, so it is quick only if Cancel has really ended
    // the connect.
    client.transport = nullptr;
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s) << "its thread was still connecting";
}

TEST(Transport, TcpReportsAHangUpUnlessTheDialogIsOver)
{
    Server server(Echo, {Protocol::Tcp});
    Client client(server);
    // Leaves the client idle on a connection that the other side has closed after a complete
    // answer.
    const auto letTheBankHangUp = [&] {
        server.Misbehave(Fault::CloseAfterReply);
        ASSERT_EQ(client.ConnectAndExchange(), "complete");
        ASSERT_TRUE(server.WaitUntilDisconnected());
    };

    // The same hang-up has three outcomes. It is no error if the client disconnects next, but it
    // is one if another message is to be sent, or if the client does nothing and the transport
    // reports it unasked.
    letTheBankHangUp();
    Call(client.transport, &IFNXTransport::Disconnect);
    EXPECT_EQ(client.NextEvent(), "disconnected");

    letTheBankHangUp();
    EXPECT_EQ(client.Exchange(), "error 1");

    letTheBankHangUp();
    EXPECT_EQ(client.NextEvent(), "error 1");
}

TEST(Transport, HttpsGoesOnWhenTheServerHasClosedBetweenTwoMessages)
{
    Server server(Echo);
    Client client(server);
    ASSERT_EQ(client.Connect(), "connected");
    // Unlike TCP, each further exchange has to open a new connection without an error, whether the
    // server closed after its reply or dropped the connection later. The final count of 3 shows
    // that no message was sent twice.
    for (const bool abruptly : {false, true, false}) {
        server.Misbehave(abruptly ? Fault::None : Fault::CloseAfterReply);
        ASSERT_EQ(client.Exchange(), "complete") << client.Reason();
        if (abruptly)
            server.DropConnections();
        ASSERT_TRUE(server.WaitUntilDisconnected());
    }
    EXPECT_EQ(server.RequestCount(), 3U);
}

TEST(Transport, SendsNothingToAServerThatCannotProveItsName)
{
    for (const auto certificate : {testbank::Certificate::WrongName, testbank::Certificate::Untrusted}) {
        const Server server(Echo, {.certificate = certificate});
        Client client(server);
        // The certificate is checked during the handshake, before the message, so the server
        // counts no request.
        EXPECT_EQ(client.ConnectAndExchange(), "error 2");
        EXPECT_THAT(client.Reason(), HasSubstr("Zertifikat"));
        EXPECT_EQ(server.RequestCount(), 0U);
    }
}

TEST(Transport, RefusesAddressesThatWouldExposeThePin)
{
    // Plain HTTP is refused for a host that only looks local: one that begins with the loopback
    // address, one with localhost as the user name before the @, and one with a zero byte after
    // localhost. The s suffix keeps that zero byte in the string, which would otherwise end there.
    for (const std::string& address : {"http://bank.example/"s, "HTTP://192.0.2.1/"s, "http://127.0.0.1.bank.example/"s,
                                       "http://localhost@bank.example/"s, "ftp://127.0.0.1/"s, "file:///etc/passwd"s,
                                       "http://localhost\0.example"s, ""s}) {
        Client client(u"Norvik.FNXTransportHTTP", address);
        EXPECT_EQ(client.Connect(), "error 2") << address;
        EXPECT_THAT(client.Reason(), HasSubstr("Adresse"));
    }
}

// Over TCP nothing but the message's own encryption protects it, so what it shows of PIN, TAN or a new PIN in clear
// stays on this machine, whoever built or signed the message.
TEST(Transport, TcpTakesPinAndTanInClearOnlyToThisMachine)
{
    const std::optional<std::string> address = OtherAddressOfThisMachine();
    if (!address)
        GTEST_SKIP() << "This machine has no address but loopback.";
    // Builds the same frame as Message, with 22 characters up to the end of the length field, but
    // leaves the segments in between to the caller.
    const auto framed = [](const std::string& segments) {
        const std::string rest = fmt::format("+300+0+1'{}HNHBS:9:1+1'", segments);
        return fmt::format("HNHBK:1:3+{:012}{}", rest.size() + 22, rest);
    };
    // The scan has to follow the syntax and not just search for names. The signature within the 19
    // encrypted bytes does not count, nor do the five plus signs that are the binary signature
    // itself, nor the HNSHA after the escaped quote, which is text of HKIDN. HKPAE without a new
    // PIN shows nothing. A lower-case segment name counts all the same, and so does a signature in
    // clear behind an encrypted part.
    const struct
    {
        std::string segments;
        bool isSecret;
    } cases[] = {
        {"HNVSK:998:3+PIN:1+998+1+1::0'HNVSD:999:1+@5@HNSHA'", true},
        {"HNVSK:998:2+998+1+1::0'HNVSD:999:1+@5@HNSHA'", true},
        {"HNSHK:2:4+PIN:1+999+1'HKIDN:3:2+280:1'HNSHA:4:2+1++12345'", true},
        {"hnsha:4:2+1++:123456'", true},
        {"HKPAE:3:1+neu'", true},
        {"HNVSK:998:3+RDH:10+4+1+1::0'HNVSD:999:1+@5@HNSHA'HNSHA:4:2+1++12345'", true},
        {"HNVSK:998:3+RDH:10+4+1+1::0'HNVSD:999:1+@19@HNSHA:4:2+1++12345''", false},
        {"HNSHK:2:3+1+1+1'HKIDN:3:2+280:1'HNSHA:4:2+1+@5@+++++'", false},
        {"HKIDN:2:2+280:1?'HNSHA:3:2+1++12345'HKISA:3:3+2'", false},
        {"HKIDN:2:2+280:1+9999999999+0+0'HKPAE:3:1'", false},
    };
    const Server remote(Echo, {.protocol = Protocol::Tcp, .host = *address});
    for (const auto& [segments, isSecret] : cases) {
        // A refused message must not reach the server at all, so the count stays the same for it
        // and grows by one for the others.
        const size_t requests = remote.RequestCount();
        Client client(remote);
        ASSERT_EQ(client.Connect(), "connected");
        EXPECT_EQ(client.Exchange(framed(segments)), isSecret ? "error 3" : "complete") << segments;
        EXPECT_EQ(remote.RequestCount(), requests + (isSecret ? 0 : 1)) << segments;
        // The reason for a refusal points to https. For the other cases the empty text matches any
        // reason.
        EXPECT_THAT(client.Reason(), HasSubstr(isSecret ? "https://" : ""));
    }

    // The first of the refused messages passes when the server is on the loopback address.
    const Server local(Echo, {.protocol = Protocol::Tcp});
    Client client(local);
    ASSERT_EQ(client.Connect(), "connected");
    EXPECT_EQ(client.Exchange(framed(cases[0].segments)), "complete");
}

TEST(Transport, TcpUsesPort3000ByDefault)
{
    Client client(u"Norvik.FNXTransportTCPIP", "224.0.0.1"); // Multicast, to which TCP fails without a packet.
    EXPECT_EQ(client.Connect(), "error 2");
    // The address names no port, so the number can only come from the transport.
    EXPECT_THAT(client.Reason(), HasSubstr("3000"));
}

TEST(Transport, PostsADocumentWithItsHeadersAndPastAnyProxy)
{
    // This server stands in for a proxy and must see no connection. The variables that exempt
    // hosts are removed, because one of them could keep the proxy out of use and the test would
    // then prove nothing.
    const Server proxy(Echo, {Protocol::Http});
    for (const char* variable : {"http_proxy", "all_proxy"})
        setenv(variable, proxy.Address().c_str(), 1);
    for (const char* variable : {"no_proxy", "NO_PROXY"})
        unsetenv(variable);

    const Server server(Echo, {.protocol = Protocol::Http, .base64 = false});
    // The empty suffix goes with the server's base64 = false: the document travels as it is, not
    // encoded as in the other HTTP tests.
    Client client(u"Norvik.FNXTransportHTTP", server.Address(), u"");
    Call(client.transport, &IFNXTransport2::put_Parameter, u"Header",
         u"Pragma: no-cache\r\nContent-Type: application/vnd.fints; charset=UTF-8\r\n");
    const std::string document = "<?xml version=\"1.0\"?><ReqMsg/>";
    ASSERT_EQ(client.ConnectAndExchange(document), "complete") << client.Reason();

    EXPECT_EQ(client.Answer(), document);
    EXPECT_EQ(server.Requests().at(0).headers.at("content-type"), "application/vnd.fints; charset=UTF-8");
    EXPECT_EQ(server.Requests().at(0).headers.at("pragma"), "no-cache");
    EXPECT_EQ(proxy.ConnectionCount(), 0U);
}

} // namespace
