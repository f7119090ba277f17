/*
 * Implements the helpers that the steps of the bank share: they turn result codes into returns,
 * look up users and bank keys, check which bank a segment names and log mistakes. State that
 * outlasts a message, such as keys and the list of mistakes, lives in BankState; a Visit refers to
 * it while it works on one message. The checks report failure by throwing a Mistake through
 * Require.
 */
#include "bank/Visit.h"

namespace testbank {

Return Standard(Code code, std::vector<std::string> parameters)
{
    // A new Code needs a text here too, or at throws std::out_of_range instead of giving the
    // client an answer.
    static const std::map<Code, std::string> texts = {
        {Code::Received, "Nachricht entgegengenommen."},
        {Code::Done, "Auftrag ausgeführt."},
        {Code::TanNeeded, "Auftrag empfangen, TAN erforderlich."},
        {Code::DialogEnded, "Dialog beendet."},
        {Code::NoEntries, "Keine Umsätze vorhanden."},
        {Code::ParametersFollow, "Aktuelle Parameterdaten folgen."},
        {Code::Warnings, "Es liegen Hinweise vor."},
        {Code::IniLetterNeeded, "Ini-Brief erforderlich."},
        {Code::IniLetterNotNeeded, "Ini-Brief nicht erforderlich."},
        {Code::KeysKnown, "Schlüssel liegen bereits vor."},
        {Code::AllowedFunctions, "Zugelassene TAN-Verfahren."},
        {Code::NotPossible, "Verarbeitung nicht möglich."},
        {Code::Errors, "Die Nachricht enthält Fehler."},
        {Code::Malformed, "Unbekannter Aufbau."},
        {Code::Unexpected, "Nicht erwartet."},
        {Code::InvalidSyntax, "Inhalt syntaktisch ungültig."},
        {Code::Invalid, "Inhaltlich ungültig."},
        {Code::KeyUnknown, "Schlüssel nicht hinterlegt."},
        {Code::KeysLocked, "Schlüssel gesperrt."},
        {Code::BadSignature, "Signatur falsch."},
        {Code::TooFewSignatures, "Zu wenige Signaturen."},
        {Code::NotAllowed, "Keine Berechtigung."},
        {Code::Duplicate, "Doppeleinreichung."},
        {Code::Aborted, "Dialog abgebrochen."},
        {Code::BadTan, "TAN ungültig."},
        {Code::BadPin, "PIN ungültig."},
    };
    return {static_cast<int>(code), texts.at(code), std::move(parameters)};
}

User& BankState::UserNamed(const std::string& id)
{
    // Points into the configuration, so changes made through the result last beyond the message.
    User* user = FindBy(config.users, id, &User::id);
    Require(user, Code::Invalid, "unknown user \"{}\"", id);
    return *user;
}

// Keys are made on first use, so that PIN/TAN tests do not wait for primes.
const RsaKey& BankState::Key(char type)
{
    // The lookup inserts an empty key if there is none, and the empty modulus marks it as not yet
    // generated. Since the version is part of the map's key, raising cipherKeyVersion makes a new
    // cipher key and leaves the old one in place.
    RsaKey& key = keys[{type, KeyVersion(type)}];
    if (key.modulus.empty())
        key = GenerateRsaKey(config.keyBits);
    return key;
}

void Visit::RequireThisBank(const Segment& segment, int group, int element) const
{
    // Country and code are adjacent elements, joined as in BankId: "280" and "12345678" give
    // "280:12345678". Missing elements leave just ":", which does not match.
    const std::string named = segment.Get(group, element) + ':' + segment.Get(group, element + 1);
    Require(named == BankId(), Code::Invalid, "{} names the bank {}, not {}", segment.Type(), named, BankId());
}

std::vector<std::string> Visit::SignerNames() const
{
    std::vector<std::string> names;
    for (const Signer& signer : signers)
        names.push_back(signer.user);
    return names;
}

void Visit::Note(const Mistake& mistake)
{
    // Gives lines such as "9120 HKTAN outside PIN/TAN (message 2 of dialog D1)".
    bank.mistakes.push_back(fmt::format("{} {} (message {} of dialog {})", static_cast<int>(mistake.code),
                                        mistake.description, messageNumber, dialogId));
}

} // namespace testbank
