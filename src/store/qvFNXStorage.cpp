#include "store/qvFNXStorage.h"

#include "foundation/Settings.h"
#include "foundation/XmlTools.h"
#include "frame/ClassCreators.h"
#include "platform/automation/Guid.h"
#include "store/Handover.h"

namespace {

// In place of a window, it marks the text as a host's answer.
constexpr LONG kParkingWindow = -1;

// Copies requests and answers to the FinTS 4.0 converter's trace while "TraceStorage" is on.
class Mirror
{
public:
    Mirror()
    {
        static const bool isOn = GetSetting(u"TraceStorage", u"0").View() == u"1";
        if (isOn)
            m_converter = CreateInstance<IFNXFinTS4Converter>(CLSID_FNXFinTS4Converter);
    }

    void Show(TextView text) const
    {
        if (m_converter)
            m_converter->Trace(BString(u"").Get(), BString(MaskXmlSecrets(text)).Get());
    }

private:
    IPtr<IFNXFinTS4Converter> m_converter;
};

xml::Node NewRequest(TextView name, TextView attribute, TextView value)
{
    xml::Node request = CreateXMLDocument().AppendElement(name);
    SetAttributeText(request, attribute, value);
    return request;
}

xml::Node NewRequest(TextView name, TextView record)
{
    xml::Node request = CreateXMLDocument().AppendElement(name);
    request.AppendChild(LoadXML(record).Root());
    return request;
}

} // namespace

frame::NewObject NewFNXStorage()
{
    return frame::New<FNXStorage>();
}

FNXStorage::FNXStorage()
    : m_store(GetSetting(u"USE_VOZUVIR_DAT", u"1").View() == u"1" ? StoreKind::Ini : StoreKind::EncryptedXml)
{}

HRESULT FNXStorage::List(BSTR sFilter, BSTR* psData)
{
    return Returning(psData, [&] { return Send(NewRequest(u"ListCustomersRq", u"Filter", sFilter)); });
}

HRESULT FNXStorage::Read(BSTR sID, BSTR* psData)
{
    return Returning(psData, [&] { return Send(NewRequest(u"ReadCustomerRq", u"ID", sID)); });
}

HRESULT FNXStorage::Create(BSTR sData, BSTR* psResult)
{
    return Returning(psResult, [&] {
        const xml::Node request = NewRequest(u"CreateCustomerRq", sData);
        SetAttributeText(request, u"ID", platform::FormatGuid(platform::NewGuid()));
        return Send(request);
    });
}

HRESULT FNXStorage::Update(BSTR sData, BSTR* psResult)
{
    return Returning(psResult, [&] { return Send(NewRequest(u"UpdateCustomerRq", sData)); });
}

HRESULT FNXStorage::Delete(BSTR sData, BSTR* psResult)
{
    return Returning(psResult, [&] { return Send(NewRequest(u"DeleteCustomerRq", sData)); });
}

HRESULT FNXStorage::Execute(LONG hWnd, BSTR sData, BSTR* psResult)
{
    return Returning(psResult, [&] { return Answer(hWnd, sData); });
}

HRESULT FNXStorage::CallDefaultImpl(LONG hWnd, BSTR sData, BSTR* psResult)
{
    return Guarded([&] {
        if (psResult)
            *psResult = nullptr;
        if (hWnd == kParkingWindow) {
            PendingCallbackResult::Park(sData);
            return S_OK;
        }
        if (!psResult)
            return E_FAIL;
        auto [answer, hr] = DefaultRequestHandler(m_store, hWnd, sData);
        *psResult = answer.Detach();
        return hr;
    });
}

BString FNXStorage::Send(const xml::Node& request)
{
    return Answer(0, request.Xml());
}

BString FNXStorage::Answer(LONG window, const BString& request)
{
    const RequestScope running;
    const Mirror mirror;
    mirror.Show(request);
    BString answer = Fire_OnCallback(window, request);
    const bool isForHostsOnly = window == kParkingWindow && request.Length() == 0;
    if (answer.Length() == 0 && !isForHostsOnly)
        answer = DefaultRequestHandler(m_store, window, request).value;
    if (answer.Get())
        mirror.Show(answer);
    return answer;
}

BString FNXStorage::Fire_OnCallback(LONG window, const BString& request)
{
    BString answer;
    BString slot; // Each sink finds it as the earlier ones left it.
    Events().ForEachSink([&](IDispatch& sink) {
        VARIANT slotArgument{};
        slotArgument.vt = VT_BYREF | VT_BSTR;
        slotArgument.byref = slot.Address();
        const Variant requestArgument(request);
        std::array<VARIANT, 3> arguments{slotArgument, requestArgument, Variant(window)};

        PendingCallbackResult pending;
        if (FAILED(frame::ConnectionPoint::Raise(sink, DFNXBankingEvents::kOnCallback, arguments)))
            return;
        const BString parked = pending.Take();
        answer = !slot.Get() && parked.Length() > 0 ? parked : slot;
    });
    return answer;
}
