/*
 * Answers two kinds of request by asking the user at the terminal, one for a PIN and one for a
 * TAN. Both show what the request holds and then read one line; without a terminal, or with an
 * empty line, the result is false. The PIN goes to a medium object, which is then handed to the
 * library through an exported function, whereas the TAN is written into the answer. Constant
 * tables of request paths, labels and tags decide what is shown and in which order.
 */
#include "components/dialogs/Prompts.h"

#include "components/dialogs/Language.h"
#include "components/dialogs/Terminal.h"
#include "platform/automation/Activation.h"
#include "platform/system/Module.h"
#include "qvcom/qvCOM.h"

#include <span>

namespace dialogs {
namespace {

constexpr Phrase kPinPrompt = {u"PIN (leer bricht ab)", u"PIN (empty to cancel)"};
constexpr Phrase kTanPrompt = {u"TAN (leer bricht ab)", u"TAN (empty to cancel)"};
constexpr Phrase kChallenge = {u"Die Bank schreibt", u"The bank writes"};
constexpr Phrase kNote = {u"Hinweis", u"Note"};
constexpr Phrase kNoPictures = {u"Die photoTAN-Grafik kann im Terminal nicht angezeigt werden.",
                                u"The photoTAN picture cannot be shown on the terminal."};

// Something that is shown when the request holds it.
struct Detail
{
    const char16_t* path;
    Phrase label;
};

constexpr Detail kCustomerDetails[] = {
    {u"Customer/Contact", {u"Bankzugang", u"Bank access"}},
    {u"Customer/BankCode", {u"Bankleitzahl", u"Bank code"}},
    {u"Customer/UserID", {u"Benutzerkennung", u"User id"}},
};

constexpr Detail kTanDetails[] = {
    {u"Verfahrensparameter/TANVerfahrenName", {u"TAN-Verfahren", u"TAN method"}},
    {u"ITAN/TANMediumBezeichnung", {u"TAN-Medium", u"TAN medium"}},
    {u"ITAN/TANListNr", {u"TAN-Liste", u"TAN list"}},
    {u"ITAN/ZusatzInfo", kNote},
    {u"Warning", {u"Warnung der Bank", u"The bank warns"}},
    // What the flicker code would send, to be typed into the TAN generator.
    {u"OptTan/StartCode", {u"Startcode", u"Start code"}},
    {u"OptTan/BDE1", {u"Eingabe 1", u"Input 1"}},
    {u"OptTan/BDE2", {u"Eingabe 2", u"Input 2"}},
    {u"OptTan/BDE3", {u"Eingabe 3", u"Input 3"}},
};

// The markup of a structured challenge, and what a terminal shows for it.
constexpr std::pair<TextView, TextView> kChallengeTags[] = {
    {u"<br>", u"\n"},  {u"<p>", u"\n"}, {u"</p>", u""},    {u"<b>", u""},      {u"</b>", u""},
    {u"<i>", u""},     {u"</i>", u""},  {u"<u>", u""},     {u"</u>", u""},     {u"<ul>", u""},
    {u"</ul>", u"\n"}, {u"<ol>", u""},  {u"</ol>", u"\n"}, {u"<li>", u"\n- "}, {u"</li>", u""}};

// The medium of a customer whose record names no ProgID, by the start of its detail id.
constexpr std::pair<TextView, TextView> kMediumProgIDs[] = {
    {u"Pin", u"Norvik.FNXSecurityTAN.1"}, {u"File", u"Norvik.FNXSecurityRDH.1"}, {u"Chip", u"Norvik.FNXSecurityICC.1"}};

std::u16string TextAt(const xml::Node& request, TextView path)
{
    const xml::Node node = request.SelectSingleNode(path);
    return node ? node.Text() : std::u16string();
}

void ShowDetails(const Terminal& terminal, const xml::Node& request, std::span<const Detail> details)
{
    // A path that the request lacks yields an empty text, and Show prints nothing for that, so the
    // tables may list details that only some requests hold.
    for (const Detail& detail : details)
        terminal.Show(detail.label.Text(), TextAt(request, detail.path));
}

std::u16string WithoutMarkup(TextView challenge)
{
    std::u16string plain;
    while (!challenge.empty()) {
        // The tags match at the current place in any case, and a text that ends sooner simply
        // fails to match. "a<BR>b" gives "a", a line break and "b"; an unlisted tag such as
        // "<br/>" is copied letter by letter and stays visible.
        const auto* const tag = std::ranges::find_if(kChallengeTags, [&](const auto& candidate) {
            return platform::EqualsNoCase(challenge.substr(0, candidate.first.size()), candidate.first);
        });
        const bool isTag = tag != std::end(kChallengeTags);
        plain += isTag ? tag->second : TextView(challenge.substr(0, 1));
        // At least one character goes in each round, which ends the loop.
        challenge.remove_prefix(isTag ? tag->first.size() : 1);
    }
    return plain;
}

void ShowChallenge(const Terminal& terminal, const xml::Node& request)
{
    const std::u16string challenge = TextAt(request, u"ITAN/Challenge");
    const bool isStructured = TextAt(request, u"Verfahrensparameter/ChallengeStructured") == u"1";
    terminal.Show(kChallenge.Text(), isStructured ? WithoutMarkup(challenge) : challenge);
    if (request.Child(u"PhotoTan"))
        terminal.Show(kNote.Text(), kNoPictures.Text());
}

Secret AskForPin(const xml::Node& request)
{
    // The terminal is given up when this returns, so other threads can take their turn before the
    // medium is created and used.
    const std::optional<Terminal> terminal = Terminal::Open();
    if (!terminal)
        return {};
    ShowDetails(*terminal, request, kCustomerDetails);
    return terminal->Ask(kPinPrompt.Text(), Echo::Off);
}

std::u16string MediumProgID(const xml::Node& request)
{
    // A ProgID in the customer's record takes precedence over the table.
    if (std::u16string stored = TextAt(request, u"Customer/SecurityProgID"); !stored.empty())
        return stored;
    const std::u16string detailID = TextAt(request, u"Customer/SecurityMediaDetailID");
    for (const auto& [start, progID] : kMediumProgIDs) {
        // The case counts here: "Pin.TAN.Verfahren" starts with "Pin" and gives the TAN medium,
        // but "pin" would match nothing and leave the result empty.
        if (detailID.starts_with(start))
            return std::u16string(progID);
    }
    return {};
}

// Components do not link the library, so its export is found through the registration of its request hub.
void HandToLibrary(IFNXSecurity* medium)
{
    const auto path = platform::FindClassModule(CLSID_FNXStorage);
    if (!path)
        throw qvCOM::Exception(REGDB_E_CLASSNOTREG);
    const platform::Module library(*path);
    // The export is looked up by name alone, so the signature written here must be kept the same
    // as the library's.
    auto* const setSecurityObject = library.Find<IFNXSecurity*(IUnknown*)>("SetSecurityObject");
    if (!setSecurityObject)
        throw qvCOM::Exception(CO_E_ERRORINDLL);
    setSecurityObject(medium);
}

} // namespace

bool Authenticate(const xml::Node& request, const xml::Node& /*answer*/)
{
    const Secret pin = AskForPin(request);
    // The PIN is not trimmed, unlike the TAN: blanks count as part of it, and only an empty line
    // cancels.
    if (pin.View().empty())
        return false;
    const auto medium = CreateInstance<IFNXSecurity>(MediumProgID(request));
    // The medium gets the PIN first, so that the library receives one that has already been given
    // it.
    Call(medium, &IFNXSecurity::Authenticate, TextAt(request, u"Customer/SecurityMediaID"), pin.Get());
    HandToLibrary(medium.Get());
    return true;
}

bool QueryTan(const xml::Node& request, const xml::Node& answer)
{
    // One terminal is held from the first detail to the answer, which keeps the questions of other
    // threads from getting between them.
    const std::optional<Terminal> terminal = Terminal::Open();
    if (!terminal)
        return false;
    ShowDetails(*terminal, request, kCustomerDetails);
    ShowDetails(*terminal, request, kTanDetails);
    ShowChallenge(*terminal, request);

    const Secret line = terminal->Ask(kTanPrompt.Text(), Echo::On);
    // This is a view into `line`, which must therefore live as long as `tan` is used. A line of
    // blanks becomes empty and counts as cancelled, and no TAN element is added.
    const TextView tan = platform::Trimmed<char16_t>(line.View());
    if (!tan.empty())
        answer.AppendElement(u"TAN").SetText(tan);
    return !tan.empty();
}

} // namespace dialogs
