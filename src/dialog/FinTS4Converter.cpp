/*
 * Passes the steps of a FinTS 4.0 exchange to a single converter component, created with the
 * object, and turns its failures into exceptions. The steps that produce text go through TextFrom,
 * so that they share one rule for failure and for missing text. Converting an order and parsing a
 * response check the result themselves, since the first may skip a refused segment and the second
 * fills a message instead of returning text. The object keeps no state between calls besides the
 * component, and each text is handed back to the caller, who passes it to the next step.
 */
#include "dialog/FinTS4Converter.h"

#include "dialog/Messages.h"
#include "foundation/MessageText.h"
#include "foundation/XmlTools.h"
#include "qvcom/Upcalls.h"

namespace {

// These texts tell the user which stage failed; the component's own error code travels with them.
constexpr TextView kCantBuildOrder = u"FinTS Geschäftsvorfall konnte nicht erstellt werden.";
constexpr TextView kCantBuildMessage = u"FinTS Nachricht konnte nicht erstellt werden.";
constexpr TextView kCantCompress = u"FinTS Nachricht konnte nicht komprimiert werden.";

// The converter's own description is not passed on, since it may quote the signed XML.
template <class Step>
BString TextFrom(TextView failureText, Step step)
{
    BString text;
    // The failure code is checked before the text, so a failing step keeps its own code. A step
    // that reports success but leaves the text empty gets the general code below.
    if (const HRESULT hr = step(text.Receive()); FAILED(hr))
        throw qvCOM::Error(hr, failureText);
    if (text.IsEmpty())
        throw qvCOM::Error(qvCOM::ControlError(fnxErrorCantBuildMessage), u"General error preparing message.");
    return text;
}

} // namespace

FinTS4Converter::FinTS4Converter() : m_component(CreateInstance<IFNXFinTS4Converter>(CLSID_FNXFinTS4Converter)) {}

FinTS4Converter::Order FinTS4Converter::ConvertFirstOrder(const IPtr<IFNXMessage>& message, const BString& customData,
                                                          bool isOrderExpected) const
{
    // The general code stands in for the case that the component refuses nothing but gives no XML
    // either. A real failure replaces it, and the last one wins: if the first order fails with
    // E_FAIL and the second gives empty XML, E_FAIL is thrown.
    HRESULT failure = qvCOM::ControlError(fnxErrorCantBuildMessage);
    const std::vector<IPtr<IFNXTransaction>> transactions = TransactionsOf(message);
    for (const IPtr<IFNXTransaction>& transaction : transactions) {
        // Made anew for each transaction, so that the segment and the XML returned belong
        // together.
        Order order{Call(transaction, &IFNXTransaction::get_OrderSegment), {}};
        const HRESULT hr = m_component->ConvertOrder(order.segment.Get(), customData.Get(), order.xml.Receive());
        if (FAILED(hr))
            failure = hr;
        else if (!order.xml.IsEmpty())
            return order;
    }
    // The bank would accept the empty message, and the host would take that for the answer to its order.
    if (isOrderExpected && !transactions.empty())
        throw qvCOM::Error(failure, kCantBuildOrder);
    // Also reached when an order is expected but the message has no transactions. Callers tell
    // this case by the empty segment.
    return {};
}

BString FinTS4Converter::SignOrder(const BString& order, const IPtr<IFNXSecurity>& security,
                                   const BString& customData) const
{
    return TextFrom(kCantBuildOrder, [&](BSTR* xml) {
        return m_component->SignOrder(order.Get(), security.Get(), customData.Get(), xml);
    });
}

BString FinTS4Converter::BuildDialogInit(const BString& part, IFNXCustomer* customer, const BString& productName,
                                         const BString& productVersion) const
{
    return TextFrom(kCantBuildOrder, [&](BSTR* xml) {
        return m_component->BuildDialogInit(part.Get(), customer, productName.Get(), productVersion.Get(), xml);
    });
}

BString FinTS4Converter::AppendDialogControl(const BString& part) const
{
    return TextFrom(kCantBuildMessage, [&](BSTR* xml) { return m_component->AppendDialogControl(part.Get(), xml); });
}

BString FinTS4Converter::BuildMessage(const BString& part, const IPtr<IFNXSecurity>& security,
                                      const BString& customData) const
{
    return TextFrom(kCantBuildMessage, [&](BSTR* request) {
        return m_component->BuildMessage(part.Get(), security.Get(), customData.Get(), request);
    });
}

BString FinTS4Converter::Compress(const BString& request) const
{
    return TextFrom(kCantCompress, [&](BSTR* compressed) { return m_component->Compress(request.Get(), compressed); });
}

// There is no text to check here: the HRESULT alone tells success, and the result is read from the
// target message.
void FinTS4Converter::ParseResponse(const IPtr<IFNXMessage>& target, const BString& request,
                                    const BString& response) const
{
    if (const HRESULT hr = m_component->ParseResponse(target.Get(), request.Get(), response.Get()); FAILED(hr))
        throw qvCOM::Error(hr, LoadMessageText("FNXErrFints4Resp"));
}

void FinTS4Converter::Trace(TextView xml) const
{
    // Asked first, so that the masked copy is made only when it is wanted. The component's result
    // is ignored, because a failed trace is no reason to break off the exchange.
    if (IsTraceEnabled())
        m_component->Trace(BString(u"").Get(), BString(MaskXmlSecrets(xml)).Get());
}
