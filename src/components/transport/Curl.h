// Owners for what we use of libcurl: an address, and a handle whose transfers an operation can stop.
#pragma once

#include "components/transport/Operation.h"

#include <array>
#include <functional>

#include <curl/curl.h>

namespace transport {

// An address that does not parse throws a Failure.
class Url
{
public:
    // Without a scheme it is https.
    explicit Url(const std::string& address);

    // Empty when the address has no such part.
    std::string Part(CURLUPart part) const;
    void SetPart(CURLUPart part, const char* value);
    bool IsLoopback() const;

    CURLU* Get() const { return m_url.get(); }

private:
    std::unique_ptr<CURLU, void (*)(CURLU*)> m_url;
};

[[noreturn]] void ThrowBadAddress();

// Keeps its connection from one transfer to the next.
class CurlHandle
{
public:
    explicit CurlHandle(Url url);
    CurlHandle(const CurlHandle&) = delete;
    CurlHandle& operator=(const CurlHandle&) = delete;
    ~CurlHandle();

    // An option that this libcurl refuses throws, so that none that protects the user can be lost.
    template <class Value>
    void Set(CURLoption option, Value value)
    {
        Require(curl_easy_setopt(m_easy.get(), option, value) == CURLE_OK);
    }

    // Runs one transfer. `afterEachStep` is called outside of libcurl, and may throw.
    CURLcode Perform(const Operation& operation, const std::function<void()>& afterEachStep = [] {});

    // Of the connection that the last transfer left open; CURL_SOCKET_BAD when there is none.
    curl_socket_t Socket() const;
    long ResponseStatus() const;

    // The sentence, followed by what libcurl has to say about the failure.
    std::string Explain(std::string_view sentence, CURLcode result) const;

private:
    static void Require(bool succeeded);

    Url m_url;
    std::array<char, CURL_ERROR_SIZE> m_errorText{};
    std::unique_ptr<CURLM, CURLMcode (*)(CURLM*)> m_multi{nullptr, curl_multi_cleanup};
    std::unique_ptr<CURL, void (*)(CURL*)> m_easy{nullptr, curl_easy_cleanup};
};

// The Failure for a transfer that ended before anything was sent.
Failure ConnectFailure(const CurlHandle& curl, CURLcode result);

} // namespace transport
