/*
 * Checks segments made by type and version, parsed from bytes or built value by value. Values are
 * addressed by group and element, both counted from 1, and the segment's own header is group 1.
 * Failures are compared by their HRESULT and description.
 */
#include "hbci/qvFNXSegmentWrapper.h"
#include "messages/qvFNXSegment.h"
#include "messages/qvFNXSegments.h"
#include "support/Support.h"

using namespace test;

namespace {

TEST(SegmentWrapper, TakesASegmentVersionOrAnHbciVersion)
{
    // The first number is asked for, the second is the segment version that results: 5 and 199 are
    // kept, while 220 gives version 5 and both 300 and 450 give version 6.
    const std::pair<LONG, LONG> cases[] = {{0, 3}, {5, 5}, {199, 199}, {220, 5}, {300, 6}, {450, 6}};
    for (const auto& [given, version] : cases)
        EXPECT_EQ(qvFNXSegmentWrapper(u"HKSAL", given).GetVersion(), version) << given;

    EXPECT_EQ(FailureOf([] { CreateSegment(u"HKSAL", 250); }).description,
              "HBCI Segment HKSAL wurde für HBCI Version: 250 nicht gefunden.");
    const Failure failure = FailureOf([] { qvFNXSegmentWrapper(u"HKSAL", 250); });
    EXPECT_EQ(failure.hr, E_INVALIDARG);
    EXPECT_EQ(failure.description, "Could not Create Segment: HKSAL Version: 250");
}

TEST(SegmentWrapper, ConvertsValuesAndThrowsWithoutASegment)
{
    const qvFNXSegmentWrapper segment = SegmentFromBytes("HKSAL:3:5+4711::280:10020030+J'");
    EXPECT_TRUE(segment.IsType(u"hksal"));
    EXPECT_EQ(segment.GetLong(2, 1), 4711);
    EXPECT_EQ(Utf8(segment.GetString(2, 3)), "280");
    EXPECT_TRUE(segment.GetBool(u"AlleKonten1"));
    // Between 4711 and 280 the element is empty and counts as absent, but an empty string that is
    // set explicitly counts as present.
    EXPECT_FALSE(segment.HasItem(2, 2));
    segment.SetString(u"", 2, 2);
    EXPECT_TRUE(segment.HasItem(2, 2));

    // A collection of segments is not a segment. Construction accepts it, and the first use
    // throws.
    const qvFNXSegmentWrapper noSegment = frame::Make<FNXSegments>();
    EXPECT_EQ(FailureOf([&] { noSegment.GetType(); }).hr, E_POINTER);
}

// The library puts a group at once. That gives what putting its values one by one gives, into a new group or one that
// holds values already.
TEST(SegmentWrapper, PutsAGroupAsItsValuesOneByOne)
{
    const std::pair<bool, const char*> cases[] = {
        {false, "HKSAL::5+4711::280:10020030+N'"},
        {true, "HKSAL::5+4711:11:280:10020030+N'"},
    };
    for (const auto& [holdsValues, text] : cases) {
        const auto byValues = CreateSegment(u"HKSAL", 5);
        const auto byGroup = CreateSegment(u"HKSAL", 5);
        for (const auto& segment : {byValues, byGroup}) {
            PutSegmentItem(segment.Get(), false, 3);
            // The group has nothing for element 2, so 11 has to survive, while 999 has to give way
            // to 4711.
            if (holdsValues) {
                PutSegmentItem(segment.Get(), u"11", 2, 2);
                PutSegmentItem(segment.Get(), u"999", 2, 1);
            }
        }
        std::array<Variant, 4> group = {u"4711", Variant(), u"280", u"10020030"};
        for (LONG element = 1; const Variant& value : group) {
            if (!value.IsEmpty())
                PutSegmentItem(byValues.Get(), value, 2, element);
            // Advances past an empty value too, so that 280 lands in element 3.
            ++element;
        }
        SegmentSetter(byGroup.Get()).PutGroup(group, 2);
        EXPECT_EQ(SegmentBytes(byGroup.Get()), text);
        EXPECT_EQ(SegmentBytes(byValues.Get()), text);
    }
}

} // namespace
