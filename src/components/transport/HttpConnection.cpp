// Each message is one POST. The server may close the connection between two messages, so it is made by the first
// message that needs it and not by Open.

#include "components/transport/Connection.h"
#include "components/transport/Curl.h"
#include "platform/system/Base64.h"

#include <poll.h>

namespace transport {
namespace {

constexpr std::string_view kBase64Suffix = "64";
constexpr std::string_view kUtf8ByteOrderMark = "\xEF\xBB\xBF";
constexpr long kStatusOk = 200;

using HeaderList = std::unique_ptr<curl_slist, void (*)(curl_slist*)>;

bool StartsWithNoCase(std::string_view text, std::string_view start)
{
    return platform::EqualsNoCase(text.substr(0, start.size()), start);
}

HeaderList MakeHeaders(std::string_view lines)
{
    // This keeps libcurl from asking, and waiting, before it sends a large body.
    HeaderList headers(curl_slist_append(nullptr, "Expect:"), curl_slist_free_all);
    const auto add = [&](std::string_view line) {
        if (!headers || !curl_slist_append(headers.get(), std::string(line).c_str()))
            throw std::bad_alloc();
    };
    bool hasContentType = false;
    while (!lines.empty()) {
        if (const std::string_view line = platform::Trimmed(platform::TakeUntil(lines, '\n')); !line.empty()) {
            add(line);
            hasContentType = hasContentType || StartsWithNoCase(line, "Content-Type:");
        }
    }
    if (!hasContentType)
        add("Content-Type: application/octet-stream");
    return headers;
}

std::string_view WithoutPreamble(std::string_view body)
{
    if (body.starts_with(kUtf8ByteOrderMark))
        body.remove_prefix(kUtf8ByteOrderMark.size());
    return body.substr(std::min(body.find_first_not_of(" \t\r\n"), body.size()));
}

// Only a FinTS 4.0 request is answered with markup. Any other is the page of a web server or a proxy.
void Deliver(std::string_view body, bool isDocumentExpected, Answer& answer)
{
    body = WithoutPreamble(body);
    if (body.starts_with('<')) {
        if (!isDocumentExpected || StartsWithNoCase(body, "<!DOCTYPE html") || StartsWithNoCase(body, "<html"))
            throw Failure{fnxTransErrReceiveFailed, "Der Server hat mit einer Webseite geantwortet."};
        answer.PutDocument(body);
    } else if (!answer.AppendSegments(body)) {
        throw Failure{fnxTransErrReceiveFailed, "Die Antwort der Bank ist unvollständig."};
    }
}

// What libcurl's callbacks share with the exchange.
struct Transfer
{
    std::string body;
    size_t sent = 0;
    std::string received;
    int attempts = 0;

    // When a kept connection dies without an answer, libcurl tries again on a new one. But the bank may have got it.
    static int BeforeRequest(void* context, char* /*serverIp*/, char* /*ownIp*/, int /*serverPort*/, int /*ownPort*/)
    {
        return ++static_cast<Transfer*>(context)->attempts == 1 ? CURL_PREREQFUNC_OK : CURL_PREREQFUNC_ABORT;
    }

    static size_t Read(char* target, size_t /*one*/, size_t room, void* context)
    {
        Transfer& transfer = *static_cast<Transfer*>(context);
        const size_t count = transfer.body.copy(target, room, transfer.sent);
        transfer.sent += count;
        return count;
    }

    static size_t Write(char* bytes, size_t /*one*/, size_t count, void* context)
    try {
        static_cast<Transfer*>(context)->received.append(bytes, count);
        return count;
    } catch (const std::bad_alloc&) {
        return CURL_WRITEFUNC_ERROR;
    }
};

class HttpConnection final : public Connection
{
public:
    explicit HttpConnection(Endpoint endpoint) : m_endpoint(std::move(endpoint)) {}

    void Open(const Operation& /*operation*/) override
    {
        Url url(m_endpoint.address);
        const bool isLoopback = url.IsLoopback();
        if (const std::string scheme = url.Part(CURLUPART_SCHEME);
            scheme != "https" && !(scheme == "http" && isLoopback))
            throw Failure{fnxTransErrConnectionFailed,
                          "Die Adresse der Bank muss mit https:// beginnen, damit niemand die PIN mitlesen kann."};
        m_curl.emplace(std::move(url));
        if (isLoopback)
            m_curl->Set(CURLOPT_PROXY, "");
        SetUpTls();
        SetUpPost();
    }

