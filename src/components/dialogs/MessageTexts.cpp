/*
 * Answers a request for the string table with one element per message, named by the message's key
 * and holding its text in the user's language. Execute.cpp calls AppendStringTable for
 * LoadStringTableRq and adds the status afterwards. The texts are constants in both languages, and
 * Phrase::Text() picks one while the answer is being written, so nothing is cached and a changed
 * locale shows in the next answer. The banking code throws its errors with texts named by such
 * keys, for example FNXErrWrongMedia when a medium names another customer.
 */
#include "components/dialogs/MessageTexts.h"

#include "components/dialogs/Language.h"

namespace dialogs {
namespace {

// Both members point to string literals, which live as long as the module, so nothing is owned or
// freed. An entry needs both languages: a missing one would be a null pointer, and Phrase::Text()
// would try to make a view of it. A literal that is split over several lines is joined without a
// space, so one of the two parts has to bring it. Keep {0} in both languages where it occurs, and
// also the space at the end of the last text, because the version follows directly.
struct Message
{
    // Becomes the name of an XML element, so it has to be a valid one: no spaces, and no digit at
    // the start. Spelling and case must stay as they are, since XML names are case-sensitive and
    // the code that reports an error writes the key out as a literal, as TransactionNeedsTAN does
    // with FNXErrNoPinTan. Nothing here looks for duplicates; a key entered twice would give two
    // elements of the same name.
    const char16_t* key;
    Phrase phrase;
};

// The texts pass through Windows-1252 in the library, so they keep to its characters.
constexpr Message kMessages[] = {
    // Calls that a host made at the wrong time.
    {u"FNXErr1", {u"Es wurde keine Nachricht zum Ausführen übergeben.", u"No message was given to execute."}},
    {u"FNXErr3",
     {u"Der Dialog ist noch mit einer Nachricht beschäftigt. Bitte warten Sie, bis sie abgeschlossen ist.",
      u"The dialog is still busy with a message. Please wait until that is complete."}},
    {u"FNXErr4",
     {u"Der Dialog ist nicht bereit. Er wurde noch nicht begonnen, ist beschäftigt oder ist schon zu Ende.",
      u"The dialog is not ready. It has not been begun, is busy, or has already ended."}},
    {u"FNXErr8",
     {u"Der Dialog kann nicht aus einem seiner eigenen Ereignisse heraus aufgerufen werden.",
      u"The dialog cannot be called from within one of its own events."}},
    {u"FNXErr16",
     {u"Der Dialog läuft bereits. Beenden Sie ihn, bevor Sie ihn neu beginnen.",
      u"The dialog is already running. End it before you begin it again."}},

    // The way to the bank. Whoever loses an answer cannot know whether the bank has carried out the order.
    {u"FNXErr6",
     {u"Die Bank hat nicht rechtzeitig geantwortet. Prüfen Sie, ob Ihr Auftrag ausgeführt wurde, bevor Sie ihn "
      u"wiederholen.",
      u"The bank did not answer in time. Check whether your order was carried out before you repeat it."}},
    {u"FNXErrCommServiceNotSupported",
     {u"Für diesen Bankzugang ist kein unterstützter Übertragungsweg eingestellt. Möglich sind TCP/IP und HTTPS "
      u"(Feld CommunicationsService).",
      u"This bank access names no supported way of communication. TCP/IP and HTTPS are possible (field "
      u"CommunicationsService)."}},
    {u"FNXErrConnectionFailed",
     {u"Die Verbindung zur Bank konnte nicht hergestellt werden. Bitte prüfen Sie Ihre Internetverbindung und die "
      u"Adresse der Bank.",
      u"The bank could not be reached. Please check your internet connection and the address of the bank."}},
    {u"FNXErrConnectionLost",
     {u"Die Verbindung zur Bank wurde unterbrochen. Prüfen Sie, ob Ihr Auftrag ausgeführt wurde, bevor Sie ihn "
      u"wiederholen.",
      u"The connection to the bank was lost. Check whether your order was carried out before you repeat it."}},
    {u"FNXErrDialogAborted",
     {u"Der Dialog mit der Bank wurde abgebrochen. Ein bereits gesendeter Auftrag kann trotzdem ausgeführt worden "
      u"sein.",
      u"The dialog with the bank was aborted. An order that had already been sent may still have been carried out."}},
    {u"FNXErrTransportFailure",
     {u"Die Übertragung ist fehlgeschlagen. Prüfen Sie, ob Ihr Auftrag ausgeführt wurde, bevor Sie ihn wiederholen.",
      u"The transmission failed. Check whether your order was carried out before you repeat it."}},
    {u"FNXErrMalformedResponse",
     {u"Die Antwort der Bank ist fehlerhaft aufgebaut oder gehört nicht zu dieser Nachricht. Das HBCI-Protokoll "
      u"nennt, wenn es eingeschaltet ist, die Einzelheiten.",
      u"The bank's answer is malformed or does not belong to this message. The HBCI trace, when switched on, has the"
      u" details."}},
    {u"FNXErrFints4Resp",
     {u"Die FinTS-4.0-Antwort der Bank konnte nicht gelesen werden.",
      u"The bank's FinTS 4.0 answer could not be read."}},

    // Security. The library puts the security function in the place of {0}.
    {u"FNXErr17",
     {u"Die Antwort der Bank konnte nicht entschlüsselt werden. Möglicherweise kennt die Bank andere Schlüssel als "
      u"Ihr Sicherheitsmedium.",
      u"The bank's answer could not be decrypted. The bank may know other keys than your security medium holds."}},
    {u"FNXErr22",
     {u"Die Signatur der Bank ist ungültig. Die Antwort wurde verändert, oder die Bank hat ihre Schlüssel "
      u"gewechselt.",
      u"The bank's signature is invalid. The answer was altered, or the bank has changed its keys."}},
    {u"FNXErrCustomerSystemIDMissing",
     {u"Dieser Bankzugang hat noch keine Kundensystem-ID. Bitte synchronisieren Sie ihn zuerst.",
      u"This bank access has no customer system id yet. Please synchronise it first."}},
    {u"FNXErrInvalidSecurity",
     {u"Das Sicherheitsverfahren ist unbekannt. Unterstützt werden TAN, RDH und DDV (Feld SecurityProcedureCode).",
      u"The security procedure is unknown. TAN, RDH and DDV are supported (field SecurityProcedureCode)."}},
    {u"FNXErrInvalidSecurityFunction",
     {u"Die Bank lässt das TAN-Verfahren {0} für diesen Zugang nicht zu. Bitte synchronisieren Sie den Zugang und "
      u"wählen Sie ein anderes Verfahren.",
      u"The bank does not allow the TAN method {0} for this access. Please synchronise the access and choose another"
      u" method."}},
    {u"FNXErrNoPinTan",
     {u"Die Bankparameterdaten enthalten keine Angaben zum PIN/TAN-Verfahren. Bitte prüfen Sie die Adresse der Bank "
      u"und synchronisieren Sie den Zugang.",
      u"The bank's parameter data say nothing of PIN/TAN. Please check the address of the bank and synchronise the "
      u"access."}},
    {u"FNXErrTANAborted",
     {u"Es wurde keine TAN eingegeben. Der Auftrag ist nicht freigegeben.",
      u"No TAN was entered. The order has not been authorised."}},
    {u"FNXErrWrongMedia",
     {u"Das Sicherheitsmedium gehört zu einem anderen Benutzer oder zu einer anderen Bank.",
      u"The security medium belongs to another user or to another bank."}},
    {u"InvalidBankKeys",
     {u"Die Schlüssel der Bank stimmen nicht mit dem bekannten Hashwert überein. Bitte wenden Sie sich an Ihre Bank,"
      u" bevor Sie diesen Zugang weiter benutzen.",
      u"The bank's keys do not match their known hash value. Please contact your bank before you go on using this "
      u"access."}},
    {u"InvalidChallengeResource",
     {u"Die eingebauten Challenge-Definitionen sind beschädigt oder verändert worden. Bitte installieren Sie das "
      u"Programm neu.",
      u"The built-in challenge definitions are damaged or have been altered. Please install the program again."}},

    // The stored bank accesses.
    {u"FNXErr15",
     {u"Die Datei der Bankzugänge enthält einen Eintrag, dessen Name nicht aus Länderkennzeichen, Bankleitzahl und "
      u"Benutzerkennung besteht.",
      u"The file of bank accesses holds an entry whose name is not made of country code, bank code and user id."}},
    {u"FNXErrDuplicateContact",
     {u"Für diese Bank und diese Benutzerkennung gibt es bereits einen Bankzugang.",
      u"There is already a bank access for this bank and this user id."}},
    {u"FNXErrDuplicateContactName",
     {u"Es gibt bereits einen Bankzugang mit diesem Namen. Bitte wählen Sie einen anderen.",
      u"There is already a bank access of this name. Please choose another."}},
    {u"FNXErrEmptyContact", {u"Bitte geben Sie dem Bankzugang einen Namen.", u"Please give the bank access a name."}},
    {u"FNXErrInvalidContactChar",
     {u"Der Name eines Bankzugangs darf das Zeichen & nicht enthalten.",
      u"The name of a bank access must not contain the character &."}},

    // The installation and its settings.
    {u"FNXErr9",
     {u"Eine Segmentbeschreibung konnte nicht aus der Registrierung gelesen werden (Schlüssel Syntax).",
      u"A segment description could not be read from the registry (key Syntax)."}},
    {u"FNXErr11",
     {u"Eine Segmentbeschreibung in der Registrierung ist kein Text (Schlüssel Syntax).",
      u"A segment description in the registry is not a text (key Syntax)."}},
    {u"FNXErrSyntax",
     {u"Eine Segmentbeschreibung ist fehlerhaft. Bitte prüfen Sie Ihre eigenen Beschreibungen, falls Sie welche "
      u"hinzugefügt haben.",
      u"A segment description is malformed. Please check your own descriptions, if you have added any."}},
    {u"FNXErrBadDatadirAccess",
     {u"In den Datenordner, den die Einstellung DataDir nennt, kann nicht geschrieben werden. Bitte prüfen Sie die "
      u"Zugriffsrechte.",
      u"The data folder that the setting DataDir names cannot be written. Please check its permissions."}},
    {u"FNXErrBadHomedirAccess",
     {u"In den Datenordner in Ihrem Benutzerverzeichnis kann nicht geschrieben werden. Bitte prüfen Sie die "
      u"Zugriffsrechte.",
      u"The data folder in your home folder cannot be written. Please check its permissions."}},
    {u"FNXErrBadInstallDir",
     {u"Den Installationsordner, den die Einstellung InstallDir nennt, gibt es nicht.",
      u"The installation folder that the setting InstallDir names does not exist."}},
    {u"FNXErrFileAccess",
     {u"Der Datenordner konnte nicht angelegt werden. Bitte prüfen Sie seinen Pfad, die Zugriffsrechte und den "
      u"freien Speicherplatz.",
      u"The data folder could not be created. Please check its path, the permissions and the free disk space."}},
    {u"FNXErrCPLNotFound",
     {u"Das Programm zur Verwaltung der Bankzugänge ist nicht installiert oder lässt sich nicht starten.",
      u"The applet that manages the bank accesses is not installed or cannot be started."}},

    // SEPA. The library appends the version to the last text.
    {u"FNXSepaNotSupportedForSegment",
     {u"Für diesen Auftrag liegt keine SEPA-Nachricht vor. Das Dokument ist leer, oder der Auftrag wird nicht als "
      u"SEPA-Auftrag unterstützt.",
      u"There is no SEPA message for this order. The document is empty, or the order is not supported as a SEPA "
      u"order."}},
    {u"OnlyForDebitSepaOrder",
     {u"Diese Angabe gibt es nur bei SEPA-Lastschriften, nicht bei Überweisungen.",
      u"This property exists only for SEPA direct debits, not for credit transfers."}},
    {u"SepaPainMessageNotSupported",
     {u"Dieses SEPA-Format wird nicht unterstützt: ", u"This SEPA format is not supported: "}},
};

} // namespace

// Writes the whole table whatever the request contains. With LANGUAGE unset or empty and LC_ALL
// set to "en_GB.UTF-8", the locale is cut at the underscore to "en", so the element FNXErr1 holds
// "No message was given to execute." With "de_AT" it holds the German text, and so it does when no
// locale variable is set, because the language then counts as "C". Any further language, such as
// "fr", gets English. An exception on the way ends up in Handle, which reports it in the status.
void AppendStringTable(const xml::Node& answer)
{
    // Each call appends a new table and does not look for an earlier one, so it should run once
    // for an answer. The entries follow in the order of kMessages. The language is worked out anew
    // for each entry from the environment, so a host that changes its locale variables should do
    // so before the request and not during it, or the table could mix both languages.
    const xml::Node table = answer.AppendElement(u"StringTable");
    for (const Message& message : kMessages)
        table.AppendElement(message.key).SetText(message.phrase.Text());
}

} // namespace dialogs
