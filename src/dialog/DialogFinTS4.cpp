// FinTS 4.0, whose XML an outside converter writes and reads.
#include "dialog/qvFNXDialog.h"
#include "foundation/MessageText.h"
#include "foundation/Settings.h"
#include "messages/qvFNXMessageBuffer.h"
#include "platform/system/CodePage.h"
#include "qvcom/qvCOMStream.h"

namespace {

BString TextOf(const IPtr<IFNXMessageBuffer>& buffer)
{
    const auto stream =
        Query<IStream>(Call(buffer, &IFNXMessageBuffer::CreateStream, 0, kEndOfBuffer, kBufferReadMode));
    qvCOM::IOStream input(stream.Get());
    return platform::FromUtf8(qvCOM::ReadToEnd(input));
}

} // namespace

IPtr<IFNXMessage> FNXDialog::ParseFinTS4Response(const IPtr<IFNXMessageBuffer>& response)
{
    const auto converter = CreateInstance<IFNXFinTS4Converter>(CLSID_FNXFinTS4Converter);
    const BString text = TextOf(response);

    const auto initResponse = CreateInstance<IFNXFinTS4InitResponse>(CLSID_FNXFinTS4InitResponse);
    if (initResponse->Parse(text.Get()) == S_OK && IsPersistUPD())
        m_customer.SetField(u"fintstype:InitResp", Call(initResponse, &IFNXFinTS4InitResponse::get_XML));
    if (IsTraceEnabled())
        converter->Trace(BString(u"").Get(), text.Get());

    Message answer = NewMessage(m_hbciVersion);
    if (const HRESULT hr = converter->ParseResponse(answer.Get(), m_finTS4Request.Get(), text.Get()); FAILED(hr))
        throw qvCOM::Error(hr, LoadMessageText("FNXErrFints4Resp"));
    return answer;
}

void FNXDialog::TraceCustomerRecord() const
{
    if (!IsTraceEnabled())
        return;
    try {
        Call(CreateInstance<IFNXFinTS4Converter>(CLSID_FNXFinTS4Converter), &IFNXFinTS4Converter::Trace, u"",
             m_customer.GetField(u"xml"));
    } catch (const platform::ComError&) {
        // Most installations have no converter.
    }
}
