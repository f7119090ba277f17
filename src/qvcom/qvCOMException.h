// The one way of reporting failures: inside the library they are exceptions, and at the boundary HandleException turns
// them into an HRESULT and an error object. Catch platform::ComError to get every failure that has an HRESULT.
#pragma once

#include "platform/automation/ComError.h"
#include "qvcom/BString.h"

#include <memory>
#include <source_location>

namespace qvCOM {

using Location = std::source_location;

// The HRESULT of a value of FNXGlobals or of an HBCI return code.
constexpr HRESULT ControlError(LONG code)
{
    return static_cast<HRESULT>(0x80000000U | FACILITY_CONTROL << 16 | static_cast<ULONG>(code));
}

// A failure that its code describes. Making one traces where, unless the location is the empty `Location()`.
class Exception : public platform::ComError
{
public:
    explicit Exception(HRESULT hr, Location where = Location::current());

    // Empty when there is no text for the code.
    virtual BString Description() const;

    // Sets the thread's error object, with the ProgID of the class as its source.
    virtual HRESULT ReportError(REFCLSID reporter) const;

private:
    Location m_where;
};

// A failure with a text of its own.
class Error : public Exception
{
public:
    Error(HRESULT hr, BString description, Location where = Location::current());
    Error(HRESULT hr, std::string_view ansiDescription, Location where = Location::current());

    BString Description() const override;

private:
    BString m_description;
};

// The failure of a callee. It takes the callee's error object off the thread, and passes it on unchanged.
class ErrorInfo : public Exception
{
public:
    explicit ErrorInfo(HRESULT hr, Location where = Location::current());

    BString Description() const override;
    HRESULT ReportError(REFCLSID reporter) const override;

private:
    ErrorInfo(IErrorInfo* taken, HRESULT hr, Location where);

    mutable std::shared_ptr<IErrorInfo> m_errorInfo;
};

// Throws ErrorInfo for a failure; S_FALSE and other successes are returned.
inline HRESULT CheckHR(HRESULT hr, Location where = Location::current())
{
    if (FAILED(hr))
        throw ErrorInfo(hr, where);
    return hr;
}

[[noreturn]] void ThrowHR(HRESULT hr, Location where = Location::current());

// Puts the thread's error object back at the end of a scope whose calls, as every call of a method, would clear it.
class ErrorObjectKeeper
{
public:
    ErrorObjectKeeper();
    ErrorObjectKeeper(const ErrorObjectKeeper&) = delete;
    ErrorObjectKeeper& operator=(const ErrorObjectKeeper&) = delete;
    ~ErrorObjectKeeper();

private:
    IErrorInfo* m_error;
};

// Only inside a catch block: traces and reports the exception that is being handled.
HRESULT HandleException(REFCLSID reporter) noexcept;

// The pattern of every COM method. The body returns nothing, which means S_OK, or an HRESULT.
template <class Body>
HRESULT Guarded(REFCLSID reporter, Body&& body) noexcept
{
    SetErrorInfo(0, nullptr);
    try {
        if constexpr (std::is_void_v<decltype(body())>) {
            body();
            return S_OK;
        } else {
            static_assert(std::is_same_v<decltype(body()), HRESULT>);
            return body();
        }
    } catch (...) {
        return HandleException(reporter);
    }
}

} // namespace qvCOM
