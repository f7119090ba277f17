/*
 * Parses the bank's address and runs libcurl transfers that an operation can interrupt. A
 * CurlHandle takes over a Url, sets the basic options, and drives one easy handle through its own
 * multi handle, polling libcurl's sockets together with the operation's stop descriptor. Status,
 * socket and error text are read from the handle after Perform. Refused calls and bad addresses
 * end in a Failure.
 */
#include "components/transport/Curl.h"

#include <arpa/inet.h>

namespace transport {
namespace {

// The host may start programs, which must not inherit the way to the bank.
curl_socket_t OpenSocket(void* /*context*/, curlsocktype /*purpose*/, curl_sockaddr* address)
{
    return socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
}

} // namespace

void ThrowBadAddress()
{
    throw Failure{fnxTransErrConnectionFailed, "Die Adresse der Bank fehlt oder ist ungültig."};
}

Url::Url(const std::string& address) : m_url(curl_url(), curl_url_cleanup)
{
    // c_str() would end at an embedded null character, and only the part before it would be
    // parsed.
    if (address.find('\0') != std::string::npos ||
        curl_url_set(Get(), CURLUPART_URL, address.c_str(), CURLU_DEFAULT_SCHEME) != CURLUE_OK)
        ThrowBadAddress();
}

std::string Url::Part(CURLUPart part) const
{
    char* text = nullptr;
    curl_url_get(Get(), part, &text, 0);
    const std::unique_ptr<char, void (*)(void*)> owner(text, curl_free);
    return text ? text : "";
}

void Url::SetPart(CURLUPart part, const char* value)
{
    if (curl_url_set(Get(), part, value, 0) != CURLUE_OK)
        ThrowBadAddress();
}

// libcurl writes numeric addresses in their shortest form, and never asks a name server for "localhost".
bool Url::IsLoopback() const
{
    const std::string host = Part(CURLUPART_HOST);
    in_addr address{};
    // 0x7F000001 shifted right by 24 bits gives 127, so the whole loopback network counts and not
    // just its best-known address.
    if (inet_pton(AF_INET, host.c_str(), &address) == 1)
        return ntohl(address.s_addr) >> IN_CLASSA_NSHIFT == IN_LOOPBACKNET;
    return host == "[::1]" || platform::EqualsNoCase(host, "localhost");
}

CurlHandle::CurlHandle(Url url) : m_url(std::move(url))
{
    static const CURLcode initialised = curl_global_init(CURL_GLOBAL_DEFAULT);
    Require(initialised == CURLE_OK);
    m_multi.reset(curl_multi_init());
    m_easy.reset(curl_easy_init());
    Require(m_multi && m_easy && curl_multi_setopt(m_multi.get(), CURLMOPT_MAXCONNECTS, 1L) == CURLM_OK);

    // libcurl goes on using this object, so m_url has to outlive m_easy; the order of the members
    // sees to that.
    Set(CURLOPT_CURLU, m_url.Get());
    Set(CURLOPT_PROTOCOLS_STR, "http,https");
    Set(CURLOPT_ERRORBUFFER, m_errorText.data());
    Set(CURLOPT_OPENSOCKETFUNCTION, OpenSocket);
    Set(CURLOPT_NOSIGNAL, 1L);
    // Otherwise giving up would wait for a name lookup that is still running.
    Set(CURLOPT_QUICK_EXIT, 1L);
}

CurlHandle::~CurlHandle()
{
    // libcurl wants the easy handle detached before either handle is freed.
    curl_multi_remove_handle(m_multi.get(), m_easy.get());
}

// The handle stays attached afterwards, since libcurl tells its socket only then.
CURLcode CurlHandle::Perform(const Operation& operation, const std::function<void()>& afterEachStep)
{
    // A finished handle starts again only after being removed and added. This also drops a
    // transfer that an exception from afterEachStep left half done.
    curl_multi_remove_handle(m_multi.get(), m_easy.get());
    Require(curl_multi_add_handle(m_multi.get(), m_easy.get()) == CURLM_OK);
    for (;;) {
        const int timeLeft = operation.MillisecondsLeft();
        int count = 0;
        Require(curl_multi_perform(m_multi.get(), &count) == CURLM_OK);
        // Comes before the check for the end, so that the last bytes are seen too.
        afterEachStep();
        if (const CURLMsg* done = curl_multi_info_read(m_multi.get(), &count))
            return done->data.result;
        // A readable stop descriptor ends the poll early, and the loop goes back to
        // MillisecondsLeft.
        curl_waitfd stop{operation.StopDescriptor(), CURL_WAIT_POLLIN, 0};
        Require(curl_multi_poll(m_multi.get(), &stop, 1, timeLeft, nullptr) == CURLM_OK);
    }
}

curl_socket_t CurlHandle::Socket() const
{
    curl_socket_t active = CURL_SOCKET_BAD;
    curl_easy_getinfo(m_easy.get(), CURLINFO_ACTIVESOCKET, &active);
    return active;
}

long CurlHandle::ResponseStatus() const
{
    long status = 0;
    curl_easy_getinfo(m_easy.get(), CURLINFO_RESPONSE_CODE, &status);
    return status;
}

std::string CurlHandle::Explain(std::string_view sentence, CURLcode result) const
{
    // The error buffer may be empty, and then the general text for the code is used.
    return fmt::format("{} ({})", sentence, m_errorText.front() ? m_errorText.data() : curl_easy_strerror(result));
}

void CurlHandle::Require(bool succeeded)
{
    if (!succeeded)
        throw Failure{fnxTransErrConnectionFailed, "libcurl hat einen Aufruf abgelehnt."};
}

Failure ConnectFailure(const CurlHandle& curl, CURLcode result)
{
    const char* const sentence = result == CURLE_PEER_FAILED_VERIFICATION
                                     ? "Das Zertifikat des Servers ist nicht vertrauenswürdig."
                                     : "Der Server der Bank ist nicht erreichbar.";
    return {fnxTransErrConnectionFailed, curl.Explain(sentence, result)};
}

} // namespace transport
