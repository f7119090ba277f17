#include "store/Storage.h"

#include "foundation/Trace.h"
#include "platform/system/CodePage.h"
#include "store/Answers.h"

namespace {

// A failed call leaves the answer empty, which every reader of answers refuses.
template <class Method, class... Window>
BString AskHub(Method method, TextView text, Window... window)
{
    const auto hub = CreateInstance<IFNXStorage>(CLSID_FNXStorage);
    BString answer;
    (hub.Get()->*method)(window..., BString(text).Get(), answer.Receive());
    return answer;
}

// Empty for a temporary customer, who has none.
xml::Node RecordWithPin(IFNXCustomer* customer)
{
    xml::Node record = RootOf(LoadXML(Call(customer, &IFNXCustomer::get_Fields, u"XML")));
    BString pin;
    if (record && SUCCEEDED(customer->get_Fields(BString(u"PIN").Get(), pin.Receive())) && !pin.IsEmpty())
        SetElementText(record, u"PIN", pin);
    return record;
}

xml::Node ParseAnswer(TextView answer)
{
    try {
        return RootOf(LoadXML(answer));
    } catch (const qvCOM::Error& error) {
        if (IsTraceWanted()) {
            TraceFormat(u"Invalid XML in ExecuteRequest. Error: {} Data:\r\n", error.Description());
            QVFNXTrace(platform::ToAnsi(MaskXmlSecrets(answer) + u"\r\n").c_str());
        }
        throw;
    }
}

} // namespace

BString ExecuteStorage(LONG window, TextView request)
{
    return AskHub(&IFNXStorage::Execute, request, window);
}

BString StorageList(TextView filter)
{
    return AskHub(&IFNXStorage::List, filter);
}

BString StorageRead(TextView id)
{
    return AskHub(&IFNXStorage::Read, id);
}

BString StorageCreate(TextView record)
{
    return AskHub(&IFNXStorage::Create, record);
}

BString StorageUpdate(TextView record)
{
    return AskHub(&IFNXStorage::Update, record);
}

BString StorageDelete(TextView record)
{
    return AskHub(&IFNXStorage::Delete, record);
}

RequestAnswer ExecuteRequest(LONG window, TextView request, IFNXCustomer* customer)
{
    const xml::Node record = RecordWithPin(customer);
    const xml::Document document = LoadXML(request);
    if (record)
        document.Root().AppendChild(record);

    BString text = ExecuteStorage(window, document.Xml());
    const xml::Node answer = ParseAnswer(text);
    CheckStatusCode(answer);
    const bool isConfirmed = GetRequestResult(answer) == kStatusOK;
    if (const xml::Node changed = answer.Child(u"Customer"); changed && isConfirmed) {
        DropSecrets(changed);
        Call(customer, &IFNXCustomer::put_Fields, u"XML", changed.Xml());
    }
    return {std::move(text), isConfirmed};
}
