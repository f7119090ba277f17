// What the message tests share: customers with their media, and messages to and from wire text.
#pragma once

#include "frame/PersistentObject.h"
#include "messages/qvFNXMessageBuffer.h"
#include "messages/qvFNXSegment.h"
#include "platform/system/CodePage.h"
#include "qvcom/qvCOMStream.h"
#include "support/LateBound.h"

namespace test {

inline constexpr std::string_view kBalanceRequest = "HKSAL:0:5+4711::280:12345678+N'";

inline std::string Binary(std::string_view bytes)
{
    return fmt::format("@{}@{}", bytes.size(), bytes);
}

inline std::string BytesOf(const IPtr<IFNXMessageBuffer>& buffer)
{
    qvCOM::IOStream memory;
    Call(buffer, &IFNXMessageBuffer::CopyToStream, 0, kEndOfBuffer, memory.GetStream());
    return memory.GetBytes();
}

// Puts a header with the right size before the rest of a message. `fields` are the version, dialog id and number.
inline std::string WithHeader(std::string_view fields, std::string_view rest, int headerVersion = 3)
{
    const size_t size = std::string_view("HNHBK:1:3+000000000000+'").size() + fields.size() + rest.size();
    return fmt::format("HNHBK:1:{}+{:012}+{}'{}", headerVersion, size, fields, rest);
}

inline IPtr<IFNXMessage2> NewMessage(LONG hbciVersion,
                                     std::initializer_list<std::string_view> orders = {kBalanceRequest})
{
    IPtr<IFNXMessage2> message = CreateInstance<IFNXMessage2>(CLSID_FNXMessage);
    Call(message, &IFNXMessage2::put_HBCIVersion, hbciVersion);
    for (const std::string_view order : orders)
        Call(message, &IFNXMessage::AddTransaction, SegmentFromBytes(order));
    return message;
}

// A customer of the bank 12345678 with an open medium, whose PIN is "pin-" and the user id.
struct Party
{
    Party(REFCLSID mediumClass, TextView user = u"anna", TextView bankCode = u"12345678")
        : customer(Call(CreateInstance<IFNXBanking>(CLSID_FNXBanking), &IFNXBanking::NewCustomer, 280, bankCode, user)),
          medium(CreateInstance<IFNXSecurity>(mediumClass))
    {
        SetField(u"CustomerSystemID", Format(u"SYS-{}", user));
        SetField(u"SignatureID", u"7");
        Call(medium, &IFNXSecurity::Authenticate, u"", Format(u"pin-{}", user));
    }

    void SetField(TextView name, TextView value) const { Call(customer, &IFNXCustomer::put_Fields, name, value); }
    void SetParameter(TextView name, TextView value) const { Call(medium, &IFNXSecurity::put_Parameter, name, value); }

    void Sign(const IPtr<IFNXMessage2>& message, FNXSignerRole role = fnxSignerIsIssuer) const
    {
        Call(message, &IFNXMessage::AddSignature, customer, medium, role);
    }

    // As the second message of the dialog D1.
    std::string Send(const IPtr<IFNXMessage2>& message, bool encrypt = false) const
    {
        const LONG version = Call(message, &IFNXMessage2::get_HBCIVersion);
        return BytesOf(
            Call(message, &IFNXMessage::GenerateMessageBuffer, customer, medium, version, u"D1", 2, encrypt));
    }

    LONG Receive(const IPtr<IFNXMessage2>& message, std::string_view reply) const
    {
        return Call(message, &IFNXMessage::ParseMessageBuffer, CreateMessageBuffer(reply), customer, medium);
    }

    IPtr<IFNXCustomer> customer;
    IPtr<IFNXSecurity> medium;
};

// Collects what the monitor raises as trace text.
class TraceRecorder
{
public:
    std::string Take() { return std::exchange(m_text, {}); }

private:
    std::string m_text;
    EventSink m_sink{CreateInstance<IUnknown>(CLSID_FNXMonitor).Get(), DFNXMonitorEvents::kIid,
                     [this](DISPID event, const std::vector<VARIANT>& arguments) {
                         if (event == DFNXMonitorEvents::kOnTrace)
                             m_text += Utf8(arguments[0].bstrVal);
                     }};
};

} // namespace test
