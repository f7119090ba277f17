#include "sepa/PainVersion.h"

#include "foundation/MessageText.h"

#include <span>

namespace {

constexpr TextView kTransfers2006 = u"pain.001.001.02";
constexpr TextView kDebits2006 = u"pain.008.001.01";
constexpr TextView kTransfers2009 = u"CstmrCdtTrfInitn";
constexpr TextView kDebits2009 = u"CstmrDrctDbtInitn";

// clang-format off
constexpr PainVersion kVersions[] = {
    // name              namespace                                          element         group    gen instr. no BIC
    {u"pain.001.001.02", u"urn:sepade:xsd:pain.001.001.02",                 kTransfers2006, u"GRPD", 1,  false, false},
    {u"pain.001.002.02", u"urn:swift:xsd:$pain.001.002.02",                 kTransfers2006, u"MIXD", 2,  false, false},
    {u"pain.001.002.03", u"urn:iso:std:iso:20022:tech:xsd:pain.001.002.03", kTransfers2009, u"",     3,  false, false},
    {u"pain.001.003.03", u"urn:iso:std:iso:20022:tech:xsd:pain.001.003.03", kTransfers2009, u"",     4,  false, true},
    {u"pain.008.001.01", u"urn:sepade:xsd:pain.008.001.01",                 kDebits2006,    u"GRPD", 1,  false, false},
    {u"pain.008.002.01", u"urn:swift:xsd:$pain.008.002.01",                 kDebits2006,    u"MIXD", 2,  true,  false},
    {u"pain.008.002.02", u"urn:iso:std:iso:20022:tech:xsd:pain.008.002.02", kDebits2009,    u"",     3,  true,  false},
    {u"pain.008.003.02", u"urn:iso:std:iso:20022:tech:xsd:pain.008.003.02", kDebits2009,    u"",     4,  true,  true},
    {u"ISO.pain.001.001.02.austrian.002a",
                         u"urn:iso:std:iso:20022:tech:xsd:pain.001.001.02", kTransfers2006, u"MIXD", 0,  false, false},
    {u"ISO.pain.008.001.01.austrian.002a",
                         u"urn:iso:std:iso:20022:tech:xsd:pain.008.001.01", kDebits2006,    u"MIXD", 0,  false, false},
    {u"pain.001.001.03.austrian.003",
                         u"urn:iso:std:iso:20022:tech:xsd:pain.001.001.03", kTransfers2009, u"",     0,  false, true},
    {u"pain.008.001.02.austrian.003",
                         u"urn:iso:std:iso:20022:tech:xsd:pain.008.001.02", kDebits2009,    u"",     0,  true,  false},
};
// clang-format on

constexpr TextView kCoreSegments[] = {u"HKCDS", u"HIDBS", u"HKCDD", u"HKDSE", u"HKDME", u"HKDSA", u"HKDSL",
                                      u"HKDDA", u"HKDDL", u"HKDDB", u"HKDDU", u"HKDDN", u"HKDDE"};
constexpr TextView kCor1Segments[] = {u"HKDMC", u"HKDSC"};
constexpr TextView kB2BSegments[] = {u"HKBDS", u"HKBSE", u"HKBSA", u"HKBSL", u"HKBDD", u"HKBME", u"HKBML"};

bool IsAmong(TextView type, std::span<const TextView> types)
{
    return std::ranges::find(types, type) != types.end();
}

const PainVersion* FirstVersion(const auto& matches)
{
    const auto* found = std::ranges::find_if(kVersions, matches);
    return found != std::end(kVersions) ? found : nullptr;
}

} // namespace

const PainVersion* FindPainVersion(TextView name)
{
    return FirstVersion([&](const PainVersion& version) { return platform::EqualsNoCase(version.name, name); });
}

const PainVersion* PainVersionOfNamespace(TextView uri)
{
    if (const auto* exact = FirstVersion([&](const PainVersion& version) { return version.targetNamespace == uri; }))
        return exact;
    return FirstVersion([&](const PainVersion& version) { return uri.find(version.name) != TextView::npos; });
}

const PainVersion* PainVersionOfDescriptor(TextView descriptor)
{
    const TextView wanted = VersionInDescriptor(descriptor);
    return FirstVersion([&](const PainVersion& version) { return VersionInDescriptor(version.name) == wanted; });
}

TextView VersionInDescriptor(TextView descriptor)
{
    if (const size_t start = descriptor.find(u"pain"); start != TextView::npos)
        descriptor.remove_prefix(start);
    return descriptor.substr(0, descriptor.find(u".xsd"));
}

const PainVersion& DefaultPainVersion(TextView segmentType)
{
    return *FindPainVersion(IsDebitSegment(segmentType) ? u"pain.008.001.01" : u"pain.001.001.02");
}

void ThrowUnsupportedVersion(TextView name)
{
    throw qvCOM::Error(E_FAIL, LoadMessageText("SepaPainMessageNotSupported").Append(name));
}

bool IsDebitSegment(TextView type)
{
    return IsAmong(type, kCoreSegments) || IsCor1Segment(type) || IsB2BSegment(type);
}

bool IsCor1Segment(TextView type)
{
    return IsAmong(type, kCor1Segments);
}

bool IsB2BSegment(TextView type)
{
    return IsAmong(type, kB2BSegments);
}