    void Exchange(const Request& request, Answer& answer, const Operation& operation, const Progress& progress) override
    {
        const bool isBase64 = m_endpoint.suffix == kBase64Suffix;
        std::string body = Post(isBase64 ? platform::ToBase64(request.message) : request.message, request.headerLines,
                                operation, progress);
        // A server that could not decode the request says so in plain text, which is never valid base64.
        if (std::optional<std::string> decoded = isBase64 ? platform::TryFromBase64(body) : std::nullopt)
            body = std::move(*decoded);
        Deliver(body, request.message.starts_with('<'), answer);
    }

    bool WaitUntilLost(const Operation& /*operation*/) const override { return false; }

private:
    void SetUpTls()
    {
        m_curl->Set(CURLOPT_SSL_VERIFYPEER, 1L);
        m_curl->Set(CURLOPT_SSL_VERIFYHOST, 2L);
        m_curl->Set(CURLOPT_SSLVERSION, long{CURL_SSLVERSION_TLSv1_2});
        if (const char* file = secure_getenv("SSL_CERT_FILE"); file && *file) {
            m_curl->Set(CURLOPT_CAINFO, file);
            m_curl->Set(CURLOPT_CAPATH, static_cast<const char*>(nullptr));
        }
    }

    void SetUpPost()
    {
        m_curl->Set(CURLOPT_POST, 1L);
        m_curl->Set(CURLOPT_FOLLOWLOCATION, 0L);
        m_curl->Set(CURLOPT_HTTP_VERSION, long{CURL_HTTP_VERSION_1_1});
        m_curl->Set(CURLOPT_USERAGENT, "Tellerwork");
        m_curl->Set(CURLOPT_PREREQFUNCTION, Transfer::BeforeRequest);
        m_curl->Set(CURLOPT_READFUNCTION, Transfer::Read);
        m_curl->Set(CURLOPT_WRITEFUNCTION, Transfer::Write);
        for (const CURLoption context : {CURLOPT_PREREQDATA, CURLOPT_READDATA, CURLOPT_WRITEDATA})
            m_curl->Set(context, &m_transfer);
    }

    std::string Post(std::string body, std::string_view headerLines, const Operation& operation,
                     const Progress& progress)
    {
        m_transfer = {};
        m_transfer.body = std::move(body);
        m_headers = MakeHeaders(headerLines);
        m_curl->Set(CURLOPT_HTTPHEADER, m_headers.get());
        m_curl->Set(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(m_transfer.body.size()));
        m_curl->Set(CURLOPT_FRESH_CONNECT, long{HasServerClosed()});

        size_t sent = 0;
        size_t received = 0;
        CheckOutcome(m_curl->Perform(operation, [&] {
            CheckAnswerSize(m_transfer.received.size());
            if (std::exchange(sent, m_transfer.sent) != m_transfer.sent)
                progress.onSent(sent, m_transfer.body.size());
            if (std::exchange(received, m_transfer.received.size()) != m_transfer.received.size())
                progress.onReceived(received);
        }));
        return std::exchange(m_transfer, {}).received;
    }

    // Servers close while the user looks for a TAN. libcurl takes the TLS farewell for a sign of life and would rely on
    // sending again, which we forbid.
    bool HasServerClosed() const
    {
        pollfd idle{m_curl->Socket(), POLLIN, 0};
        return poll(&idle, 1, 0) > 0;
    }

    void CheckOutcome(CURLcode result) const
    {
        if (result != CURLE_OK && m_transfer.attempts == 0)
            throw ConnectFailure(*m_curl, result);
        if (const long status = m_curl->ResponseStatus(); status != 0 && status != kStatusOk)
            throw Failure{fnxTransErrReceiveFailed,
                          fmt::format("Der Server hat mit dem HTTP-Status {} geantwortet.", status)};
        switch (result) {
        case CURLE_OK:
            return;
        case CURLE_UNSUPPORTED_PROTOCOL:
        case CURLE_WEIRD_SERVER_REPLY:
        case CURLE_WRITE_ERROR:
            throw Failure{fnxTransErrReceiveFailed, m_curl->Explain("Die Antwort des Servers ist unlesbar.", result)};
        case CURLE_ABORTED_BY_CALLBACK:
        case CURLE_SEND_FAIL_REWIND:
            throw Failure{fnxTransErrConnectionLost, kClosedByBank};
        default:
            throw Failure{fnxTransErrConnectionLost, m_curl->Explain("Die Verbindung ist abgerissen.", result)};
        }
    }

    Endpoint m_endpoint;
    Transfer m_transfer;
    HeaderList m_headers{nullptr, curl_slist_free_all};
    std::optional<CurlHandle> m_curl; // Last, because it points at the two above.
};

} // namespace

std::unique_ptr<Connection> NewHttpConnection(Endpoint endpoint)
{
    return std::make_unique<HttpConnection>(std::move(endpoint));
}

} // namespace transport
