// The three transport classes. They differ only in the connection that they make.

#include "components/transport/Line.h"
#include "frame/Object.h"
#include "frame/Server.h"
#include "platform/system/CodePage.h"

using namespace std::chrono_literals;
using platform::EqualsNoCase;

namespace transport {
namespace {

// The dialog counts the same time itself when it waits, and must be the first to notice that it is up.
constexpr auto kTimeoutMargin = 500ms;

std::string TrimmedUtf8(TextView text)
{
    return platform::ToUtf8(platform::Trimmed<char16_t>(text));
}

// Connect and SendReceive work on a copy of these, so a change made while an operation runs counts
// only for a later one. The address and suffix are read by Connect alone, the header lines by
// SendReceive. The default time-out of 60000 gives a limit of 60500 ms.
struct Settings
{
    BString address;
    BString suffix;
    BString headerLines;
    LONG timeout = 60000;

    Endpoint ToEndpoint() const { return {TrimmedUtf8(address), TrimmedUtf8(suffix)}; }

    // A negative time-out counts as unsigned, as it does in the dialog, and so is as good as none.
    Line::TimeLimit TimeLimit() const { return Line::TimeLimit(static_cast<ULONG>(timeout)) + kTimeoutMargin; }
};

// Translates COM calls into calls of the line, which has a lock of its own. m_mutex guards
// m_settings alone and is not held during a call to the line, so a callback may read or set
// properties without blocking on an operation.
template <const CLSID& Clsid, auto NewConnection>
class FNXTransport final : public frame::Object<Clsid, IFNXTransport2, ISupportErrorInfo>
{
public:
    HRESULT put_CommunicationsAddress(BSTR sAddress) override
    {
        return this->Guarded([&] { Change(&Settings::address, sAddress); });
    }

    HRESULT get_CommunicationsAddress(BSTR* psAddress) override
    {
        return this->Returning(psAddress, [&] { return Current().address; });
    }

    HRESULT put_CommunicationsAddressSuffix(BSTR sSuffix) override
    {
        return this->Guarded([&] { Change(&Settings::suffix, sSuffix); });
    }

    HRESULT get_CommunicationsAddressSuffix(BSTR* psSuffix) override
    {
        return this->Returning(psSuffix, [&] { return Current().suffix; });
    }

    HRESULT Connect() override
    {
        return this->Guarded([&] {
            // One copy for both uses, so that address, suffix and time-out belong together even if
            // another thread changes them meanwhile.
            const Settings settings = Current();
            m_line->Connect(NewConnection(settings.ToEndpoint()), settings.TimeLimit());
        });
    }

    HRESULT Disconnect() override
    {
        return this->Guarded([&] { m_line->Disconnect(); });
    }

    HRESULT SendReceive(IFNXMessageBuffer* piOutgoing, IFNXMessageBuffer* piIncoming) override
    {
        return this->Guarded([&] {
            const Settings settings = Current();
            // The message is read on the calling thread, before the line is asked. An empty one
            // therefore gives E_INVALIDARG even in a state in which the line would refuse to send.
            Request request{ReadMessage(piOutgoing), platform::ToUtf8(settings.headerLines)};
            if (request.message.empty())
                throw qvCOM::Exception(E_INVALIDARG);
            m_line->SendReceive(std::move(request), std::make_shared<Answer>(piIncoming), settings.TimeLimit());
        });
    }

    HRESULT Cancel() override
    {
        return this->Guarded([&] { m_line->Cancel(); });
    }

    HRESULT Advise(IFNXTransportCallback* piCallback, LONG* plCookie) override
    {
        return this->Returning(plCookie, [&] {
            // Refused here, so that the line never gets an empty entry among the callbacks that it
            // has to call.
            if (!piCallback)
                throw qvCOM::Exception(E_POINTER);
            return m_line->Advise(piCallback);
        });
    }

