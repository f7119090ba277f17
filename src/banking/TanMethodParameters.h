// The parameters of a customer's two-step TAN method, with the TAN state of the running dialog operation. The dialog
// owns the record, and the TAN request shows it to the user.
#pragma once

#include "qvcom/qvCOM.h"

// The parameters bear the names of their HITANS elements. One that the HITANS version lacks keeps its starting value.
struct TanMethodParameters
{
    static constexpr LONG kUndetermined = -1;

    // Starts a new operation. The parameters of the method stay.
    void Reset()
    {
        OrderMessage = nullptr;
        SecondSignatoryContact = nullptr;
        SecondSignatorySecurity = nullptr;
        RequiredSignatures = RemainingSignatures = kUndetermined;
        TanDialogCount = 0;
    }

    LONG HitansVersion = 0; // Also the version of every HKTAN.
    bool EinSchrittErlaubt = false;
    bool MehrereTANPflichtigeGVErlaubt = false;
    LONG HashwertVerfahren = 0; // 0: none, 1: RIPEMD-160, 2: SHA-1.
    LONG BankenSignatur = 0;

    BString Sicherheitsfunktion;
    LONG TanProcess = 0; // 1: the TAN comes before the order, 2: after it.
    BString TANVerfahrenID;
    BString TANVerfahrenName;
    LONG TANLen = 0;
    LONG TANFormat = 0;
    BString RueckgabewertText;
    LONG MaxLen = 0;
    LONG AnzahlTANListen = 0;
    bool MehrfachTANErlaubt = false;
    bool ZeitversetzteTANSErlaubt = false;
    LONG ZeitversetzteTANSErlaubtCode = 0;
    bool AuftragsstornoErlaubt = false;
    bool ChallengeKlasseErforderlich = false;
    bool ChallengeBetragErforderlich = false;
    LONG Initialisierungsmodus = 0;
    LONG TANMediumBezeichnungErforderlich = 0; // 2: the name must be sent.
    LONG AnzahlTANMedien = 0;
    BString ZkaTanVerfahren;
    BString ZkaTanVerfahrenVersion;
    bool SMSAbbuchungskontoErforderlich = false;
    bool ChallengeStrukturiert = false;
    BString AuftraggeberkontoErforderlich; // "2": HKTAN names the ordering account.

    IPtr<IFNXMessage> OrderMessage; // While a follow-up HKTAN is under way.
    LONG RequiredSignatures = kUndetermined;
    LONG RemainingSignatures = kUndetermined;
    IPtr<IFNXContact2> SecondSignatoryContact;
    IPtr<IFNXSecurity> SecondSignatorySecurity;
    LONG TanDialogCount = 0;
};
