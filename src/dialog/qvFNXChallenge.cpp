#include "dialog/qvFNXChallenge.h"

#include "banking/TanMethodParameters.h"
#include "dialog/ChallengeParameterSet.h"
#include "messages/SegmentLookup.h"

namespace {

// HKTAN 3 and 4 give the order's type as the first parameter. From version 5 on it has an element of its own.
constexpr LONG kFirstVersionWithTypeParameter = 3;
constexpr LONG kFirstVersionWithHhd14 = 5;

constexpr TextView kOrderingAccountRequired = u"2";
constexpr TextView kOrderingAccount = u"AuftraggeberKontoverbindung1";
constexpr TextView kAccountElements[] = {
    u"IBAN1", u"BIC1", u"Kontonummer1", u"Unterkontomerkmal1", u"Laenderkennzeichen1", u"Kreditinstitutcode1"};

template <class T>
const T& Require(const ChallengeDefinitions::ByName<T>& entries, TextView name, TextView complaint, TextView subject)
{
    const auto entry = entries.find(name);
    if (entry == entries.end())
        throw qvCOM::Error(E_FAIL, Format(u"{}: {}", complaint, subject));
    return entry->second;
}

const std::u16string& ParameterSetName(const ChallengeDefinitions& definitions, TextView challengeSet, TextView type)
{
    const auto& orders = Require(definitions.challengeSets, challengeSet,
                                 u"Missing challenge definition requiered for ordersegment", type);
    return Require(orders, type, u"There are no challenge parameters in the set for ordersegment", type);
}

ChallengeParameterSet Evaluate(const ChallengeDefinitions& definitions, TextView challengeSet,
                               const std::u16string& name, const IPtr<IFNXSegment>& order, bool isAmountRequired)
{
    const auto& definition = Require(definitions.parameterSets, name, u"Challenge parameter not found", name);
    ChallengeParameterSet set{.Name = name, .Class = definition.challengeClass, .Values = {}, .NextSet = {}};
    for (const ChallengeParameter& parameter : definition.parameters) {
        if (isAmountRequired || !parameter.isAmount)
            set.GetChallengeParameterValue(challengeSet, parameter, order);
        if (!set.NextSet.empty())
            return Evaluate(definitions, challengeSet, set.NextSet, order, isAmountRequired);
    }
    return set;
}

// An element that cannot be set is left out.
void Put(const IPtr<IFNXSegment>& hktan, TextView group, const Variant& element, TextView text)
{
    hktan->put_Item(Variant(group), element, Variant(text));
}

void CopyOrderingAccount(const IPtr<IFNXSegment>& order, const IPtr<IFNXSegment>& hktan)
{
    for (const TextView element : kAccountElements) {
        if (const BString text = GetSegmentString(order, kOrderingAccount, element); !text.IsEmpty())
            Put(hktan, kOrderingAccount, element, text);
    }
}

} // namespace

void FNXChallenge::FindChallengeBank(TextView bankCode)
{
    if (std::optional<ChallengeBank> bank = ::FindChallengeBank(bankCode))
        m_bankHash = std::move(bank->hash);
}

void FNXChallenge::GenerateChallenge(const TanMethodParameters* method, const IPtr<IFNXSegment>& hktan,
                                     const IPtr<IFNXSegment>& order, bool isAmountRequired) const
{
    const auto definitions = LoadedChallengeDefinitions();
    if (!definitions)
        throw qvCOM::Error(E_FAIL, u"FNXChallenge not initialized");
    if (!order)
        throw qvCOM::Error(E_FAIL, u"Missing ordersegment, cannot generate the challenge");
    const BString type = Call(order, &IFNXSegment::get_Type);
    if (type == u"HKTAN")
        return;

    const LONG version = Call(hktan, &IFNXSegment::get_Version);
    const TextView challengeSet = version >= kFirstVersionWithHhd14 ? kChallengeSetHhd14 : kChallengeSetGad;
    ChallengeParameterSet set = Evaluate(*definitions, challengeSet, ParameterSetName(*definitions, challengeSet, type),
                                         order, isAmountRequired);

    Put(hktan, u"ChallengeKlasse1", 1, set.Class);
    if (version >= kFirstVersionWithHhd14) {
        Put(hktan, u"AuftragsSegmentkennung1", 1, type);
        if (method && method->AuftraggeberkontoErforderlich == kOrderingAccountRequired)
            CopyOrderingAccount(order, hktan);
    } else if (version >= kFirstVersionWithTypeParameter) {
        set.Values.insert(set.Values.begin(), type);
    }
    for (LONG position = 1; const BString& value : set.Values)
        Put(hktan, u"ParameterChallengeKlasse1", position++, value);
}
