#include "store/qvFNXDefaultImpl.h"

#include "foundation/Trace.h"
#include "platform/automation/Activation.h"
#include "platform/system/Lasting.h"
#include "platform/system/Module.h"
#include "store/Answers.h"
#include "store/FileList.h"
#include "store/qvFNXStorageIni.h"
#include "store/qvFNXStorageXml.h"

namespace {

constexpr TextView kLoadFailure = u"Die libtellerwork_dialogs.so konnte nicht geladen werden. "
                                  u"Die QVFNX Installation ist beschädigt und muss repariert werden.\r\n";

BString AnswerPinQuery(const xml::Node& /*request*/)
{
    return BuildAnswer(u"QueryPinRs", [](const xml::Node& /*answer*/) { return Status{kStatusOK, u"Unavailable"}; });
}

BString AnswerFileList(const xml::Node& /*request*/)
{
    return BuildFileList();
}

struct Route
{
    using Handler = BString (*)(const xml::Node& request);

    TextView request;
    Handler withIniStore;
    Handler withXmlStore;
};

constexpr Route kRoutes[] = {
    {u"ListCustomersRq", ListCustomersIni, ListCustomersXml},
    {u"ReadCustomerRq", ReadCustomerIni, ReadCustomerXml},
    {u"CreateCustomerRq", SaveCustomerIni, SaveCustomerXml},
    {u"UpdateCustomerRq", SaveCustomerIni, SaveCustomerXml},
    {u"DeleteCustomerRq", DeleteCustomerIni, DeleteCustomerXml},
    {u"IsValidCustomerRq", IsValidCustomerIni, IsValidCustomerXml},
    {u"QueryPinRq", AnswerPinQuery, AnswerPinQuery},
    {u"FilelistRq", AnswerFileList, AnswerFileList},
};

using SharedModule = std::shared_ptr<const platform::Module>;

SharedModule LoadDialogLibrary()
{
    try {
        const auto path = platform::FindClassModule(CLSID_FNXDialogLibrary);
        return path ? std::make_shared<platform::Module>(*path) : nullptr;
    } catch (const platform::ComError&) {
        return nullptr;
    }
}

// Once loaded, it stays. A load that failed is tried again by the next request.
SharedModule DialogLibrary()
{
    struct Loaded
    {
        std::mutex mutex;
        SharedModule module;
    };
    static platform::Lasting<Loaded> loaded;
    if (const std::lock_guard lock(loaded->mutex); loaded->module)
        return loaded->module;
    const SharedModule module = LoadDialogLibrary();
    const std::lock_guard lock(loaded->mutex);
    if (!loaded->module)
        loaded->module = module;
    return loaded->module;
}

frame::Outcome<BString> AskDialogLibrary(LONG window, const BString& request)
{
    const SharedModule library = DialogLibrary();
    if (!library) {
        TraceText(kLoadFailure);
        return {FormatStatusXml(kStatusNotFound, kLoadFailure), S_OK};
    }
    auto* const execute = library->Find<HRESULT(LONG, BSTR, BSTR*)>("Execute");
    BString answer;
    const HRESULT hr = execute ? execute(window, request.Get(), answer.Receive()) : E_NOTIMPL;
    return {std::move(answer), hr};
}

} // namespace

frame::Outcome<BString> DefaultRequestHandler(StoreKind store, LONG window, const BString& request)
{
    if (!request.Get())
        return {{}, E_FAIL};
    const xml::Node root = RootOf(LoadXML(request));
    const std::u16string name = root ? root.Name() : u"";
    const Route* route = std::ranges::find(kRoutes, TextView(name), &Route::request);
    if (route == std::end(kRoutes))
        return AskDialogLibrary(window, request);
    return {(store == StoreKind::Ini ? route->withIniStore : route->withXmlStore)(root), S_OK};
}