    HRESULT Unadvise(LONG lCookie) override
    {
        return this->Guarded([&] { m_line->Unadvise(lCookie); });
    }

    HRESULT get_State(FNXTransportStates* pnState) override
    {
        return this->Returning(pnState, [&] { return m_line->State(); });
    }

    HRESULT get_Error(FNXTransportErrors* pnError) override
    {
        // Until something has failed this is fnxTransOK, with which the line starts.
        return this->Returning(pnError, [&] { return m_line->LastFailure().error; });
    }

    HRESULT put_Parameter(BSTR sName, BSTR sValue) override
    {
        return this->Guarded([&] {
            // Names match without regard to case. The value is converted before Change is entered,
            // so a text that cannot be converted leaves the old time-out in place.
            if (EqualsNoCase(sName, u"Timeout"))
                Change(&Settings::timeout, Variant(sValue).ToLong());
            else if (EqualsNoCase(sName, u"Header"))
                Change(&Settings::headerLines, sValue);
            else
                throw qvCOM::Exception(E_INVALIDARG);
        });
    }

    HRESULT get_Parameter(BSTR sName, BSTR* psValue) override
    {
        // Unlike put_Parameter, this gives an empty text for an unknown name, not an error.
        // "Reason" can only be read: it is the sentence that belongs to the code from get_Error.
        return this->Returning(psValue, [&]() -> BString {
            if (EqualsNoCase(sName, u"Timeout"))
                return Format(u"{}", Current().timeout);
            if (EqualsNoCase(sName, u"Header"))
                return Current().headerLines;
            if (EqualsNoCase(sName, u"Reason"))
                return platform::FromUtf8(m_line->LastFailure().reason);
            return {};
        });
    }

private:
    // Letting go of m_line would not be enough: a thread that still works holds its own share of
    // the line and would keep it going after the object is gone.
    void FinalRelease() override { m_line->Close(); }

    Settings Current() const
    {
        // The copy is made under the lock. A reference would be read after the lock is released,
        // while another thread may be assigning the same text.
        const std::lock_guard lock(m_mutex);
        return m_settings;
    }

    // The type is deduced from the member pointer alone, since type_identity_t keeps the second
    // argument out of it. So a BSTR can be passed for a BString member, and it is converted before
    // the lock is taken.
    template <class Value>
    void Change(Value Settings::* setting, std::type_identity_t<Value> value)
    {
        const std::lock_guard lock(m_mutex);
        m_settings.*setting = std::move(value);
    }

    // The pointer never changes, so any thread may use it without m_mutex.
    const std::shared_ptr<Line> m_line = std::make_shared<Line>();
    mutable std::mutex m_mutex;
    Settings m_settings;
};

// The HTTP and WinHTTP classes make the same kind of connection. They are separate entries because
// each needs its own CLSID and name.
constexpr frame::ClassEntry kClasses[] = {
    {CLSID_FNXTransportTCPIP, u"Norvik.FNXTransportTCPIP", u"Norvik QVFNX FNXTransportTCPIP Class",
     frame::New<FNXTransport<CLSID_FNXTransportTCPIP, NewTcpConnection>>, frame::Instances::Many, u"both"},
    {CLSID_FNXTransportHTTP, u"Norvik.FNXTransportHTTP", u"Norvik QVFNX FNXTransportHTTP Class",
     frame::New<FNXTransport<CLSID_FNXTransportHTTP, NewHttpConnection>>, frame::Instances::Many, u"both"},
    {CLSID_FNXTransportWinHTTP, u"Norvik.FNXTransportWinHTTP", u"Norvik QVFNX FNXTransportWinHTTP Class",
     frame::New<FNXTransport<CLSID_FNXTransportWinHTTP, NewHttpConnection>>, frame::Instances::Many, u"both"},
};

} // namespace
} // namespace transport

std::span<const frame::ClassEntry> frame::ClassTable()
{
    return transport::kClasses;
}
