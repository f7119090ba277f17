#include "hbci/Error.h"

#include "foundation/MessageText.h"

namespace qvHBCI {
namespace {

template <class Code>
struct Wording
{
    Code code;
    std::u16string_view text;
};

constexpr Wording<LONG> kReturnCodeTexts[] = {
    {10, u"Entgegengenommen"},
    {20, u"Ausgeführt"},
    {100, u"Beendet"},
    {3010, u"Nicht verfügbar"},
    {3020, u"Korrigiert, da nicht mehr aktuell"},
    {3030, u"Korrigiert, da ungültig"},
    {3040, u"Es liegen weitere Informationen vor"},
    {3050, u"Nicht mehr aktuell"},
    {3060, u"Teilweise liegen Warnungen/Hinweise vor"},
    {3810, u"Zusätzlich Datei abholen"},
    {9000, u"Status indifferent"},
    {9010, u"Verarbeitung nicht möglich"},
    {9020, u"Antwort zu groß"},
    {9030, u"Fehler bei Entschlüsselung"},
    {9040, u"Fehler bei Dekomprimierung"},
    {9050, u"Teilweise fehlerhaft"},
    {9110, u"Unbekannter Aufbau"},
    {9120, u"Nicht erwartet"},
    {9130, u"Inhalt syntaktisch ungültig"},
    {9140, u"Inhalt zu lang"},
    {9145, u"Inhalt zu kurz"},
    {9146, u"Inhalt leer"},
    {9150, u"Belegung nicht erlaubt"},
    {9160, u"Fehlt"},
    {9170, u"Tritt zu oft auf"},
    {9180, u"Wird nicht mehr akzeptiert"},
    {9210, u"Inhaltlich ungültig"},
    {9212, u"Inhalt zu groß"},
    {9215, u"Inhalt zu klein"},
    {9220, u"Einzelposition inhaltlich ungültig"},
    {9230, u"Unzureichendes Guthaben des Kontos"},
    {9310, u"Elektronische Signatur noch nicht hinterlegt"},
    {9320, u"Elektronische Signatur noch nicht freigeschaltet"},
    {9330, u"Elektronische Signatur gesperrt"},
    {9340, u"Elektronische Signatur falsch"},
    {9360, u"Sperrung der Signatur nach weiteren x Falschsignaturen"},
    {9370, u"Signaturberechtigung reicht nicht aus"},
    {9380, u"Benutzer hat keine Auftragsberechtigung"},
    {9390, u"Doppeleinreichung"},
    {9400, u"Allgemeiner Fehler des Sicherheitsmediums"},
    {9800, u"Abgebrochen"},
};

constexpr Wording<Detail> kDetailTexts[] = {
    {Detail::ElementMissingInText, u"DE oder DEG ({}) mit Muß-Status fehlt!"},
    {Detail::ReadFailed, u"Fehler beim lesen der Daten!"},
    {Detail::MemberMissing, u"GD oder GDG ({},{}) mit Muß-Status fehlt!"},
    {Detail::InnerMemberMissing, u"GD innerhalb GDG ({},{}) mit Muß-Status fehlt!"},
    {Detail::ElementMissing, u"DE ({}) mit Muß-Status fehlt!"},
    {Detail::ElementSeparator, u"Trennzeichen nach DE ({}) ist falsch!"},
    {Detail::ElementInvalid, u"DE ({}) Inhalt syntaktisch ungültig!"},
    {Detail::ElementTooLong, u"DE ({}) Inhalt zu lang!"},
    {Detail::ElementTooShort, u"DE ({}) Inhalt zu kurz!"},
    {Detail::MemberSeparator, u"Trennzeichen nach GD ({},{}) ist falsch!"},
    {Detail::MemberInvalid, u"GD ({},{}) Inhalt syntaktisch ungültig!"},
    {Detail::MemberTooLong, u"GD ({},{}) Inhalt zu lang!"},
    {Detail::MemberTooShort, u"GD ({},{}) Inhalt zu kurz!"},
};

TextView ErrorDetailText(Detail detail)
{
    const auto* found = std::ranges::find(kDetailTexts, detail, &Wording<Detail>::code);
    return found != std::end(kDetailTexts) ? found->text : u"";
}

} // namespace

Error::Error(LONG hbciCode, Position position, Detail detail, TextView name, TextView memberName)
    : Exception(qvCOM::ControlError(hbciCode), qvCOM::Location()),
      m_hbciCode(hbciCode),
      m_position(position),
      m_detail(detail),
      m_name(name),
      m_memberName(memberName)
{}

BString Error::Description() const
{
    BString text = Format(u"{:04}:", m_hbciCode);
    if (m_position.dataElement != 0) {
        text.AppendFormat(u"{}", m_position.dataElement);
        if (m_position.groupElement != 0)
            text.AppendFormat(u",{}", m_position.groupElement);
    }

    const std::u16string_view wording =
        m_detail != Detail::None ? ErrorDetailText(m_detail) : ReturnCodeText(m_hbciCode);
    text.Append(u":").Append(fmt::format(wording, m_name, m_memberName));

    if (!m_name.empty()) {
        text.AppendFormat(u":{}", m_name);
        if (!m_memberName.empty())
            text.AppendFormat(u":{}", m_memberName);
    }
    return text.Append(u"'");
}

TextView ReturnCodeText(LONG code)
{
    const auto* found = std::ranges::find(kReturnCodeTexts, code, &Wording<LONG>::code);
    return found != std::end(kReturnCodeTexts) ? found->text : u"Unbekannter Fehler";
}

void ThrowMalformedDescription(qvCOM::Location where)
{
    throw qvCOM::Error(E_FAIL, LoadMessageText("FNXErrSyntax"), where);
}

} // namespace qvHBCI
