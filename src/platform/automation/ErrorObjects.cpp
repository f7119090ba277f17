/*
 * Keeps at most one pending COM error per thread and supplies the object that describes it. A
 * caller fills a new object through ICreateErrorInfo and passes its IErrorInfo side to
 * SetErrorInfo, which counts a reference for the thread's slot. GetErrorInfo moves that reference
 * out to its caller, so an error is fetched once and the next call gets S_FALSE.
 */
#include "platform/automation/ComError.h"
#include "platform/automation/ComObject.h"

#include <utility>

namespace platform {
namespace {

class ErrorObject final : public ComObject<IErrorInfo, ICreateErrorInfo>
{
public:
    HRESULT GetGUID(GUID* iid) override { return Get(m_iid, iid); }
    HRESULT GetSource(BSTR* source) override { return GetText(m_source, source); }
    HRESULT GetDescription(BSTR* description) override { return GetText(m_description, description); }
    HRESULT GetHelpFile(BSTR* helpFile) override { return GetText(m_helpFile, helpFile); }
    HRESULT GetHelpContext(DWORD* helpContext) override { return Get(m_helpContext, helpContext); }

    HRESULT SetGUID(REFGUID iid) override { return Set(m_iid, iid); }
    HRESULT SetSource(LPCOLESTR source) override { return Set(m_source, TextView(source)); }
    HRESULT SetDescription(LPCOLESTR description) override { return Set(m_description, TextView(description)); }
    HRESULT SetHelpFile(LPCOLESTR helpFile) override { return Set(m_helpFile, TextView(helpFile)); }
    HRESULT SetHelpContext(DWORD helpContext) override { return Set(m_helpContext, helpContext); }

private:
    template <class T>
    static HRESULT Get(const T& value, T* out)
    {
        SetOptional(out, value);
        return out ? S_OK : E_INVALIDARG;
    }

    static HRESULT GetText(const std::u16string& text, BSTR* out)
    {
        // Rejected before AllocateString runs, since a string made for a null `out` would have no
        // owner. An empty text comes out as a null BSTR with S_OK.
        if (!out)
            return E_INVALIDARG;
        return AsResult([&] { return Get(text.empty() ? nullptr : AllocateString(text), out); });
    }

    template <class T, class Value>
    static HRESULT Set(T& field, const Value& value)
    {
        // Copying a string can throw, so it runs inside AsResult. A null text arrives here as an
        // empty view and clears the field.
        return AsResult([&] {
            field = value;
            return S_OK;
        });
    }

    GUID m_iid{};
    std::u16string m_source;
    std::u16string m_description;
    std::u16string m_helpFile;
    DWORD m_helpContext = 0;
};

// A plain pointer has no destructor, so it can still be used when a host calls us from the destructor of a global.
thread_local IErrorInfo* g_threadError = nullptr;

// The first call on a thread constructs `cleanup`, and later calls find it there. Its destructor
// passes null to SetErrorInfo, which then does not come back here.
void ReleaseAtThreadExit()
{
    struct Cleanup
    {
        ~Cleanup() { SetErrorInfo(0, nullptr); }
    };
    thread_local const Cleanup cleanup;
}

} // namespace
} // namespace platform

HRESULT CreateErrorInfo(ICreateErrorInfo** error)
{
    return platform::HandOutNew<platform::ErrorObject>(error);
}

HRESULT SetErrorInfo(ULONG /*reserved*/, IErrorInfo* error)
{
    if (error) {
        platform::ReleaseAtThreadExit();
        error->AddRef();
    }
    const platform::Reference<IErrorInfo> previous(std::exchange(platform::g_threadError, error));
    return S_OK;
}

HRESULT GetErrorInfo(ULONG /*reserved*/, IErrorInfo** error)
{
    if (!error)
        return E_INVALIDARG;
    *error = std::exchange(platform::g_threadError, nullptr);
    return *error ? S_OK : S_FALSE;
}
