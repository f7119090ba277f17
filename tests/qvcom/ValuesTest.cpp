#include "platform/automation/MemoryStream.h"
#include "qvcom/qvCOMStream.h"
#include "support/Support.h"

using namespace qvCOM;
using namespace test;
using namespace std::string_view_literals;

namespace {

TEST(BString, WidensBytesAndComparesWithoutCase)
{
    EXPECT_EQ(Utf8(BString("A\xE4\x80"sv)), "Aä\u0080");
    EXPECT_TRUE(BString(u"PIN") == u"pin");
    EXPECT_FALSE(BString(u"Ä") == u"ä");
    EXPECT_TRUE(BString() == BString::Attach(SysAllocString(u"")));
    EXPECT_TRUE(BString(u"a") < BString(u"B") && BString() < u"a" && BString(u"ab") < u"abc");
    EXPECT_LT(BString(u"B").CompareOrdinal(u"a"), 0);

    const BString odd = BString::Attach(SysAllocStringByteLen("a\0\0\0b", 5));
    EXPECT_EQ(SysStringByteLen(BString(odd).Get()), 5U);
}

TEST(BString, EditsInPlace)
{
    EXPECT_EQ(BString(u"abcde").Mid(5, 3).Get(), nullptr);
    EXPECT_EQ(Utf8(BString(u"abcd").Mid(1, 10).Left(10).Right(2).MakeUpper()), "CD");
    EXPECT_EQ(Utf8(BString(u" \tab  \0"sv).Trim()), "\tab");
    BString text = u"12AB";
    EXPECT_EQ(text.ParseLeadingNumber(true), 12U);
    EXPECT_EQ(Utf8(text.Append(text).AppendFormat(u"-{:03}-{}", 7, BString(u"ü"))), "ABAB-007-ü");
    text.erase(1, 8);
    EXPECT_EQ(Utf8(text), "A-ü");
    EXPECT_EQ(text.Find(u'x'), 3U);
    EXPECT_EQ(ParseHexNumberA("fZ1A", 3), 0xF01U);
}

TEST(Variant, ConvertsACopyButMovesOnlyTheExactType)
{
    Variant text = u"42";
    EXPECT_EQ(text.ToLong(), 42);
    EXPECT_EQ(FailureOf([&] { text.ToUnknown(); }).hr, DISP_E_TYPEMISMATCH);
    EXPECT_EQ(FailureOf([&] { text.DetachArray(); }).hr, DISP_E_TYPEMISMATCH);
    EXPECT_EQ(Utf8(text.DetachBString()), "42");
    EXPECT_TRUE(text.IsEmpty());
    EXPECT_EQ(Variant(true).boolVal, -1);
    EXPECT_EQ(Variant(Variant(Array("abc"sv))).ToByteArray().Bytes(), "abc");
    EXPECT_EQ(Utf8(Variant(Decimal::Parse(u"1,25")).ToBString()), "1,25");
}

TEST(Array, InsertsAndSurvivesWhileAnotherLockRemains)
{
    SAFEARRAY* shared = nullptr;
    {
        SequenceContainer bytes(3, 'A');
        const BYTE range[] = {'X', 'Y'};
        bytes.insert(bytes.begin() + 1, std::begin(range), std::end(range));
        EXPECT_EQ(FailureOf([&] { bytes.insert(range, 1, 'Z'); }).hr, DISP_E_BADINDEX);
        EXPECT_EQ(bytes.Bytes(), "AXYAA");
        EXPECT_EQ(bytes.Lock(), 2U);
        shared = bytes.Get();
    }
    EXPECT_EQ(SafeArrayUnlock(shared), S_OK);
    EXPECT_EQ(Array::Attach(shared).Bytes(), "AXYAA");
}

TEST(Amounts, HaveTheirHbciText)
{
    EXPECT_EQ(Utf8(Currency(CY{125000}).ToString()), "12,5");
    EXPECT_EQ(Utf8((Currency(CY{INT64_MAX}) + CY{-INT64_MAX}).ToString()), "0,");
    EXPECT_THROW(Currency(CY{INT64_MAX}) + CY{1}, std::overflow_error);

    const std::pair<const char16_t*, const char*> accepted[] = {
        {u"1234,56", "1234,56"}, {u"", "0,"},      {u",", "0,"},
        {u"007,50", "7,5"},      {u",05", "0,05"}, {u"9999999999999999999999999999", "9999999999999999999999999999,"}};
    for (const auto& [text, expected] : accepted)
        EXPECT_EQ(Utf8(Decimal::Parse(text).ToString()), expected);
    for (const auto* text : {u"1.234,56", u"-5", u" 5", u"1,2,3", u"1e3", u"10000000000000000000000000000"})
        EXPECT_EQ(FailureOf([&] { Decimal::Parse(text); }).hr, DISP_E_TYPEMISMATCH) << Utf8(text);
}

TEST(Date, ReadsByPatternAndRefusesWhatDoesNotExist)
{
    EXPECT_EQ(Date::ParseYYYYMMDD(u"20240229").Get(), 45351);
    EXPECT_EQ(Utf8(Date::Parse(u"2024-02-29", "yyyy-mm-dd").Format(u"DD.MM.YY")), "29.02.24");
    EXPECT_EQ(Utf8(Date::Parse(u"12:30:15", "HH:MM:SS").Format(u"HHMMSS")), "123015");
    for (const auto* text : {u"20241301", u"20230229", u"", u"202402", u"2024x229"})
        EXPECT_EQ(FailureOf([&] { Date::ParseYYYYMMDD(text); }).hr, E_INVALIDARG) << Utf8(text);
    EXPECT_EQ(FailureOf([] { Date::Parse(u"24:00:00", "HH:MM:SS"); }).hr, E_INVALIDARG);
}

// Each run of a letter gives its number with zeros in front up to the run's length, or all its digits.
TEST(Date, FormatsEachFieldToTheLengthOfItsRun)
{
    const Date date = Date::Parse(u"2005-03-09 07:00:42", "YYYY-MM-DD HH:MM:SS");
    const std::pair<const char16_t*, const char*> cases[] = {
        {u"YYYYMMDD", "20050309"}, {u"Y-M-D", "2005-3-9"}, {u"YY", "05"},
        {u"YYYYYY", "002005"},     {u"HHMMSS", "070042"},  {u"H:N:S", "7:0:42"},
        {u"DDDDDDD", "0000009"},   {u"hh mm", "07 00"},    {u"", "09.03.2005 07:00:42"},
    };
    for (const auto& [pattern, text] : cases)
        EXPECT_EQ(Utf8(date.Format(pattern)), text) << Utf8(pattern);
}

TEST(Streams, BufferInBothDirectionsAndKeepTheirBudget)
{
    IOStream stream;
    stream << std::string(20000, 'x') << "end";
    EXPECT_EQ(stream.GetSize(), 20003U);
    stream.Seek(-3, STREAM_SEEK_END);
    EXPECT_EQ(ReadToEnd(stream), "end");

    // Written in pieces, a stream in memory grows in steps and keeps every byte where it was put.
    IOStream pieces(std::string_view{}, 1000);
    std::string expected;
    for (int i = 0; i < 20000; ++i) {
        const std::string piece = std::to_string(i) + ',';
        pieces << piece;
        expected += piece;
    }
    pieces.Seek(3, STREAM_SEEK_SET);
    pieces << "middle";
    expected.replace(3, 6, "middle");
    EXPECT_EQ(pieces.GetSize(), expected.size());
    EXPECT_EQ(pieces.GetBytes(), expected);

    std::istringstream input("0123456");
    char buffer[10];
    ULONG read = 0;
    const auto limited = IStreamAdapter::Create(&input, nullptr, 5);
    EXPECT_EQ(limited->Read(buffer, sizeof buffer, &read), S_OK);
    EXPECT_EQ(std::string(buffer, read), "01234");
    EXPECT_EQ(IStreamAdapter::Create(&input, nullptr, 5)->Read(buffer, sizeof buffer, &read), E_FAIL);
    EXPECT_EQ(read, 2U);

    // The stream cannot be written. Filling the buffer shows it, and the destructor stays quiet.
    IOStream failing(limited.Get(), 4);
    EXPECT_EQ(FailureOf([&] { failing << "too much"; }).hr, E_FAIL);
    IOStream(limited.Get()) << "lost";
}

// The bytes taken out of a stream are kept by some callers, so a small content does not come in the room of a large
// step; a large one does, as copying it would hold it twice.
TEST(Streams, InMemoryGiveTheirBytesInRoomThatFitsASmallContent)
{
    for (const size_t size : {size_t{100}, size_t{5000}, size_t{200'000}, size_t{3'000'000}}) {
        const auto stream = IPtr<platform::MemoryStream>::Attach(new platform::MemoryStream);
        const std::string piece(100, 'x');
        for (size_t written = 0; written < size; written += piece.size())
            Call(stream, &IStream::Write, piece.data(), static_cast<ULONG>(piece.size()));
        const std::string bytes = stream->TakeBytes();
        EXPECT_TRUE(bytes == std::string(size, 'x')) << size;
        if (size < (size_t{1} << 20)) {
            EXPECT_LE(bytes.capacity(), bytes.size() + 4096) << size;
        }
    }
}

// Bytes are appended at the end, written over in the middle, and put behind zeros past the end.
TEST(Streams, InMemoryTakeBytesAtTheirEndInTheirMiddleAndPastTheirEnd)
{
    const std::pair<LONGLONG, std::string_view> writes[] = {{0, "abcdef"}, {4, "XYZ"}, {2, "12"}, {9, "!"}};
    const auto stream = IPtr<platform::MemoryStream>::Attach(new platform::MemoryStream);
    for (const auto& [position, bytes] : writes) {
        Call(stream, &IStream::Seek, LARGE_INTEGER{position}, DWORD{STREAM_SEEK_SET}, nullptr);
        Call(stream, &IStream::Write, bytes.data(), static_cast<ULONG>(bytes.size()), nullptr);
    }
    EXPECT_EQ(stream->TakeBytes(), "ab12XYZ\0\0!"sv);
}

#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
// The large steps in which a stream in memory grows are only taken where the address space has room for them. The
// sanitizers take more address space than the limit leaves them.
TEST(Streams, InMemoryGrowByWhatTheyNeedWhereTheAddressSpaceIsShort)
{
    InNewProcess([] {
        constexpr size_t kPieces = 20000;
        constexpr size_t kRoom = size_t{48} << 20;
        const std::string piece(1000, 'x');
        WithAddressSpaceLeft(kRoom, [&] {
            IOStream stream(std::string_view{}, piece.size());
            for (size_t i = 0; i < kPieces; ++i)
                stream << piece;
            EXPECT_EQ(stream.GetSize(), kPieces * piece.size());
        });
    });
}
#endif

} // namespace
