#include "banking/ComputedFields.h"

#include "banking/SecurityDetails.h"
#include "banking/UserRequests.h"
#include "banking/qvFNXCustomer.h"
#include "foundation/Settings.h"
#include "foundation/Utility.h"
#include "hbci/Protocol.h"
#include "messages/SecurityCodes.h"
#include "qvcom/Upcalls.h"

namespace {

constexpr TextView kUsualMinPinLength = u"5";
// What the segment that changes the PIN has room for.
constexpr TextView kMaxPinLengthOfHbci2 = u"6";
constexpr TextView kMaxPinLengthOfFinTS3 = u"99";

BString Flag(bool value)
{
    return value ? u"1" : u"0";
}

BString DetailID(FNXCustomer& customer)
{
    return customer.GetField(u"SecurityMediaDetailID");
}

bool HasPinTanDetails(FNXCustomer& customer)
{
    return _MediaTypeFromName(DetailID(customer)) == fnxSecurityMediaPINTAN;
}

bool IsPinTanCustomer(FNXCustomer& customer)
{
    return ParseLong(customer.GetField(u"SecurityMediaType")) == fnxSecurityMediaPINTAN;
}

bool SpeaksFinTS3(FNXCustomer& customer)
{
    return ParseLong(customer.GetField(u"HBCIVersion")) >= kHbci300;
}

bool BankOffers(FNXCustomer& customer, TextView segmentType)
{
    return static_cast<bool>(customer.FirstBankSegment(segmentType));
}

bool NeedsSynchronisation(FNXCustomer& customer)
{
    if (IsPersistBPD() && !customer.HasBankParameterData())
        return true;
    const BString status = customer.GetField(u"CustomerSystemStatus");
    return (status == u"1" || status == u"2") && customer.GetField(u"CustomerSystemID").IsEmpty();
}

BString BPDVersion(FNXCustomer& customer)
{
    return Format(u"{}", Call(customer.EnsureBankData(), &IFNXBankData::get_Version));
}

BString UPDVersion(FNXCustomer& customer)
{
    return Format(u"{}", Call(customer.EnsureAccountData(), &IFNXAccountData::get_Version));
}

BString ITanBankSignature(FNXCustomer& customer)
{
    if (!IsPinTanCustomer(customer) || !SpeaksFinTS3(customer))
        return Flag(false);
    const auto bank = FindChallengeBank(customer.GetField(u"BankCode"));
    return Flag(bank && !bank->hash.IsEmpty());
}

BString PrepareSingleTANRq(FNXCustomer& customer)
{
    return OpenTanDialog(customer.Identity(), nullptr, nullptr, {}, {});
}

BString ITanSupported(FNXCustomer& customer)
{
    const BString allowed = customer.GetField(u"ITANVerfahren");
    const BString chosen = customer.GetField(u"Sicherheitsfunktion");
    const bool isOneStep = (chosen.IsEmpty() ? allowed : chosen).View().starts_with(kOneStepFunction);
    return allowed.IsEmpty() || isOneStep ? u"" : u"1";
}

bool CanChangePassphrase(FNXCustomer& customer)
{
    if (const BString id = DetailID(customer); !id.IsEmpty())
        return _DetailCanChangePin(id);
    if (IsPinTanCustomer(customer))
        return true;

    const BString progID = customer.GetField(u"SecurityProgID");
    IPtr<IFNXSecurity> security;
    try {
        security = CreateInstance<IFNXSecurity>(progID);
    } catch (const platform::ComError&) {
        return false;
    }
    return !Call(security, &IFNXSecurity::get_Parameter, u"CanChangePassphrase").IsEmpty();
}

BString SecurityMediaDescription(FNXCustomer& customer)
{
    return _GetSecurityDetail(DetailID(customer), u"Description");
}

BString SecurityMediaType(FNXCustomer& customer)
{
    const LONG type = _MediaTypeFromName(DetailID(customer));
    if (type == kUnknownMediaType)
        return customer.GetUncomputedField(u"SecurityMediaType");
    return NumberText(type);
}

std::optional<BString> PinLengthOfBank(FNXCustomer& customer, TextView element)
{
    const auto parameters = customer.FirstBankSegment(u"HIPINS");
    const Variant length = parameters ? Call(parameters, &IFNXSegment::get_Item, u"Parameter1", element) : Variant();
    return length.vt == VT_I4 ? std::optional(length.ToBString()) : std::nullopt;
}

BString MinPinLength(FNXCustomer& customer)
{
    if (HasPinTanDetails(customer)) {
        if (const auto length = PinLengthOfBank(customer, u"MinPINLaenge1"))
            return *length;
    }
    return _GetSecurityDetail(DetailID(customer), u"MinPinLength");
}

BString MaxPinLength(FNXCustomer& customer)
{
    if (HasPinTanDetails(customer)) {
        if (const auto length = PinLengthOfBank(customer, u"MaxPINLaenge1"))
            return *length;
        if (BankOffers(customer, u"DIPAES"))
            return kMaxPinLengthOfHbci2;
        if (BankOffers(customer, u"HIPAES"))
            return SpeaksFinTS3(customer) ? kMaxPinLengthOfFinTS3 : kMaxPinLengthOfHbci2;
    }
    return _GetSecurityDetail(DetailID(customer), u"MaxPinLength");
}

BString GetPinRequirements(FNXCustomer& customer)
{
    std::u16string text(_GetSecurityDetail(DetailID(customer), u"PinRequirements").View());
    if (HasPinTanDetails(customer)) {
        const BString length = MinPinLength(customer);
        ReplaceAll(text, u"{0}", ParseLong(length) != 0 ? length.View() : kUsualMinPinLength);
    }
    return text;
}

template <bool (*DetailAllows)(TextView)>
BString KeyOperationAllowed(FNXCustomer& customer)
{
    return Flag(!NeedsSynchronisation(customer) && DetailAllows(DetailID(customer)));
}

bool ContainsNoCase(TextView text, TextView part)
{
    return !std::ranges::search(text, part, {}, platform::ToLower<char16_t>, platform::ToLower<char16_t>).empty();
}

// The setting holds pairs of the form "https://first|/second", separated by ";". An address must contain both texts.
bool MatchesAsynchronTanPattern(TextView address)
{
    const BString setting = GetSetting(u"ForceAsynchronTANPatterns");
    for (std::u16string_view pairs = setting.View(); !pairs.empty();) {
        std::u16string_view second = platform::TakeUntil(pairs, u';');
        const std::u16string_view first = platform::TakeUntil(second, u'|');
        if (ContainsNoCase(address, platform::Trimmed(first)) && ContainsNoCase(address, platform::Trimmed(second)))
            return true;
    }
    return false;
}

BString ForceAsynchronTAN(FNXCustomer& customer)
{
    if (MatchesAsynchronTanPattern(customer.GetField(u"CommunicationsAddress")))
        return Flag(true);
    return customer.GetUncomputedField(u"ForceAsynchronTAN");
}

BString Compress(FNXCustomer& customer)
{
    const auto response = customer.EnsureInitResponse();
    return Flag(response && Call(response, &IFNXFinTS4InitResponse::get_Compress));
}

struct ComputedField
{
    TextView name;
    FieldRule rule;
};

constexpr ComputedField kComputedFields[] = {
    {u"NeedSynchronisation", [](FNXCustomer& customer) { return Flag(NeedsSynchronisation(customer)); }},
    {u"BPDVersion", BPDVersion},
    {u"UPDVersion", UPDVersion},
    {u"ITanBankSignature", ITanBankSignature},
    {u"PrepareSingleTANRq", PrepareSingleTANRq},
    {u"ITanSupported", ITanSupported},
    {u"SEPASupported", [](FNXCustomer& customer) { return Flag(BankOffers(customer, u"HISPAS")); }},
    {u"TanMediumSupported", [](FNXCustomer& customer) { return Flag(BankOffers(customer, u"HITABS")); }},
    {u"CanChangePassphrase", [](FNXCustomer& customer) { return Flag(CanChangePassphrase(customer)); }},
    {u"SecurityMediaDescription", SecurityMediaDescription},
    {u"SecurityMediaType", SecurityMediaType},
    {u"MinPinLength", MinPinLength},
    {u"MaxPinLength", MaxPinLength},
    {u"PinRequirements", GetPinRequirements},
    {u"CanChangeKeys", KeyOperationAllowed<_DetailCanChangeKey>},
    {u"CanUpdateBankKeys", KeyOperationAllowed<_DetailCanUpdateBankKeys>},
    {u"CanUpgradeKeys", KeyOperationAllowed<_DetailCanUpgradeKey>},
    {u"ForceAsynchronTAN", ForceAsynchronTAN},
    {u"Compress", Compress},
};

// Most fields that the library reads are not computed, and most of those have a length that no computed one has.
constexpr uint64_t kComputedNameLengths = [] {
    uint64_t lengths = 0;
    for (const ComputedField& field : kComputedFields)
        lengths |= uint64_t{1} << field.name.size();
    return lengths;
}();
constexpr size_t kLongestLengthInMask = 63;
static_assert(std::ranges::all_of(kComputedFields, [](const ComputedField& field) {
    return field.name.size() <= kLongestLengthInMask;
}));

} // namespace

FieldRule FindComputedField(TextView name)
{
    if (name.size() > kLongestLengthInMask || (kComputedNameLengths & (uint64_t{1} << name.size())) == 0)
        return nullptr;
    const auto* found = std::ranges::find_if(
        kComputedFields, [&](const ComputedField& field) { return platform::EqualsNoCase(field.name, name); });
    return found != std::end(kComputedFields) ? found->rule : nullptr;
}
