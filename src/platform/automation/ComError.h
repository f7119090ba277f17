// The platform's exception, and the root of every exception that carries an HRESULT.
#pragma once

#include "platform/automation/Text.h"

#include <exception>
#include <new>

namespace platform {

class ComError : public std::exception
{
public:
    explicit ComError(HRESULT hr, std::u16string reason = {}) : m_hr(hr), m_reason(std::move(reason)) {}

    HRESULT Code() const noexcept { return m_hr; }

    // What the platform can say beyond the code; often nothing.
    const std::u16string& Reason() const noexcept { return m_reason; }

    const char* what() const noexcept override { return "Unknown exception"; }

private:
    HRESULT m_hr;
    std::u16string m_reason;
};

inline void ThrowIfFailed(HRESULT hr)
{
    if (FAILED(hr))
        throw ComError(hr);
}

// Runs the body of a platform function that hosts call, so that no exception crosses the binary interface.
template <class Body>
HRESULT AsResult(Body&& body) noexcept
{
    try {
        return body();
    } catch (const ComError& error) {
        return error.Code();
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    } catch (const std::exception&) {
        return E_FAIL;
    }
}

// The system's text for a result code, ending in a line break; empty when it has none.
std::u16string SystemMessage(HRESULT hr);

} // namespace platform
