/*
 * Reads a bank's parameter segments to choose the pain version for an order and to describe a
 * finished document. FindParameters leads from the account to a segment, ListedFormats reads the
 * formats in it, and VersionChoice narrows them down to one version. The parameters of the order
 * type are asked first, those of the account only when they gave no choice. A missing object on
 * the way counts as a bank that says nothing, not as an error.
 */
#include "sepa/BankFormats.h"

#include "messages/SegmentLookup.h"

#include <vector>

namespace {

constexpr TextView kParameterGroup = u"Parameter1";
constexpr TextView kAccountParameters = u"HISPAS";
constexpr LONG kAnyVersion = 0;
constexpr int kMaxFormats = 98;

IPtr<IFNXSegment> FindParameters(const IPtr<IFNXAccount>& account, TextView type, LONG version)
{
    // The first null makes all the later steps null, and the index -1, so a broken chain ends like
    // a segment type that is not found.
    const auto customer = account ? Call(account, &IFNXAccount::get_Contact) : nullptr;
    const auto bankData = customer ? Call(customer, &IFNXCustomer::get_BankData) : nullptr;
    const auto segments = bankData ? Call(bankData, &IFNXBankData::get_Segments) : nullptr;
    const LONG index = segments ? Call(segments, &IFNXSegments::FindSegmentType, type, version) : -1;
    return index >= 0 ? Call(segments, &IFNXSegments::get_Item, index) : nullptr;
}

// HKCCS has its parameters in HICCSS.
BString ParameterType(TextView orderType)
{
    // A type without K in second place is looked up as it stands. The length is tested first,
    // because the index needs it.
    if (orderType.size() < 2 || orderType[1] != u'K')
        return orderType;
    return Format(u"{}I{}S", orderType.substr(0, 1), orderType.substr(2));
}

std::vector<BString> ListedFormats(const IPtr<IFNXSegment>& parameters)
{
    std::vector<BString> formats;
    // The entries are numbered from 1 without gaps: the first empty one ends the list, and
    // anything after it is not seen. Null parameters give an empty list.
    for (int number = 1; parameters && number <= kMaxFormats; ++number) {
        BString format = GetSegmentString(parameters, kParameterGroup, Format(u"SEPADatenformate{}", number));
        if (format.IsEmpty())
            break;
        formats.push_back(std::move(format));
    }
    return formats;
}

// Goes through a bank's lists, and keeps the best of one family.
class VersionChoice
{
public:
    // Formats of the other family are passed over, and do not count as unsupported either.
    explicit VersionChoice(bool isDebit) : m_family(isDebit ? u"pain.008" : u"pain.001") {}

    void Consider(const IPtr<IFNXSegment>& parameters)
    {
        for (const BString& format : ListedFormats(parameters)) {
            const TextView name = VersionInDescriptor(format);
            if (!name.starts_with(m_family))
                continue;
            const PainVersion* candidate = PainVersionOfDescriptor(format);
            if (candidate && IsReplacedBy(*candidate))
                m_chosen = candidate;
            else if (!candidate && m_firstUnsupported.IsEmpty())
                m_firstUnsupported = name;
        }
    }

    const PainVersion* Chosen() const { return m_chosen; }
    const BString& FirstUnsupported() const { return m_firstUnsupported; }

private:
    bool IsReplacedBy(const PainVersion& candidate) const
    {
        // The first supported format is always taken. Later ones must have a higher generation, so
        // of 2, 3 and 3 the first 3 stays; an Austrian choice is not replaced at all.
        return !m_chosen || (!m_chosen->IsAustrian() && candidate.generation > m_chosen->generation);
    }

    TextView m_family;
    const PainVersion* m_chosen = nullptr;
    // Kept across calls of Consider, so a name from the order's own parameters goes before one
    // from the account's.
    BString m_firstUnsupported;
};

std::u16string LowerCase(TextView text)
{
    std::u16string lower(text);
    std::ranges::transform(lower, lower.begin(), platform::ToLower<char16_t>);
    return lower;
}

std::optional<bool> NationalAccountAllowed(const IPtr<IFNXSegment>& accountParameters)
{
    const Variant allowed =
        Call(accountParameters, &IFNXSegment::get_Item, kParameterGroup, u"NationaleKontoverbindungErlaubt1");
    // Only a real VT_BOOL is an answer. ToBool would turn an empty variant into false, and silence
    // into a refusal.
    return allowed.vt == VT_BOOL ? std::optional(allowed.ToBool()) : std::nullopt;
}

} // namespace

const PainVersion& ChoosePainVersion(const IPtr<IFNXSegment>& order, const IPtr<IFNXAccount>& account)
{
    const BString type = Call(order, &IFNXSegment::get_Type);
    VersionChoice choice(IsDebitSegment(type));
    choice.Consider(FindParameters(account, ParameterType(type), Call(order, &IFNXSegment::get_Version)));
    // Both lists go into the same choice, so what the first one left unsupported is still known
    // when the second is read.
    if (!choice.Chosen())
        choice.Consider(FindParameters(account, kAccountParameters, kAnyVersion));

    if (choice.Chosen())
        return *choice.Chosen();
    // The bank has listed formats of this family, but none that we have; a default would be one it
    // did not name. The default below is for a bank that lists none of the family.
    if (!choice.FirstUnsupported().IsEmpty())
        ThrowUnsupportedVersion(choice.FirstUnsupported());
    return DefaultPainVersion(type);
}

// Whatever the order of the calls that made the document, its namespace is what it is.
SepaDescriptor DetermineDescriptor(const PainDocument& document, const IPtr<IFNXAccount>& account)
{
    SepaDescriptor descriptor{BString(document.Namespace()), {}};
    const auto parameters = FindParameters(account, kAccountParameters, kAnyVersion);
    if (!parameters)
        return descriptor;
    descriptor.nationalAccountAllowed = NationalAccountAllowed(parameters);

    // Both sides are put in lower case, because the search should not depend on how the bank
    // writes the name. A format matches when it contains the version's name anywhere, and the
    // first match wins.
    const std::u16string name = LowerCase(document.Version().name);
    for (const BString& format : ListedFormats(parameters)) {
        if (const std::u16string lower = LowerCase(format); lower.find(name) != TextView::npos) {
            descriptor.text = lower;
            break;
        }
    }
    return descriptor;
}

std::optional<bool> NationalAccountAllowed(const IPtr<IFNXAccount>& account)
{
    const auto parameters = FindParameters(account, kAccountParameters, kAnyVersion);
    return parameters ? NationalAccountAllowed(parameters) : std::nullopt;
}
