/*
 * Turns failures into trace lines, HRESULTs and COM error objects. A callee's failure enters
 * through ErrorInfo, which takes the thread's error object with it; at the boundary
 * HandleException has Report rethrow the current exception and sort it by type. The thread's error
 * object is the state they all share, and COM calls in between can clear it, so it is taken before
 * tracing and set after it.
 */
#include "qvcom/qvCOMException.h"

#include "platform/system/CodePage.h"
#include "qvcom/IPtr.h"
#include "qvcom/Upcalls.h"

namespace qvCOM {
namespace {

// Cuts only the trace line in ReportError; the error object gets the whole description.
constexpr size_t kMaxTracedDescription = 254;

ULONG Unsigned(HRESULT hr)
{
    return static_cast<ULONG>(hr);
}

BString FileName(Location where)
{
    const std::string_view path = where.file_name();
    // From "src/qvcom/Variant.cpp" rfind gives 9, and the name starts at 10. Without a slash npos
    // + 1 wraps to 0, and the whole path stays.
    return BString(path.substr(path.rfind('/') + 1));
}

IErrorInfo* TakeErrorObject()
{
    IErrorInfo* error = nullptr;
    // This also removes the object from the thread and gives its reference to the caller. When
    // there is none, error stays null.
    GetErrorInfo(0, &error);
    return error;
}

// Null when none can be made.
IPtr<IErrorInfo> NewErrorObject(const BString& description, REFCLSID reporter)
{
    IPtr<ICreateErrorInfo> error;
    if (FAILED(CreateErrorInfo(error.Receive())))
        return {};
    error->SetDescription(description.CStr());
    // Without a ProgID for the class, the error object simply has no source.
    if (LPOLESTR progID = nullptr; SUCCEEDED(ProgIDFromCLSID(reporter, &progID))) {
        error->SetSource(progID);
        CoTaskMemFree(progID);
    }
    return TryQuery<IErrorInfo>(error);
}

HRESULT Report(REFCLSID reporter)
{
    try {
        // Rethrows the exception being handled, so that the handlers below can sort it; with none
        // in flight this would end the process. Exception must stand before its base ComError, or
        // its own ReportError would never be reached.
        throw;
    } catch (const Exception& error) {
        if (IsTraceEnabled())
            TraceFormatInFile(u"qvCOM Exception caught for: 0x{:08x}. Description: {}.\r\n", Unsigned(error.Code()),
                              error.Description());
        return error.ReportError(reporter);
    } catch (const platform::ComError& error) {
        // A plain failure of the system speaks through its code alone.
        const bool hasReason = !error.Reason().empty();
        TraceFormatInFile(u"COM Exception caught for: 0x{:08x}. Description: {}.\r\n", Unsigned(error.Code()),
                          hasReason ? error.Reason() : platform::SystemMessage(error.Code()));
        // The temporary IPtr lives until the call is over, and SetErrorInfo takes a reference of
        // its own. Null clears the thread's object, so that the caller does not read the text of
        // an earlier failure.
        SetErrorInfo(0, hasReason ? NewErrorObject(error.Reason(), reporter).Get() : nullptr);
        return error.Code();
    } catch (const std::exception& error) {
        TraceFormatInFile(u"Unexpected std::exception {}\r\n", platform::FromUtf8(error.what()));
        SetErrorInfo(0, nullptr);
        return E_FAIL;
    } catch (...) {
        TraceFormatInFile(u"Unexpected Error\r\n");
        SetErrorInfo(0, nullptr);
        return E_UNEXPECTED;
    }
}

} // namespace

Exception::Exception(HRESULT hr, Location where) : ComError(hr), m_where(where)
{
    if (where.line() != 0 && IsTraceEnabled())
        TraceFormatInFile(u"Exception {:08x} thrown in File {} Line {}\r\n", Unsigned(hr), FileName(where),
                          where.line());
}

BString Exception::Description() const
{
    return platform::SystemMessage(Code());
}

HRESULT Exception::ReportError(REFCLSID reporter) const
{
    const BString description = Description();
    const IPtr<IErrorInfo> error = NewErrorObject(description, reporter);
    // Tracing may call objects, and each call clears the thread's error object; so that is set last.
    if (m_where.line() != 0 && IsTraceEnabled()) {
        if (error)
            TraceFormatInFile(u"Exception caught for: {:08x} in File {} Line {}. Description: {}\r\n", Unsigned(Code()),
                              FileName(m_where), m_where.line(), description.View().substr(0, kMaxTracedDescription));
        else
            TraceFormatInFile(u"Exception caught for: {:08x} in File {} Line {}\r\n", Unsigned(Code()),
                              FileName(m_where), m_where.line());
    }
    SetErrorInfo(0, error.Get());
    return Code();
}

Error::Error(HRESULT hr, BString description, Location where)
    : Exception(hr, where), m_description(std::move(description))
{}

Error::Error(HRESULT hr, std::string_view ansiDescription, Location where)
    : Error(hr, platform::FromAnsi(ansiDescription), where)
{}

BString Error::Description() const
{
    return m_description.Get() ? m_description : Exception::Description();
}

// The error object is taken before the base class traces, which could clear it.
ErrorInfo::ErrorInfo(HRESULT hr, Location where) : ErrorInfo(TakeErrorObject(), hr, where) {}

ErrorInfo::ErrorInfo(IErrorInfo* taken, HRESULT hr, Location where) : Exception(hr, where)
{
    // An exception can be copied while it is thrown. The copies share this one COM reference, and
    // the last of them releases it.
    if (taken)
        m_errorInfo.reset(taken, [](IErrorInfo* error) { error->Release(); });
}

BString ErrorInfo::Description() const
{
    if (!m_errorInfo)
        return Exception::Description();
    BString description;
    m_errorInfo->GetDescription(description.Receive());
    return description;
}

HRESULT ErrorInfo::ReportError(REFCLSID reporter) const
{
    if (!m_errorInfo)
        return Exception::ReportError(reporter);
    // The reference is given up with the first report, so a second one from the same exception
    // takes the path of the base class above.
    SetErrorInfo(0, std::exchange(m_errorInfo, nullptr).get());
    return Code();
}

void ThrowHR(HRESULT hr, Location where)
{
    throw Exception(hr, where);
}

ErrorObjectKeeper::ErrorObjectKeeper() : m_error(TakeErrorObject()) {}

ErrorObjectKeeper::~ErrorObjectKeeper()
{
    // Attach takes over the reference from the constructor and releases it after the call. If the
    // thread had no error object then, null is set and clears whatever the scope has left.
    SetErrorInfo(0, IPtr<IErrorInfo>::Attach(m_error).Get());
}

HRESULT HandleException(REFCLSID reporter) noexcept
{
    try {
        return Report(reporter);
    } catch (...) {
        // Reporting itself has found no memory.
        return E_OUTOFMEMORY;
    }
}

} // namespace qvCOM
