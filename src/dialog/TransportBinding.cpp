#include "dialog/TransportBinding.h"

#include "foundation/MessageText.h"
#include "foundation/Utility.h"

namespace {

struct TransportService
{
    FNXTransportServices number;
    TextView progID;
    TextView suffix; // Empty for the customer's own.
};

constexpr TransportService kTransportServices[] = {
    {fnxTransServiceTCPIP, u"Norvik.FNXTransportTCPIP", u""},
    {fnxTransServiceHTTP, u"Norvik.FNXTransportHTTP", u""},
    {fnxTransServiceHTTPBase64, u"Norvik.FNXTransportHTTP", u"64"},
    {fnxTransServiceWinHTTP, u"Norvik.FNXTransportWinHTTP", u""},
    {fnxTransServiceWinHTTPBase64, u"Norvik.FNXTransportWinHTTP", u"64"},
};

const TransportService& FindService(const BString& number)
{
    const auto wanted = static_cast<FNXTransportServices>(number.ParseLeadingNumber());
    const auto* service = std::ranges::find(kTransportServices, wanted, &TransportService::number);
    if (service == std::end(kTransportServices))
        throw qvCOM::Error(kTransportFailure, LoadMessageText("FNXErrCommServiceNotSupported"));
    return *service;
}

std::string_view MessageKeyOf(FNXTransportErrors error)
{
    switch (error) {
    case fnxTransErrConnectionLost:
        return "FNXErrConnectionLost";
    case fnxTransErrConnectionFailed:
        return "FNXErrConnectionFailed";
    case fnxTransErrCancelled:
        return "FNXErrDialogAborted";
    default:
        return "FNXErrTransportFailure";
    }
}

class TransportCallback final : public frame::Object<CLSID_FNXDialog, IFNXTransportCallback>
{
public:
    explicit TransportCallback(std::shared_ptr<DialogDriver> driver) : m_driver(std::move(driver)) {}

    HRESULT StateChange(FNXTransportStates /*nNewState*/) override { return S_OK; }
    HRESULT Connected() override { return Report({TransportEvent::Connected}); }
    HRESULT Disconnected() override { return Report({TransportEvent::Disconnected}); }
    HRESULT SendReceiveComplete() override { return Report({TransportEvent::SendReceiveComplete}); }
    HRESULT Error() override { return Report({TransportEvent::Error}); }

    HRESULT SendProgress(LONG lBytesSent, LONG lBytesTotal) override
    {
        return Report({TransportEvent::SendProgress, lBytesSent, lBytesTotal});
    }

    HRESULT ReceiveProgress(LONG lBytesReceived) override
    {
        return Report({TransportEvent::ReceiveProgress, lBytesReceived});
    }

private:
    HRESULT Report(TransportReport report)
    {
        // The dialog may end during the call, and the transport then lets go of this object.
        const IPtr<IFNXTransportCallback> alive(this);
        Guarded([&] { m_driver->Report(report); });
        return S_OK;
    }

    std::shared_ptr<DialogDriver> m_driver;
};

} // namespace

void ThrowTransportError(FNXTransportErrors error, const BString& reason)
{
    throw qvCOM::Error(kTransportFailure, Format(u"{}\r\n\r\n{}", LoadMessageText(MessageKeyOf(error)), reason));
}

IPtr<IFNXTransport> CreateTransport(const IPtr<IFNXCustomer>& customer, const IPtr<IFNXSecurity>& security)
{
    const auto field = [&](TextView name) { return GetCustomerOrSecurityParameter(customer, security, name); };
    BString progID = field(u"CommunicationsProgID");
    BString suffix = field(u"CommunicationsAddressSuffix");
    if (progID.IsEmpty()) {
        const TransportService& service = FindService(field(u"CommunicationsService"));
        progID = service.progID;
        if (!service.suffix.empty())
            suffix = service.suffix;
    }

    auto transport = CreateInstance<IFNXTransport>(progID.View());
    if (const BString address = field(u"CommunicationsAddress"); !address.IsEmpty())
        Call(transport, &IFNXTransport::put_CommunicationsAddress, address);
    if (!suffix.IsEmpty())
        Call(transport, &IFNXTransport::put_CommunicationsAddressSuffix, suffix);
    return transport;
}

void TransportBinding::Bind(IPtr<IFNXTransport> transport, std::shared_ptr<DialogDriver> driver)
{
    m_transport = std::move(transport);
    m_cookie = Call(m_transport, &IFNXTransport::Advise, frame::Make<TransportCallback>(std::move(driver)));
}

void TransportBinding::Unbind() noexcept
{
    if (const std::optional<LONG> cookie = std::exchange(m_cookie, std::nullopt))
        m_transport.Get()->Unadvise(*cookie);
}

bool TransportBinding::NeedsConnecting() const
{
    const FNXTransportStates state = Call(m_transport, &IFNXTransport::get_State);
    if (state != fnxTransIdle && state != fnxTransError && state != fnxTransConnected)
        throw qvCOM::Exception(E_UNEXPECTED);
    return state != fnxTransConnected;
}

void TransportBinding::Connect(LONG timeout) const
{
    OfferParameter(u"Timeout", Format(u"{}", timeout));
    Call(m_transport, &IFNXTransport::Connect);
}

void TransportBinding::SendReceive(const IPtr<IFNXMessageBuffer>& outgoing,
                                   const IPtr<IFNXMessageBuffer>& incoming) const
{
    Call(m_transport, &IFNXTransport::SendReceive, outgoing, incoming);
}

void TransportBinding::Disconnect() const
{
    Call(m_transport, &IFNXTransport::Disconnect);
}

void TransportBinding::Cancel() const noexcept
{
    m_transport.Get()->Cancel();
}

void TransportBinding::OfferParameter(TextView name, TextView value) const
{
    if (const auto extended = TryQuery<IFNXTransport2>(m_transport))
        extended->put_Parameter(BString(name).Get(), BString(value).Get());
}

void TransportBinding::ThrowError() const
{
    const FNXTransportErrors error = Call(m_transport, &IFNXTransport::get_Error);
    BString reason;
    if (const auto extended = TryQuery<IFNXTransport2>(m_transport))
        extended->get_Parameter(BString(u"Reason").Get(), reason.Receive());
    ThrowTransportError(error, reason);
}
