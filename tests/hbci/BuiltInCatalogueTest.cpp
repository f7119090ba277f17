/*
 * Checks the built-in catalogue by using it. EntriesOf cuts a section of the resource into pairs,
 * and for each distinct description a Sample makes fitting values and puts them into a segment. It
 * looks for them again after the segment has been turned into bytes and read back, and the bytes
 * must stay the same when the segment is formed anew or copied through XML. The other tests
 * compare the version lookup with the listed versions and a fixed table, and look for one common
 * account name.
 */
#include "frame/Resources.h"
#include "hbci/Catalogue.h"
#include "hbci/qvFNXSegmentWrapper.h"
#include "messages/qvFNXSegment.h"
#include "platform/system/CodePage.h"
#include "support/Support.h"

#include <unordered_set>

using namespace qvHBCI;
using namespace test;

namespace {

// Enough to tell occurrences apart, and few enough to leave most lists with unused positions.
constexpr LONG kMaxOccurrences = 2;
constexpr LONG kMaxLength = 35;

// The lines of a section, each cut at its "=".
std::vector<std::pair<std::string_view, std::string_view>> EntriesOf(const std::string& section)
{
    std::string_view text = frame::FindResource("QVHBCIDAT").value();
    // Removes no more than the opening bracket, so that the next search for "[" stops at the
    // following section. The rest of the heading has no "=" and is dropped below. With its closing
    // bracket in the search, "HBCI" does not find "HBCI200".
    text.remove_prefix(text.find("[" + section + "]") + 1);
    text = text.substr(0, text.find('['));
    std::vector<std::pair<std::string_view, std::string_view>> entries;
    while (!text.empty()) {
        std::string_view line = platform::Trimmed(platform::TakeUntil(text, '\n'));
        if (const std::string_view key = platform::TakeUntil(line, '='); !line.empty())
            entries.emplace_back(key, line);
    }
    return entries;
}

LONG Number(std::string_view digits)
{
    // stoi stops at the first character that is no digit, so a list such as "6,5" gives 6.
    return std::stoi(std::string(digits));
}

// Objects are compared by the bytes they save, since two objects with equal content still have
// different pointers.
BString ContentOf(const Variant& value)
{
    return value.IsObject() ? BString(frame::SaveObjectToBytes(value.punkVal)) : value.ToBString();
}

// Mandatory takes the fewest occurrences and the shortest values, Full up to kMaxOccurrences and
// kMaxLength where the description allows them.
enum class Fill
{
    Mandatory,
    Full
};

// Values that fit a description and differ from their neighbours.
class Sample
{
public:
    Sample(const Syntax& syntax, Fill fill) : m_fill(fill)
    {
        for (const SyntaxNode& element : syntax.elements) {
            for (LONG i = 1; i <= CountOf(element); ++i)
                AddElement(element, Format(u"{}{}", element.name, i));
        }
    }

    void PutInto(const qvFNXSegmentWrapper& segment) const
    {
        for (const auto& [group, member, value] : m_values)
            segment.SetItem(value, group, member);
    }

    void ExpectIn(const qvFNXSegmentWrapper& segment) const
    {
        for (const auto& [group, member, value] : m_values) {
            const Variant read = segment.GetItem(group, member);
            // The assertion leaves only this function, at the first difference. The caller goes on
            // with its other checks.
            ASSERT_TRUE(read.vt == value.vt && ContentOf(read).View() == ContentOf(value).View())
                << Utf8(Format(u"{} {} is {}", ContentOf(group), ContentOf(member), ContentOf(read)));
        }
    }

private:
    LONG CountOf(const SyntaxNode& node) const
    {
        // In a full sample 0..1 gives 1, 0..9 gives 2 and 3..3 gives 3.
        return m_fill == Fill::Full ? std::clamp(kMaxOccurrences, node.count.min, node.count.max) : node.count.min;
    }

    void AddElement(const SyntaxNode& element, const BString& name)
    {
        // The single value of a plain element is addressed by its position 1, not by a name.
        if (element.members.empty())
            return Add(element, name, 1);
        const size_t before = m_values.size();
        for (const SyntaxNode& member : element.members) {
            for (LONG i = 1; i <= CountOf(member); ++i)
                AddMember(member, name, i);
        }
        // A mandatory group needs some value, even when each of its members is optional.
        if (m_values.size() == before)
            AddMember(element.members.front(), name, 1);
    }

