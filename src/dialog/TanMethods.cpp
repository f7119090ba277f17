#include "dialog/TanMethods.h"

#include "foundation/MessageText.h"
#include "foundation/Utility.h"
#include "hbci/qvFNXSegmentWrapper.h"
#include "messages/SegmentLookup.h"

namespace {

constexpr LONG kNewestHitansVersion = 5;
constexpr LONG kMaxMethods = 98;
constexpr LONG kParameterGroup = 5;

// The elements of HITANS that have one occurrence number: those of one method, or with 1 the general ones.
class MethodElements
{
public:
    MethodElements(qvFNXSegmentWrapper hitans, LONG number) : m_hitans(std::move(hitans)), m_number(number) {}

    BString Text(const BString& name) const { return m_hitans.GetString(kParameterGroup, Numbered(name)); }
    LONG Number(const BString& name) const { return m_hitans.GetLong(kParameterGroup, Numbered(name)); }
    bool Flag(const BString& name) const { return Number(name) != 0; }

private:
    BString Numbered(const BString& name) const { return Format(u"{}{}", name, m_number); }

    qvFNXSegmentWrapper m_hitans;
    LONG m_number;
};

void ReadGeneralParameters(const MethodElements& general, TanMethodParameters& tan)
{
    tan.EinSchrittErlaubt = general.Flag(u"EinSchrittErlaubt");
    tan.MehrereTANPflichtigeGVErlaubt = general.Flag(u"MehrereTANPflichtigeGVErlaubt");
    tan.HashwertVerfahren = general.Number(u"HashwertVerfahren");
    tan.BankenSignatur = general.Number(u"BankenSignatur");
}

// An element that a version lacks reads as empty.
void ReadUniformParameters(const MethodElements& method, TanMethodParameters& tan)
{
    tan.Sicherheitsfunktion = method.Text(u"Sicherheitsfunktion");
    tan.TanProcess = method.Number(u"TANProzess");
    tan.TANVerfahrenID = method.Text(u"TANVerfahrenID");
    tan.TANVerfahrenName = method.Text(u"TANVerfahrenName");
    tan.TANLen = method.Number(u"TANLen");
    tan.TANFormat = method.Number(u"TANFormat");
    tan.RueckgabewertText = method.Text(u"RueckgabewertText");
    tan.MaxLen = method.Number(u"MaxLen");
    tan.AnzahlTANListen = method.Number(u"AnzahlTANListen");
    tan.MehrfachTANErlaubt = method.Flag(u"MehrfachTANErlaubt");
    tan.AuftragsstornoErlaubt = method.Flag(u"AuftragsstornoErlaubt");
    tan.ChallengeKlasseErforderlich = method.Flag(u"ChallengeKlasseErforderlich");
    tan.Initialisierungsmodus = method.Flag(u"Initialisierungsmodus") ? 1 : 0;
    tan.TANMediumBezeichnungErforderlich = method.Number(u"TANMediumBezeichnungErforderlich");
    tan.AnzahlTANMedien = method.Number(u"AnzahlTANMedien");
    tan.ZkaTanVerfahren = method.Text(u"ZkaTanVerfahren");
    tan.ZkaTanVerfahrenVersion = method.Text(u"ZkaTanVerfahrenVersion");
    tan.ChallengeStrukturiert = method.Flag(u"ChallengeStrukturiert");
}

// Later versions have turned some flags into codes.
void ReadVersionedParameters(const MethodElements& method, TanMethodParameters& tan)
{
    if (tan.HitansVersion == 1) {
        tan.ZeitversetzteTANSErlaubt = method.Flag(u"ZeitversetzteTANSErlaubt");
    } else {
        tan.ZeitversetzteTANSErlaubtCode = method.Number(u"ZeitversetzteTANSErlaubt");
        tan.ZeitversetzteTANSErlaubt = tan.ZeitversetzteTANSErlaubtCode == 2 || tan.ZeitversetzteTANSErlaubtCode == 3;
    }
    if (tan.HitansVersion < kNewestHitansVersion) {
        tan.ChallengeBetragErforderlich = method.Flag(u"ChallengeBetragErforderlich");
        tan.SMSAbbuchungskontoErforderlich = method.Flag(u"SMSAbbuchungskontoErforderlich");
    } else {
        tan.SMSAbbuchungskontoErforderlich = method.Text(u"SMSAbbuchungskontoErforderlich") == u"2";
        tan.AuftraggeberkontoErforderlich = method.Text(u"AuftraggeberkontoErforderlich");
    }
}

bool Lists(std::u16string_view list, TextView function)
{
    while (!list.empty()) {
        if (platform::TakeUntil(list, u',') == function)
            return true;
    }
    return false;
}

std::optional<TanMethodParameters> FindMethod(const qvFNXSegmentWrapper& hitans, TextView functions)
{
    for (LONG number = 1; number <= kMaxMethods; ++number) {
        const MethodElements method(hitans, number);
        const BString function = method.Text(u"Sicherheitsfunktion");
        if (function.IsEmpty())
            break;
        if (Lists(functions, function)) {
            TanMethodParameters tan;
            tan.HitansVersion = hitans.GetVersion();
            ReadGeneralParameters(MethodElements(hitans, 1), tan);
            ReadUniformParameters(method, tan);
            ReadVersionedParameters(method, tan);
            return tan;
        }
    }
    return std::nullopt;
}

} // namespace

BString FirstSecurityFunction(TextView list)
{
    return list.substr(0, list.find(u','));
}

BString GetSecurityFunction(const qvFNXCustomerWrapper& customer)
{
    const BString allowed = customer.GetField(u"ITANVerfahren");
    if (allowed.IsEmpty())
        return {};
    const BString chosen = customer.GetField(u"Sicherheitsfunktion");
    return chosen.IsEmpty() ? FirstSecurityFunction(allowed) : chosen;
}

std::optional<TanMethodParameters> GetTanMethodParameters(const qvFNXCustomerWrapper& customer)
{
    const BString functions = GetSecurityFunction(customer);
    if (functions.View().starts_with(kOneStepFunction))
        return std::nullopt;

    const IPtr<IFNXBankData> bankData = Call(customer.Get(), &IFNXCustomer::get_BankData);
    for (LONG version = kNewestHitansVersion; bankData && version >= 1; --version) {
        const qvFNXSegmentWrapper hitans = FindBankSegment(bankData, u"HITANS", version);
        if (!hitans || hitans.GetVersion() != version)
            continue;
        if (std::optional<TanMethodParameters> method = FindMethod(hitans, functions)) {
            customer.SetField(u"Sicherheitsfunktion", method->Sicherheitsfunktion);
            return method;
        }
    }
    ThrowInvalidSecurityFunction(functions);
}

void ThrowInvalidSecurityFunction(TextView function)
{
    std::u16string text(LoadMessageText("FNXErrInvalidSecurityFunction").View());
    ReplaceAll(text, u"{0}", function);
    throw qvCOM::Error(E_FAIL, text);
}

void ThrowTanAborted()
{
    throw qvCOM::Error(E_ABORT, LoadMessageText("FNXErrTANAborted"));
}
