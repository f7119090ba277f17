#include "banking/OptimalSegment.h"

#include "banking/AccountSegments.h"
#include "messages/SegmentLookup.h"
#include "messages/qvFNXSegments.h"

#include <map>

namespace {

struct TypeNames
{
    std::u16string order;
    std::u16string parameters;
};

TypeNames TypeNamesOf(TextView type)
{
    constexpr size_t kPrefixLength = 2;
    constexpr size_t kCodeLength = 3;
    if (type.size() < kPrefixLength)
        throw qvCOM::Exception(E_FAIL);

    std::u16string parameters(type);
    if (type[1] == u'K') {
        parameters[1] = u'I';
        parameters += u'S';
    }
    std::u16string order = parameters.substr(0, kPrefixLength + kCodeLength);
    order[1] = u'K';
    return {order, parameters};
}

IPtr<IFNXSegments> BankSegmentsOf(IFNXCustomer& customer)
{
    const auto bankData = Call(&customer, &IFNXCustomer::get_BankData);
    return bankData ? Call(bankData, &IFNXBankData::get_Segments) : nullptr;
}

bool HasInternationalData(IFNXAccount1& account)
{
    BString iban;
    BString bic;
    // What cannot be read counts as missing.
    account.get_IBAN(iban.Receive());
    account.get_BIC(bic.Receive());
    return !iban.IsEmpty() && !bic.IsEmpty();
}

// With any other usage, an order that the UPD do not list may still be allowed.
bool ListsEveryAllowedOrder(IFNXCustomer& customer)
{
    const auto accountData = Call(&customer, &IFNXCustomer::get_AccountData);
    const auto userData = accountData ? Call(accountData, &IFNXAccountData::get_UserData) : nullptr;
    return userData && GetSegmentLong(userData, u"UPDVerwendung1", 1) == 0;
}

bool IsOrderAllowed(IFNXAccount1& account, IFNXCustomer& customer, TextView order)
{
    const auto segment = Call(&account, &IFNXAccount::get_Segment);
    return !segment || !ListsEveryAllowedOrder(customer) || AccountListsOrder(segment, order);
}

// The first segment of each version, the highest version first.
auto SegmentsByVersion(const IPtr<IFNXSegments>& segments, TextView type)
{
    std::map<LONG, IPtr<IFNXSegment>, std::greater<>> found;
    for (LONG i = 0, count = Call(segments, &IFNXSegments::get_Count); i < count; ++i) {
        const auto segment = Call(segments, &IFNXSegments::get_Item, i);
        if (Call(segment, &IFNXSegment::get_Type).View() == type)
            found.emplace(Call(segment, &IFNXSegment::get_Version), segment);
    }
    return found;
}

bool NamesOrderingAccountInternationally(const IPtr<IFNXSyntaxElements>& elements)
{
    constexpr LONG kHeadElements = 5;
    LONG accountEnd = 0;
    for (LONG i = kHeadElements, count = Call(elements, &IFNXSyntaxElements::get_Count); i < count; ++i) {
        const auto element = Call(elements, &IFNXSyntaxElements::get_Item, i);
        const BString name = Call(element, &IFNXSyntaxElement::get_Name);
        // The members of a group follow it, and its minimum length is their number.
        if (name.View() == u"AuftraggeberKontoverbindung")
            accountEnd = i + 1 + Call(element, &IFNXSyntaxElement::get_MinLength);
        else if (i < accountEnd && (name.View() == u"IBAN" || name.View() == u"BIC"))
            return true;
    }
    return false;
}

// An order that has no description is not known to take one.
bool TakesNationalAccount(TextView order, LONG version)
{
    const auto description =
        Call(CreateInstance<IFNXSyntax>(CLSID_FNXSyntax), &IFNXSyntax::FindSegment, order, version);
    return description &&
           !NamesOrderingAccountInternationally(Call(description, &IFNXSyntaxSegment::get_SyntaxElements));
}

} // namespace

bool GetNationalAccountAllowed(IFNXCustomer& customer)
{
    const auto segments = BankSegmentsOf(customer);
    if (!segments)
        return false;
    const LONG position = Call(segments, &IFNXSegments::FindSegmentType, u"HISPAS", FNXSegments::kAnyVersion);
    if (position == frame::kNoPosition)
        return true;
    const Variant allowed = Call(Call(segments, &IFNXSegments::get_Item, position), &IFNXSegment::get_Item,
                                 u"Parameter1", u"NationaleKontoverbindungErlaubt1");
    return allowed.vt != VT_BOOL || allowed.ToBool();
}

IPtr<IFNXSegment> FindOptimalBPDSegment(IFNXAccount1& account, TextView type, LONG maxVersion)
{
    const TypeNames names = TypeNamesOf(type);
    const bool hasInternationalData = HasInternationalData(account);
    const auto customer = Call(&account, &IFNXAccount::get_Contact);
    if (!customer || !IsOrderAllowed(account, *customer, names.order))
        return nullptr;
    const auto segments = BankSegmentsOf(*customer);
    if (!segments)
        return nullptr;

    const bool fillsEveryVersion = hasInternationalData || GetNationalAccountAllowed(*customer);
    for (const auto& [version, segment] : SegmentsByVersion(segments, names.parameters)) {
        const bool isWithinLimit = maxVersion <= 0 || version <= maxVersion;
        if (isWithinLimit && (fillsEveryVersion || TakesNationalAccount(names.order, version)))
            return segment;
    }
    return nullptr;
}