    void AddMember(const SyntaxNode& member, const BString& group, LONG occurrence)
    {
        // An inner group is flattened: its members take the number of the group's occurrence, so X
        // in the second one is "X2". A plain member stands for itself and is added even when
        // optional, because the caller has already decided that it is wanted.
        for (const SyntaxNode& plain : member.members.empty() ? std::span(&member, 1) : std::span(member.members)) {
            if (&plain == &member || CountOf(plain) > 0)
                Add(plain, group, Format(u"{}{}", plain.name, occurrence));
        }
    }

    void Add(const SyntaxNode& node, const Variant& group, const Variant& member)
    {
        m_values.emplace_back(group, member, ValueFor(node));
    }

    Variant ValueFor(const SyntaxNode& node) const
    {
        const Limits limits = node.format.length;
        // A limit of ..9 gives 1 or 9, ..100 gives 1 or 35, and a fixed length of 4 gives 4 in
        // both fills.
        const LONG length = std::max({1, limits.min, m_fill == Fill::Full ? std::min(limits.max, kMaxLength) : 0});
        switch (node.format.type) {
        case fnxFormatNumeric:
        case fnxFormatCountryCode:
            return Variant(Pattern(u"123456789", length)).ToLong();
        case fnxFormatDigits:
        case fnxFormatVirtualDate:
            return Pattern(u"0123456789", length);
        case fnxFormatTime:
            // Digits up to 2 keep every part of a time in range: six of them give 012012, 120120
            // or 201201.
            return Pattern(u"012", length);
        case fnxFormatValue:
            return qvCOM::Decimal::Parse(m_fill == Fill::Full ? Pattern(u"123456789", 12) + u",25" : u"1,");
        case fnxFormatDate:
            // A DATE counts days, so the values are different days from 15 March 2023 on.
            return qvCOM::Date(static_cast<DATE>(45000 + m_values.size()));
        case fnxFormatYesNo:
            return m_values.size() % 2 == 0;
        case fnxFormatDTAText:
            // Capitals only, since a DTA text is read back in capitals and would not compare equal
            // otherwise.
            return Pattern(u"+Ä&Ö/ÜßA", length);
        case fnxFormatHexString:
            // Two hexadecimal digits make one byte, and the length counts bytes.
            return Pattern(u"27003F2B3A40FF", 2 * length);
        case fnxFormatObject: {
            const auto object = CreateInstance<IDispatch>(node.objectClass);
            frame::LoadObjectFromBytes(object.Get(), platform::LowBytes(Pattern(u"'\u0001?+:@ÿ\r\n", length)));
            return object;
        }
        default:
            return Pattern(u"?+:'@<ä&\"x", length);
        }
    }

    std::u16string Pattern(std::u16string_view characters, LONG length) const
    {
        std::u16string text(static_cast<size_t>(length), u' ');
        // Starts at the number of values made so far and wraps around, which makes neighbours
        // differ. After 4 values, "012" at length 6 gives "120120".
        std::ranges::generate(text, [&, i = m_values.size()]() mutable { return characters[i++ % characters.size()]; });
        return text;
    }

