// A dialog's hold on its transport component: it starts the steps of an exchange, and has their ends reported to the
// dialog's driver. Every failed call throws.
#pragma once

#include "dialog/DialogDriver.h"

inline constexpr HRESULT kTransportFailure = qvCOM::ControlError(fnxErrorTransportFailure);

[[noreturn]] void ThrowTransportError(FNXTransportErrors error, const BString& reason);

// The transport that the customer's or the medium's communication fields name, with its address. Either may be null.
IPtr<IFNXTransport> CreateTransport(const IPtr<IFNXCustomer>& customer, const IPtr<IFNXSecurity>& security);

class TransportBinding
{
public:
    TransportBinding() = default;
    TransportBinding(const TransportBinding&) = delete;
    TransportBinding& operator=(const TransportBinding&) = delete;
    ~TransportBinding() { Unbind(); }

    // The transport gets a callback object of its own, which does not keep the dialog alive.
    void Bind(IPtr<IFNXTransport> transport, std::shared_ptr<DialogDriver> driver);
    void Unbind() noexcept;

    const IPtr<IFNXTransport>& Get() const { return m_transport; }

    // Throws E_UNEXPECTED while the transport is busy.
    bool NeedsConnecting() const;
    void Connect(LONG timeout) const;
    void SendReceive(const IPtr<IFNXMessageBuffer>& outgoing, const IPtr<IFNXMessageBuffer>& incoming) const;
    void Disconnect() const;
    void Cancel() const noexcept;

    // A transport need not have parameters, and may refuse any.
    void OfferParameter(TextView name, TextView value) const;

    // After an Error event: throws what the transport says about it.
    [[noreturn]] void ThrowError() const;

private:
    IPtr<IFNXTransport> m_transport;
    std::optional<LONG> m_cookie;
};
