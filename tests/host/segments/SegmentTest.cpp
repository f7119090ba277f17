/*
 * Builds, loads, changes and saves HBCI segments and collections of them, and checks the faults
 * they report. Loaded fills an object of the given ProgID from bytes and Saved turns it back into
 * bytes, so a test can compare texts. In these texts + separates elements, : separates components,
 * ? escapes the next character, @n@ opens a block of n raw bytes and ' ends the segment. An
 * unchanged segment is saved as it was read, while a changed one is written anew.
 */
#include "frame/PersistentObject.h"
#include "qvcom/qvCOMStream.h"
#include "support/LateBound.h"

using namespace test;
using namespace std::literals;
using qvCOM::ControlError;

namespace {

// Element 1 is the head with type, number 3 and version 5; element 2 holds four components, the
// second empty; element 3 is N.
const std::string kBalanceOrder = "HKSAL:3:5+4711::280:10020030+N'";

// The version given here is not the one in the head: 220 yields HKSAL version 5, and 300 yields
// HKCCS version 1.
LateBound NewSegment(const char16_t* type, LONG version)
{
    const LateBound segment = LateBound(u"Norvik.FNXBanking")(u"NewSegment", type, version);
    segment.Put(u"SeqNo", 3);
    return segment;
}

void Load(const LateBound& object, std::string_view bytes)
{
    frame::LoadObjectFromBytes(object.Object().Get(), bytes);
}

LateBound Loaded(std::string_view bytes, const char16_t* progID = u"Norvik.FNXSegment")
{
    const LateBound object(progID);
    Load(object, bytes);
    return object;
}

std::string Saved(const LateBound& object)
{
    return frame::SaveObjectToBytes(object.Object().Get());
}

TEST(Segment, IsBuiltByElementNamesLateBound)
{
    const LateBound balance = NewSegment(u"HKSAL", 220);
    balance.Put(u"Item", u"AuftraggeberKontoverbindung1", u"Kontonummer1", u"4711");
    balance.Put(u"Item", u"AuftraggeberKontoverbindung1", u"Kreditinstitutcode1", 10020030);
    balance.Put(u"Item", u"AlleKonten1", false);
    EXPECT_EQ(Saved(balance), kBalanceOrder);

    const LateBound transfer = NewSegment(u"HKCCS", 300);
    transfer.Put(u"Item", u"AuftraggeberKontoverbindung1", u"IBAN1", u"DE02120300000000202051");
    transfer.Put(u"Item", u"AuftraggeberKontoverbindung1", u"BIC1", u"BYLADEM1001");
    transfer.Put(u"Item", u"SEPADescriptor1", u"urn:pain.001.003.03");
    transfer.Put(u"Item", u"SEPAPainMessage1", Loaded("<a b='?'/>", u"Norvik.FNXDataObject").Object());
    // The colon in the descriptor is escaped, but the 10 bytes of the block are not, although they
    // hold ' and ?.
    const std::string text = "HKCCS:3:1+DE02120300000000202051:BYLADEM1001+urn?:pain.001.003.03+@10@<a b='?'/>'";
    EXPECT_EQ(Saved(transfer), text);
    EXPECT_EQ(LateBound(Loaded(text)(u"Item", 4)).Text(u"GetString"), "<a b='?'/>");
}

TEST(Segment, KeepsItsTextUntilItIsChanged)
{
    const std::string text = "HKSAL:003:5:7+4711::280:10020030+N++'";
    const LateBound segment = Loaded(text);
    EXPECT_EQ(segment.Text(u"RefSeqNo"), "7");
    EXPECT_EQ(segment.Text(u"Item", 2, 4), "10020030");
    segment(u"Verify");
    EXPECT_EQ(Saved(segment), text);
    EXPECT_FALSE(segment(u"IsDirty").ToBool());

    segment.Put(u"SeqNo", 12);
    // The value goes to component 1 of element 5. N is element 3 and element 4 is empty, hence the
    // two separators before x.
    segment(u"SetValue", u"Aufsetzpunkt1", 5, u"", 1, u"x");
    EXPECT_TRUE(segment(u"IsDirty").ToBool());
    EXPECT_EQ(Saved(segment), "HKSAL:12:5:7+4711::280:10020030+N++x'");
}

TEST(Segment, PassesThroughWithoutADescription)
{
    // The block of 4 bytes holds ', ?, a null and @. The suffix s keeps the null from ending the
    // string.
    const std::string text = "XYABC:1:9+a?'b+@4@'?\0@::'"s;
    qvCOM::IOStream stream(text + "next");
    const LateBound segment(u"Norvik.FNXSegment");
    Call(Query<IPersistStream>(segment.Object()), &IPersistStream::Load, stream.GetStream());
    EXPECT_EQ(qvCOM::ReadToEnd(stream), "next");

    const Failure failure = FailureOf([&] { segment(u"Item", 2); });
    EXPECT_EQ(failure.hr, E_INVALIDARG);
    EXPECT_EQ(failure.description, "HBCI Segment XYABC in Version: 9 konnte nicht verarbeitet werden.");
    EXPECT_EQ(FailureOf([&] { segment.Put(u"SeqNo", 2); }).hr, E_INVALIDARG);
    EXPECT_EQ(Saved(segment), text);
}

TEST(Segment, ReadsTheHexadecimalFormAndRefusesBrokenInput)
{
    // E_FAIL is for text without an end, because it stops or a block asks for more than is left.
    // 9130 is for malformed parts: 4294967297 is 2^32 + 1 and would pass as 1 if it wrapped to 32
    // bits, and the hexadecimal mark must be a capital H.
    const std::pair<const char*, HRESULT> broken[] = {
        {"X:1:1+a", E_FAIL},
        {"X:1:1+a?'", E_FAIL},
        {"X:1:1+@2000000000@a'", E_FAIL},
        {"X:1:1+@2H@41'", E_FAIL},
        {"X:1:1+@4294967297@a'", ControlError(9130)},
        {"X:1:1+@-1@a'", ControlError(9130)},
        {"X:1:1+@@'", ControlError(9130)},
        {"X:1:1+@1h@41'", ControlError(9130)},
        {"X:1:1:1:1'", ControlError(9130)},
        {"TOOLONG:1:1'", ControlError(9140)},
    };
    // Positions count as far as the text goes, past escapes and binary blocks.
    const std::pair<const char*, const char*> misplaced[] = {
        {"X:1:1+a:@-1@a'", "9130:2,2:Inhalt syntaktisch ungültig'"},
        {"X:1:1+@2@+:?++@1x'", "9130:3,1:Inhalt syntaktisch ungültig'"},
    };
    // A segment reads from the stream itself, and a collection from memory.
    for (const char16_t* progID : {u"Norvik.FNXSegment", u"Norvik.FNXSegments"}) {
        // Three bytes in six digits: 41, 27 and 3F are A, ' and ?. They are saved in the raw form.
        EXPECT_EQ(Saved(Loaded("X:1:1+@3H@41273f+b'", progID)), "X:1:1+@3@A'?+b'");
        for (const auto& [text, hr] : broken)
            EXPECT_EQ(FailureOf([&] { Loaded(text, progID); }).hr, hr) << text;
        // In the second text the block holds +: and the ?+ after it is an escaped plus. The next +
        // therefore starts element 3, and the fault is at 3,1.
        for (const auto& [text, description] : misplaced)
            EXPECT_EQ(FailureOf([&] { Loaded(text, progID); }).description, description) << text;
    }
}

// Bytes in memory are cut by a faster road where no binary block stands in the way.
TEST(Segment, IsCutAtTheSameEndFromMemoryAsFromAStream)
{
    const std::pair<const char*, const char*> texts[] = {
        {"X:1:1+a?'b'", "X:1:2'"},      {"X:1:1+a?\?'", "X:1:2'"},  {"X:1:1+?@?''", "X:1:2'"},
        {"X:1:1+a?:b?''", "X:1:2+?''"}, {"X:1:1+@2@'+'", "X:1:2'"}, {"X:1:1+a+@1@?'", "X:1:2'"},
    };
    for (const auto& [first, second] : texts) {
        const std::string bytes = std::string(first) + second;
        const LateBound segments = Loaded(bytes, u"Norvik.FNXSegments");
        ASSERT_EQ(segments(u"Count").ToLong(), 2) << bytes;
        EXPECT_EQ(Saved(LateBound(segments(u"Item", 0))), first);
        EXPECT_EQ(Saved(LateBound(segments(u"Item", 1))), second);
        EXPECT_EQ(Saved(Loaded(bytes)), first);
    }
}

#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
// A binary block is data, however many separators it holds: reading it takes room for the block, and not for an element
// at each of its bytes. The sanitizers take more address space than the limit leaves them.
TEST(Segment, ReadsALargeBinaryBlockFullOfSeparatorsInLittleMemory)
{
    InNewProcess([] {
        constexpr size_t kBlockSize = size_t{4} << 20;
        // This leaves 64 bytes for each byte of the block: enough for several copies of it, but
        // not for a larger element at each separator.
        constexpr size_t kRoom = size_t{256} << 20;
        const std::string bytes =
            fmt::format("HKCCS:3:1+DE02120300000000202051:BYLADEM1001+urn?:pain.001.003.03+@{}@{}'", kBlockSize,
                        std::string(kBlockSize, '+'));
        WithAddressSpaceLeft(
            kRoom, [&] { EXPECT_EQ(LateBound(Loaded(bytes)(u"Item", 4)).Text(u"GetString").size(), kBlockSize); });
    });
}
#endif

TEST(Segment, FailsEverySaveUntilItIsCorrected)
{
    const LateBound segment = Loaded(kBalanceOrder);
    // Setting an unfit value succeeds. Save is what refuses it, the second time as the first, and
    // before a byte is written.
    segment.Put(u"Item", 4, 10000);
    for (int attempt = 0; attempt < 2; ++attempt) {
        qvCOM::IOStream stream;
        EXPECT_EQ(Query<IPersistStream>(segment.Object())->Save(stream.GetStream().Get(), TRUE), ControlError(9140));
        EXPECT_THAT(TakeErrorObject().value().description, testing::StartsWith("9140:4,1:"));
        EXPECT_EQ(stream.GetBytes(), "");
    }
    EXPECT_EQ(FailureOf([&] { segment(u"Verify"); }).description, "VerifySegment failed for Segment: HKSAL Version 5");

    segment.Put(u"Item", 4, Variant());
    EXPECT_EQ(Saved(segment), kBalanceOrder);
}

TEST(Segment, KeepsItsValuesWhenVerifyCannotReadThemBack)
{
    const LateBound segment = Loaded(kBalanceOrder);
    // Takes away a component that Verify insists on. The other values must survive the failure, so
    // that putting back 4711 alone restores the whole text.
    segment.Put(u"Item", 2, 1, Variant());
    EXPECT_EQ(FailureOf([&] { segment(u"Verify"); }).hr, ControlError(9160));
    segment.Put(u"Item", 2, 1, u"4711");
    segment(u"Verify");
    EXPECT_EQ(Saved(segment), kBalanceOrder);
}

TEST(Segment, RefusesBadAddressesAndAMissingHead)
{
    const LateBound segment(u"Norvik.FNXSegment");
    // Positions start at 1 and names may not be empty. A double is refused even when it is whole.
    for (const Variant& bad : {Variant(0), Variant(u""), Variant(2.0), Variant()}) {
        EXPECT_EQ(FailureOf([&] { segment.Put(u"Item", bad, 1, u"x"); }).hr, E_INVALIDARG);
        EXPECT_EQ(FailureOf([&] { segment(u"Item", 2, bad); }).hr, E_INVALIDARG);
    }
    // When writing, an empty component address means component 1; when reading, the loop above has
    // it refused.
    segment.Put(u"Item", SHORT{2}, Variant(), u"x");
    EXPECT_EQ(segment.Text(u"Item", 2, 1), "x");

    EXPECT_EQ(FailureOf([&] { segment(u"Type"); }).hr, DISP_E_TYPEMISMATCH);
    EXPECT_EQ(FailureOf([&] { Saved(segment); }).description, "ObtainSyntax: Syntax Type or Version is not set");
}

TEST(Segments, LoadsAStreamAndKeepsWhatCameBeforeAFault)
{
    const LateBound segments = Loaded(" A:1:1+@1@ '\r\n\tB:2:1' \n", u"Norvik.FNXSegments");
    const LateBound second = segments(u"Item", 1);
    EXPECT_TRUE(second(u"IsDirty").ToBool());
    EXPECT_EQ(Saved(segments), "A:1:1+@1@ 'B:2:1'");
    EXPECT_FALSE(second(u"IsDirty").ToBool());

    // Load replaces the old content. C is complete and stays, while D:2 has no end and fails the
    // call.
    EXPECT_EQ(FailureOf([&] { Load(segments, "C:1:1'D:2"); }).hr, E_FAIL);
    EXPECT_EQ(Saved(segments), "C:1:1'");
}

TEST(Segments, AddsRemovesAndFinds)
{
    const LateBound list = Loaded("B:1:9'A:2:3'A:3:5'A:4:5'A:5:4'", u"Norvik.FNXSegments");
    // 0 takes the first A of any version, at 1. 999 takes the highest version, 5, at its first
    // place, 2 and not 3. Other numbers must match exactly: 4 is at 4, and 9 is nowhere.
    const std::pair<LONG, LONG> positionByVersion[] = {{0, 1}, {999, 2}, {4, 4}, {9, -1}};
    for (const auto& [version, position] : positionByVersion)
        EXPECT_EQ(list(u"FindSegmentType", u"A", version).lVal, position) << version;
    EXPECT_EQ(list(u"FindSegmentType", u"a").lVal, -1);

    const LateBound unnumbered = Loaded("C'");
    // C goes in at 2, and removing B from the front moves it to 1. A segment without a number is
    // found under 0.
    list(u"Add", unnumbered.Object(), 2);
    list(u"Remove", 0);
    EXPECT_EQ(list(u"FindSegment", unnumbered.Object()).lVal, 1);
    EXPECT_EQ(list(u"FindSegmentSeqNo", 0).lVal, 1);

    const auto segments = Query<IFNXSegments>(list.Object());
    LONG position = 0;
    EXPECT_EQ(segments->FindSegmentSeqNo(1000, &position), E_INVALIDARG);
    EXPECT_EQ(position, -1);
    EXPECT_EQ(segments->FindSegmentType(nullptr, 0, &position), E_INVALIDARG);
    EXPECT_EQ(segments->Add(nullptr, -1), E_POINTER);
    EXPECT_EQ(FailureOf([&] { list(u"Add", unnumbered.Object(), 6); }).hr, E_INVALIDARG);
    EXPECT_EQ(Saved(list), "A:2:3'C'A:3:5'A:4:5'A:5:4'");
}

} // namespace
