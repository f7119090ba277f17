#include "banking/ContactChecks.h"

#include "banking/SecurityDetails.h"
#include "messages/qvFNXSegments.h"

namespace {

BString FieldOf(IFNXCustomer& customer, TextView name)
{
    return Call(&customer, &IFNXCustomer::get_Fields, name);
}

BString MediumKindOf(IFNXCustomer& customer)
{
    return FieldOf(customer, u"SecurityMediaDetailID");
}

bool IsSynchronised(IFNXCustomer& customer)
{
    return FieldOf(customer, u"NeedSynchronisation") == u"0";
}

bool HasBankParameterSegment(IFNXCustomer& customer, TextView type)
{
    const auto bankData = Call(&customer, &IFNXCustomer::get_BankData);
    const auto segments = bankData ? Call(bankData, &IFNXBankData::get_Segments) : nullptr;
    return segments &&
           Call(segments, &IFNXSegments::FindSegmentType, type, FNXSegments::kAnyVersion) != frame::kNoPosition;
}

} // namespace

bool IsPinTanMedia(IFNXCustomer& customer)
{
    return FieldOf(customer, u"SecurityMediaType").ParseLeadingNumber() == fnxSecurityMediaPINTAN;
}

bool OffersForPinTan(IFNXCustomer& customer, std::initializer_list<TextView> parameterTypes)
{
    return IsPinTanMedia(customer) &&
           std::ranges::any_of(parameterTypes, [&](TextView type) { return HasBankParameterSegment(customer, type); });
}

bool CanChangePinOf(IFNXCustomer& customer)
{
    return OffersForPinTan(customer, {u"HIPAES", u"DIPAES"}) || _DetailCanChangePin(MediumKindOf(customer));
}

bool CanChangeKeysOf(IFNXCustomer& customer)
{
    return IsSynchronised(customer) && _DetailCanChangeKey(MediumKindOf(customer));
}

bool CanUpgradeKeysOf(IFNXCustomer& customer)
{
    if (!IsSynchronised(customer))
        return false;
    const BString kind = MediumKindOf(customer);
    // With this card it depends on the RDH profile that is in use.
    if (kind == u"Chipkarte.RDH.ZKA")
        return FieldOf(customer, u"SecurityProcedureVersion") == u"5";
    return _DetailCanUpgradeKey(kind);
}
