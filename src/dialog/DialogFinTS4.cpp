// FinTS 4.0, whose XML an outside converter writes and reads.
#include "dialog/FinTS4Converter.h"
#include "dialog/RequiredSignatures.h"
#include "dialog/qvFNXDialog.h"
#include "foundation/Monitor.h"
#include "foundation/Settings.h"
#include "foundation/XmlTools.h"
#include "messages/SecurityCodes.h"
#include "messages/qvFNXMessageBuffer.h"
#include "platform/system/CodePage.h"
#include "qvcom/qvCOMStream.h"

namespace {

constexpr TextView kHeaderLines = u"Pragma: no-cache\r\nContent-Type: application/vnd.fints; charset=UTF-8\r\n";
constexpr std::string_view kDeclaration = R"(<?xml version="1.0" encoding="UTF-8"?>)";

BString Element(TextView name, TextView value)
{
    return Format(u"<{0}>{1}</{0}>", BString(name), EscapeXml(value));
}

BString TextOf(const IPtr<IFNXMessageBuffer>& buffer)
{
    const auto stream =
        Query<IStream>(Call(buffer, &IFNXMessageBuffer::CreateStream, 0, kEndOfBuffer, kBufferReadMode));
    qvCOM::IOStream input(stream.Get());
    return platform::FromUtf8(qvCOM::ReadToEnd(input));
}

void KeepInitResponse(const qvFNXCustomerWrapper& customer, const BString& response)
{
    const auto initResponse = CreateInstance<IFNXFinTS4InitResponse>(CLSID_FNXFinTS4InitResponse);
    if (initResponse->Parse(response.Get()) == S_OK && IsPersistUPD())
        customer.SetField(u"fintstype:InitResp", Call(initResponse, &IFNXFinTS4InitResponse::get_XML));
}

} // namespace

IPtr<IFNXMessageBuffer> FNXDialog::FinTS4Request(FNXDialogStates state, const Message& message)
{
    m_transport.OfferParameter(u"Header", kHeaderLines);
    const BString customData = FinTS4CustomData();
    const FinTS4Converter converter;

    const BString order = FinTS4Order(converter, state, message, customData);
    BString request = converter.BuildMessage(WithDialogControl(converter, state, order), m_security, customData);
    converter.Trace(request);
    if (m_customer.GetField(u"Compress").ParseLeadingNumber() != 0)
        request = converter.Compress(request);

    IPtr<IFNXMessageBuffer> buffer = CreateMessageBuffer(std::string(kDeclaration) + platform::ToUtf8(request));
    MessageBufferHook(BufferMoment::BeforeTransmit, buffer);
    m_finTS4Request = std::move(request);
    return buffer;
}

BString FNXDialog::FinTS4CustomData() const
{
    const bool hasSystemID = !IsAnonymousDialog() && !IsSynchronizationDialog();
    return Format(u"<CustomData>{}{}<MsgNo>{}</MsgNo>{}{}<CountryCode>{}</CountryCode></CustomData>",
                  Element(u"UserID", m_customer.GetUserID()), Element(u"DialogID", m_dialogID), m_nextMessageSeqNo,
                  Element(u"BankCode", m_customer.GetBankCode()),
                  hasSystemID ? Element(u"CustSysID", m_customer.GetCustomerSystemID(m_security.Get())) : BString(),
                  m_customer.GetCountryCode());
}

BString FNXDialog::FinTS4Order(const FinTS4Converter& converter, FNXDialogStates state, const Message& message,
                               const BString& customData) const
{
    const bool usesPin =
        m_security && Call(m_security, &IFNXSecurity::get_Parameter, u"SecurityProcedureCode") == u"TAN";
    FinTS4Converter::Order order = converter.ConvertFirstOrder(message, customData, state == fnxDialogExecuting);
    if (order.segment && m_autoSignature && usesPin) {
        if (!NeedsTan(Call(order.segment, &IFNXSegment::get_Type), m_customer))
            m_security->put_Parameter(BString(u"TAN").Get(), BString(kNoTanRequired).Get());
        order.xml = converter.SignOrder(order.xml, m_security, customData);
    }
    return IsAnonymousDialog() ? BString(u"<Anonymous/>") : order.xml;
}

BString FNXDialog::WithDialogControl(const FinTS4Converter& converter, FNXDialogStates state, BString part)
{
    if (m_datagram.IsEmpty())
        m_datagram = CustomerOrSecurityParameter(u"Datagram");
    const bool isWholeDialog = !m_datagram.IsEmpty() || IsAnonymousDialog();

    if (state == fnxDialogBeginning || isWholeDialog) {
        part = converter.BuildDialogInit(part, m_customer.Get(), m_product.name, m_product.version);
        if (IsSynchronizationDialog())
            part = converter.AppendDialogControl(part);
    }
    return state == fnxDialogEnding || isWholeDialog ? converter.AppendDialogControl(part) : part;
}

IPtr<IFNXMessage> FNXDialog::ParseFinTS4Response(const IPtr<IFNXMessageBuffer>& response)
{
    // It holds the PIN, and so is kept no longer than it is needed.
    const BString request = std::move(m_finTS4Request);
    const FinTS4Converter converter;
    const BString text = TextOf(response);
    converter.Trace(text);
    KeepInitResponse(m_customer, text);

    Message answer = NewMessage(m_hbciVersion);
    converter.ParseResponse(answer, request, text);
    return answer;
}

void FNXDialog::TraceCustomerRecord() const
{
    if (!IsTraceEnabled())
        return;
    try {
        FinTS4Converter().Trace(m_customer.GetField(u"xml"));
    } catch (const platform::ComError&) { // NOLINT(bugprone-empty-catch): most installations have no converter.
    }
}
