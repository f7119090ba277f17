#include "hbci/qvFNXSegmentWrapper.h"
#include "messages/qvFNXSegment.h"
#include "messages/qvFNXSegments.h"
#include "support/Support.h"

using namespace test;

namespace {

TEST(SegmentWrapper, TakesASegmentVersionOrAnHbciVersion)
{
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
    EXPECT_FALSE(segment.HasItem(2, 2));
    segment.SetString(u"", 2, 2);
    EXPECT_TRUE(segment.HasItem(2, 2));

    const qvFNXSegmentWrapper noSegment = frame::Make<FNXSegments>();
    EXPECT_EQ(FailureOf([&] { noSegment.GetType(); }).hr, E_POINTER);
}

} // namespace
