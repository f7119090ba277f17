// The dialog library's entry point. It answers the requests that no host has answered.

#include "components/dialogs/MessageTexts.h"
#include "components/dialogs/Prompts.h"
#include "frame/Server.h"

namespace dialogs {
namespace {

// Travels in every answer as StatusCode and StatusDesc: 0 for confirmed, 1 for cancelled, or the
// code of the exception that ended the handler.
struct Status
{
    LONG code;
    BString text;
};

bool LoadStringTable(const xml::Node& /*request*/, const xml::Node& answer)
{
    AppendStringTable(answer);
    return true;
}

struct Handler
{
    TextView request;
    bool (*answer)(const xml::Node& request, const xml::Node& answer);
};

// Every other request is a wizard, which we do not have.
constexpr Handler kHandlers[] = {
    {u"LoadStringTableRq", LoadStringTable},
    {u"AuthenticateRq", Authenticate},
    {u"OpenTanDialogRq", QueryTan},
};

// Exceptions of these two types become a status here, so the caller still receives an answer
// document that explains the failure.
Status Handle(const xml::Node& request, const xml::Node& answer)
{
    try {
        const Handler* const handler = std::ranges::find(kHandlers, TextView(request.Name()), &Handler::request);
        // A request that is not in the table ends like one that the user declined, with status 1
        // and no exception.
        const bool isConfirmed = handler != std::end(kHandlers) && handler->answer(request, answer);
        return isConfirmed ? Status{0, u"OK"} : Status{1, u"Cancelled"};
    } catch (const qvCOM::Exception& error) {
        return {error.Code(), error.Description()};
    } catch (const platform::ComError& error) {
        return {error.Code(), error.Reason()};
    }
}

std::u16string AnswerName(const xml::Node& request)
{
    constexpr TextView kRequestEnding = u"Rq";
    const std::u16string name = request.LocalName();
    // "AuthenticateRq" becomes "AuthenticateRs". A name without the ending keeps all its letters,
    // so "Ping" becomes "PingRs".
    return name.substr(0, name.size() - (name.ends_with(kRequestEnding) ? kRequestEnding.size() : 0)) + u"Rs";
}

BString Answer(TextView requestText)
{
    const xml::Document request = xml::Document::New();
    // Text that is not XML has no root to name an answer after, so this error goes past Handle to
    // the guard in Execute.
    if (const auto error = request.LoadXml(requestText))
        throw qvCOM::Error(error->code, error->reason);

    const xml::Node answer = xml::Document::New().AppendElement(AnswerName(request.Root()));
    const Status status = Handle(request.Root(), answer);
    // Added after the handler has run, so it follows the handler's own elements, including those
    // written before an exception.
    const xml::Node element = answer.AppendElement(u"Status");
    element.AppendElement(u"StatusCode").SetText(Format(u"{}", status.code));
    element.AppendElement(u"StatusDesc").SetText(status.text);
    return answer.Xml();
}

// Nobody creates this class. Its registration tells the library where this module is.
constexpr frame::ClassEntry kClasses[] = {
    {CLSID_FNXDialogLibrary, u"Norvik.FNXDialogLibrary", u"Norvik QVFNX Dialog Library", nullptr}};

} // namespace
} // namespace dialogs

std::span<const frame::ClassEntry> frame::ClassTable()
{
    return dialogs::kClasses;
}

// The answer is set to null before the work begins, so a failure leaves no stale pointer. On
// success Detach gives the string to the caller, who has to free it.
TELLERWORK_API HRESULT Execute(LONG /*hWnd*/, BSTR sRequest, BSTR* psAnswer)
{
    return qvCOM::Guarded(CLSID_FNXDialogLibrary, [&] {
        if (!psAnswer)
            throw qvCOM::Exception(E_POINTER);
        *psAnswer = nullptr;
        *psAnswer = dialogs::Answer(sRequest).Detach();
    });
}