    Fill m_fill;
    std::vector<std::tuple<Variant, Variant, Variant>> m_values;
};

void ExpectRoundTrip(TextView type, LONG version, Fill fill)
{
    // The sample copies names and makes its values while it is built, so the syntax need not live
    // beyond this statement.
    const Sample sample(*FindSyntax(type, version), fill);
    const qvFNXSegmentWrapper built(type, version);
    sample.PutInto(built);
    const std::string text = SegmentBytes(built.Get());

    const qvFNXSegmentWrapper read = SegmentFromBytes(text);
    sample.ExpectIn(read);
    // The version is the one it already has, so the bytes must not change.
    read.SetVersion(version);
    EXPECT_EQ(SegmentBytes(read.Get()), text) << "when formed anew";

    const auto copy = CreateInstance<IFNXSegment2>(CLSID_FNXSegment);
    Call(copy, &IFNXSegment2::PutXML, Call(Query<IFNXSegment2>(read.Get()), &IFNXSegment2::GetXML));
    EXPECT_EQ(SegmentBytes(copy.Get()), text) << "through XML";
}

class EveryDescription : public testing::TestWithParam<Fill>
{};

TEST_P(EveryDescription, ReadsBackWhatWasWritten)
{
    const auto entries = EntriesOf("HBCI");
    ASSERT_GT(entries.size(), 1000U);
    // Many types and versions have the very same description.
    std::unordered_set<std::string_view> tried;
    for (auto [key, description] : entries) {
        if (!tried.insert(description).second)
            continue;
        SCOPED_TRACE(key);
        // The cut leaves only the version in key. The trace above has to come first to show the
        // whole of it.
        const BString type(platform::TakeUntil(key, ':'));
        // An exception becomes a Failure, so one bad description does not keep the others from
        // being tried.
        const Failure failure = FailureOf([&] { ExpectRoundTrip(type, Number(key), GetParam()); });
        EXPECT_EQ(failure.hr, S_OK) << failure.description;
    }
}

INSTANTIATE_TEST_SUITE_P(BuiltInCatalogue, EveryDescription, testing::Values(Fill::Mandatory, Fill::Full),
                         [](const auto& fill) { return fill.param == Fill::Full ? "Full" : "Mandatory"; });

TEST(BuiltInCatalogue, DescribesEveryVersionThatItLists)
{
    for (const LONG hbciVersion : {200, 201, 210, 220, 300}) {
        const auto entries = EntriesOf(fmt::format("HBCI{}", hbciVersion));
        EXPECT_GT(entries.size(), 100U);
        for (auto [type, versions] : entries) {
            // The first version of the list is the expected answer. This comes before the loop,
            // which uses the list up.
            EXPECT_EQ(FindSegmentVersion(BString(type), hbciVersion), Number(versions)) << type;
            while (!versions.empty())
                EXPECT_TRUE(FindSyntax(BString(type), Number(platform::TakeUntil(versions, ',')))) << type;
        }
    }
}

TEST(BuiltInCatalogue, AnswersTheSegmentVersionsThatBanksExpect)
{
    // A host that names only the HBCI version gets these, also where the standards list several or disagree.
    constexpr struct
    {
        TextView type;
        LONG hbciVersion;
        LONG version;
    } kCases[] = {
        {u"HISLAS", 200, 3}, {u"HKSUB", 200, 3},  {u"HNSHK", 200, 3}, {u"HKKAZ", 201, 4},
        {u"HIWPD", 210, 3},  {u"HIAUBS", 220, 5}, {u"HNSHK", 220, 3}, {u"HKSAL", 300, 6},
        {u"HKKIF", 300, 6},  {u"HKAUB", 300, 8},  {u"HIEKA", 300, 5}, {u"HNSHK", 300, 4},
    };
    for (const auto& [type, hbciVersion, version] : kCases)
        EXPECT_EQ(FindSegmentVersion(type, hbciVersion), version) << Utf8(type) << " in " << hbciVersion;
}

// The dialog, the challenge and the choice of parameter segment find the ordering account by this one name, also in
// the orders where the standard calls it the customer's account or just the account.
TEST(BuiltInCatalogue, NamesTheOrderingAccountAlike)
{
    constexpr std::pair<TextView, LONG> kOrders[] = {{u"HKLSW", 1}, {u"HKLSW", 2}, {u"HKSLL", 3}, {u"HKTSL", 3},
                                                     {u"HKDSW", 1}, {u"HKDSB", 1}, {u"HKSPA", 3}, {u"HKFDL", 1}};
    for (const auto& [type, version] : kOrders) {
        const auto syntax = FindSyntax(type, version);
        ASSERT_TRUE(syntax) << Utf8(type);
        const auto& elements = syntax->elements;
        // Searches the top level only; a member of that name inside a group would not do.
        EXPECT_TRUE(std::ranges::find(elements, u"AuftraggeberKontoverbindung", &SyntaxNode::name) != elements.end())
            << Utf8(type) << " version " << version;
    }
}

} // namespace
