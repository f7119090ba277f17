/*
 * Exercises the message buffer, which cuts written bytes into segment records and gives them back
 * through streams. Most tests open a stream, write or read text and compare the records, the
 * length and the result codes with literal values. While a stream is open the buffer refuses a
 * second one and changes to itself, so tests release a stream before they read back or edit.
 * Hashing and the HNVSD envelope are checked against digests and ciphers computed by the test's
 * own bank code.
 */
#include "Messages.h"
#include "bank/Crypto.h"
#include "messages/SegmentStreams.h"

using namespace std::literals;
using test::BytesOf;
using test::FailureOf;
using testing::ElementsAre;

namespace {

using Buffer = IPtr<IFNXMessageBuffer>;

constexpr TextView kKey = u"0123456789ABCDEFFEDCBA9876543210";

// Positions count records, not bytes. A negative one counts back from the end, so -1 stands before
// the last record.
IPtr<IStream> Open(const Buffer& buffer, LONG mode, LONG begin = 0, LONG end = kEndOfBuffer)
{
    return Query<IStream>(Call(buffer, &IFNXMessageBuffer::CreateStream, begin, end, mode));
}

using Transfer = std::pair<HRESULT, size_t>;

// Returns the result code together with the count and does not throw, because a partial write with
// S_OK, S_FALSE or E_FAIL is what many tests are about.
Transfer Write(const IPtr<IStream>& stream, std::string_view bytes)
{
    ULONG written = 0;
    const HRESULT hr = stream->Write(bytes.data(), static_cast<ULONG>(bytes.size()), &written);
    return {hr, written};
}

// A text that ends in "|" came with S_FALSE.
std::string Read(const IPtr<IStream>& stream, ULONG count)
{
    std::string bytes(count, '\0');
    // The count goes in as the size wanted and comes back as the size read. A failure is thrown,
    // unlike in Write.
    const HRESULT hr = CheckHR(stream->Read(bytes.data(), count, &count));
    return bytes.substr(0, count) + (hr == S_FALSE ? "|" : "");
}

// Lists each record as type/number/size, so A:1:1' gives A/1/6.
std::vector<std::string> Outline(const Buffer& buffer)
{
    std::vector<std::string> records;
    for (LONG i = 0; i < Call(buffer, &IFNXMessageBuffer::get_SegmentCount); ++i) {
        const RecordInfo info = GetRecordInfo(i, buffer);
        records.push_back(fmt::format("{}/{}/{}", test::Utf8(info.type), info.number, info.size));
    }
    return records;
}

// Places the bytes as one record without cutting them, which allows malformed envelopes that a
// write stream would split or leave unfinished.
Buffer WithRawRecord(std::string_view bytes)
{
    Buffer buffer = CreateMessageBuffer();
    Call(buffer, &IFNXMessageBuffer::DebugSetSegment, 0, BString(bytes));
    return buffer;
}

TEST(MessageBuffer, CutsAReplyAlikeInPiecesOfAnySizeAndStopsAtItsTrailer)
{
    // Covers escaped signs, a binary value containing an apostrophe, a zero byte and an @, an
    // empty binary value, a type and a number that are too long, and the trailer. The s suffix
    // keeps the zero byte from ending the text. The backslash only prevents the two question marks
    // and the apostrophe from being read as a trigraph.
    const auto reply = "A:1:1+?'?@?\?'B:22:1+@3@'\0@+@0@'TOOLONG:3:1'C:4444:1'HNHBS:5:1+1'"s;
    // The upper limit adds the four bytes of X:1', so that the last round offers everything in a
    // single write.
    for (size_t pieceSize = 1; pieceSize <= reply.size() + 4; ++pieceSize) {
        const Buffer buffer = CreateMessageBuffer();
        const IPtr<IStream> stream = Open(buffer, kBufferWriteMode);
        Transfer last{S_OK, 0};
        size_t taken = 0;
        // Continues after the bytes actually taken until the stream reports its end. The X segment
        // behind the trailer must stay untaken.
        for (; last.first == S_OK; taken += last.second)
            last = Write(stream, (reply + "X:1'").substr(taken, pieceSize));

        EXPECT_EQ(last.first, S_FALSE);
        EXPECT_EQ(taken, reply.size());
        EXPECT_EQ(Write(stream, "X"), Transfer(S_FALSE, 0));
        // The overlong type is reported as empty and the overlong number as 0, yet both records
        // keep their full size. The sizes add up to the 64 bytes of the reply.
        EXPECT_THAT(Outline(buffer), ElementsAre("A/1/13", "B/22/18", "/0/12", "C/0/9", "HNHBS/5/12")) << pieceSize;
        EXPECT_EQ(Call(buffer, &IFNXMessageBuffer::get_Length), std::ssize(reply));
    }
    EXPECT_EQ(Write(Open(CreateMessageBuffer(reply), kBufferWriteMode, kEndOfBuffer), "X:1'"), Transfer(S_FALSE, 0));
}

TEST(MessageBuffer, StopsForGoodAtAMalformedOrOverflowingBinaryLength)
{
    // 2147483648 is one more than a signed 32-bit number holds. The last two are 2^32 + 1 and 2^64
    // + 1; cut to 32 or 64 bits they would become 1, which fits the single x that follows.
    for (const std::string length : {"1x", "-1", "2147483648", "4294967297", "18446744073709551617"}) {
        const IPtr<IStream> stream = Open(CreateMessageBuffer(), kBufferWriteMode);
        // Only the six bytes of the first segment count as taken, although the result is S_OK.
        // Later writes then take nothing, even if they bring a trailer.
        EXPECT_EQ(Write(stream, "A:1:1'B:2:1+@" + length + "@x'"), Transfer(S_OK, 6)) << length;
        EXPECT_EQ(Write(stream, "@x'HNHBS:3:1+1'"), Transfer(S_OK, 0)) << length;
    }
}

TEST(MessageBuffer, KeepsAnXmlReplyWholeAcrossWrites)
{
    const Buffer buffer = CreateMessageBuffer("<old/>");
    IPtr<IStream> stream = Open(buffer, kBufferWriteMode);
    // The apostrophe and the @ would end a segment or open a binary value in HBCI text, but here
    // they are plain content.
    for (const std::string_view piece : {"<a>it", "'s @1", "</a>"})
        EXPECT_EQ(Write(stream, piece), Transfer(S_OK, piece.size()));
    stream = nullptr;

    // XML is kept as one text and not as records, so the count is 0 while the length is 14. The
    // earlier content has been replaced.
    EXPECT_EQ(Call(buffer, &IFNXMessageBuffer::get_SegmentCount), 0);
    EXPECT_EQ(Call(buffer, &IFNXMessageBuffer::get_Length), 14);
    stream = Open(buffer, kBufferReadMode);
    EXPECT_EQ(Read(stream, 100), "<a>it's @1</a>");
    EXPECT_EQ(Read(stream, 100), "|");
}

TEST(MessageBuffer, InsertsReadsAndSeeksByRecord)
{
    const Buffer buffer = CreateMessageBuffer("A:1:1'D:4:1'");
    Write(Open(buffer, kBufferWriteMode, 1), "B:2:1'C:3:1'");
    EXPECT_EQ(Call(buffer, &IFNXMessageBuffer::FindSegmentByType, u"C"), 2);
    EXPECT_EQ(Call(buffer, &IFNXMessageBuffer::FindSegmentByType, u"c"), -1);
    EXPECT_EQ(Call(buffer, &IFNXMessageBuffer::FindSegmentByNumber, 4), 3);
    EXPECT_EQ(Call(CreateSegmentFromStream(Open(buffer, kBufferReadMode, 2)), &IFNXSegment::get_SeqNo), 3);
    {
        // Covers B and C but not D, as -1 stops before the last record.
        const IPtr<IStream> stream = Open(buffer, kBufferReadMode, 1, -1);
        EXPECT_EQ(Read(stream, 8), "B:2:1'C:");
        EXPECT_EQ(Read(stream, 8), "3:1'|");
        // Stream positions count from the start of the whole buffer. A takes bytes 0 to 5 and C
        // ends at 18, so seven back from the end is 11, the apostrophe of B. Position 19 below is
        // therefore out of range.
        EXPECT_EQ(Call(stream, &IStream::Seek, LARGE_INTEGER{-7}, DWORD{STREAM_SEEK_END}).QuadPart, 11U);
        EXPECT_EQ(Read(stream, 2), "'C");
        EXPECT_EQ(Call(stream, &IStream::Seek, LARGE_INTEGER{-1}, DWORD{STREAM_SEEK_CUR}).QuadPart, 12U);
        EXPECT_EQ(stream->Seek({19}, STREAM_SEEK_SET, nullptr), E_INVALIDARG);
        qvCOM::IOStream copy;
        // Asks for 100 bytes from position 12, and S_FALSE tells that only the six of C were left.
        EXPECT_EQ(stream->CopyTo(copy.GetStream().Get(), {100}, nullptr, nullptr), S_FALSE);
        EXPECT_EQ(copy.GetBytes(), "C:3:1'");
    }
    // With four records, -3 means position 1, so B and C are removed.
    Call(buffer, &IFNXMessageBuffer::EraseSegments, -3, 3);
    EXPECT_EQ(BytesOf(buffer), "A:1:1'D:4:1'");
    EXPECT_EQ(Call(buffer, &IFNXMessageBuffer::get_Length), 12);
    // Two records are left: -3 lies before the first, 3 behind the end, and 2 to 1 runs backwards.
    // INT_MIN must be refused without overflowing.
    for (const auto& [begin, end] : {std::pair{-3, 0}, {0, 3}, {2, 1}, {INT_MIN, 0}})
        EXPECT_EQ(buffer->EraseSegments(begin, end), E_INVALIDARG);
    EXPECT_EQ(FailureOf([&] { GetRecordInfo(2, buffer); }).hr, E_INVALIDARG);
}

// Our own segment goes into our own buffer without a stream; the records, the length and the failures are the same.
TEST(MessageBuffer, TakesOurOwnSegmentAsAWriteStreamTakesItsText)
{
    const std::string binary = "B:2:1+" + test::Binary("x'+:?@'") + "+y'";
    const struct
    {
        std::string_view buffer;
        LONG position;
        std::string_view segment;
        LONG maxLength = 0;
    } cases[] = {
        {"", 0, "A:1:1+?'?+?@a'"},
        {"A:1:1'C:3:1'", 1, binary},
        {"A:1:1'", kEndOfBuffer, "B:2:1+@0@+x'"},
        {"A:1:1'", -1, "HNHBS:2:1+1'"},
        {"A:1:1'HNHBS:2:1+1'", kEndOfBuffer, "C:3:1'"},
        {"A:1:1'HNHBS:2:1+1'", 1, "C:3:1'"},
        {"A:1:1'", kEndOfBuffer, "B:2:1+toolong'", 16},
        {"A:1:1'", 2, "B:2:1'"},
    };
    // Each case runs twice on a fresh buffer, once with the segment object and once with its text.
    // Result code, records, bytes and length are compared as a whole, so a failure must also leave
    // the same content behind.
    for (const auto& each : cases) {
        const auto outcome = [&](const auto& write) {
            const Buffer buffer = CreateMessageBuffer(each.buffer);
            Call(buffer, &IFNXMessageBuffer::put_MaxLength, each.maxLength);
            const HRESULT hr = FailureOf([&] { write(buffer); }).hr;
            return std::tuple(hr, Outline(buffer), BytesOf(buffer), Call(buffer, &IFNXMessageBuffer::get_Length));
        };
        const auto own = outcome([&](const Buffer& buffer) {
            WriteObjectToMessageBuffer(buffer, SegmentFromBytes(each.segment).Get(), each.position);
        });
        const auto streamed = outcome([&](const Buffer& buffer) {
            // A stream may report a short write without an error code, so a missing byte is turned
            // into E_FAIL here, to be comparable with the other way.
            const auto [hr, written] = Write(Open(buffer, kBufferWriteMode, each.position), each.segment);
            if (FAILED(hr) || written != each.segment.size())
                throw qvCOM::Exception(E_FAIL);
        });
        EXPECT_EQ(own, streamed) << each.segment;
    }
}

TEST(MessageBuffer, AllowsOneStreamAndHonoursItsLimit)
{
    const Buffer buffer = CreateMessageBuffer("A:1:1'");
    EXPECT_EQ(buffer->put_MaxLength(5), E_INVALIDARG);
    EXPECT_EQ(buffer->put_MaxLength(14), S_OK);
    IPtr<IStream> stream = Open(buffer, kBufferWriteMode, kEndOfBuffer);
    // The buffer holds 6 bytes and may hold 14. B brings it to 12 and is kept; C would make it 18
    // and is refused whole.
    EXPECT_EQ(Write(stream, "B:2:1'C:3:1'"), Transfer(E_FAIL, 6));

    // An open write stream locks everything else, including reading from that same stream.
    EXPECT_THAT((std::vector{FailureOf([&] { Open(buffer, kBufferReadMode); }).hr, buffer->EraseSegments(0, 1),
                             buffer->put_MaxLength(0), buffer->Encrypt(nullptr), buffer->Decrypt(nullptr),
                             FailureOf([&] { BytesOf(buffer); }).hr, FailureOf([&] { Read(stream, 1); }).hr}),
                testing::Each(E_ACCESSDENIED));
    stream = nullptr;
    EXPECT_EQ(BytesOf(buffer), "A:1:1'B:2:1'");
}

TEST(MessageBuffer, DigestsOneSignatureHeaderAndTheOrders)
{
    using testbank::Hash;
    const auto hex = [](Hash hash, std::string_view bytes) { return testbank::ToHex(testbank::Digest(hash, bytes)); };
    const auto buffer = Query<IFNXMessageBuffer4>(CreateMessageBuffer("HNSHK:2:4'HNSHK:3:4'A:4:1'HNSHA:5:2'"));
    const auto byMethod = [&](TextView method, LONG signature) {
        return test::Utf8(Call(buffer, &IFNXMessageBuffer4::HashByMethod, method, signature));
    };
    // The digest covers the first signature head and the order. The other head and the signature
    // trailer stay out.
    EXPECT_EQ(test::Utf8(Call(buffer, &IFNXMessageBuffer3::Hash)), hex(Hash::Ripemd160, "HNSHK:2:4'A:4:1'"));
    EXPECT_EQ(byMethod(u"RIPEMD160", 1), hex(Hash::Ripemd160, "HNSHK:3:4'A:4:1'"));
    // With -1 no signature head is included, just the order.
    EXPECT_EQ(byMethod(u"SHA1", -1), hex(Hash::Sha1, "A:4:1'"));
    EXPECT_EQ(byMethod(u"sha256", 0), "");
}

TEST(MessageBuffer, EncryptsAndDecryptsItsRecords)
{
    const std::string plain = "A:1:1+x'B:2:1+y'";
    const std::string cipher = testbank::EncryptData(testbank::FromHex(test::Utf8(kKey)), plain);
    // The second and third rows leave the data unencrypted, so the envelope carries the plain
    // text.
    for (const auto& [key, data] : {std::pair{kKey, cipher}, {kNoSessionKey, plain}, {u"", plain}}) {
        const Buffer buffer = CreateMessageBuffer(plain);
        Call(buffer, &IFNXMessageBuffer::Encrypt, key);
        EXPECT_EQ(BytesOf(buffer), "HNVSD:999:1+" + test::Binary(data) + "'");
        Call(buffer, &IFNXMessageBuffer::Decrypt, key);
        EXPECT_THAT(Outline(buffer), ElementsAre("A/1/8", "B/2/8"));
        EXPECT_EQ(Call(buffer, &IFNXMessageBuffer::get_Length), 16);
        // Without its first two characters the key has 30 hex digits instead of 32, and is
        // refused.
        EXPECT_EQ(buffer->Encrypt(BString(kKey.substr(2)).Get()), E_INVALIDARG);
    }
}

TEST(MessageBuffer, RefusesToDecryptWhatIsNoEnvelopeOfWholeSegments)
{
    // The first case has two records where one is required; the others are single records made by
    // hand. The length 18446744073709551618 is 2^64 + 2 and would match the two data bytes if it
    // wrapped around. In the case with @3@A'B' the envelope is well formed, but its content ends
    // in the middle of a segment.
    const std::tuple<Buffer, TextView, std::string> cases[] = {
        {CreateMessageBuffer("A:1:1'B:2:1'"), u"", "must contain a single segment only"},
        {WithRawRecord("HNVSD:999:1'"), u"", "not a valid HNVSD segment header"},
        {WithRawRecord("HNVSD:999:1+"), u"", "Bad HNVSD syntax"},
        {WithRawRecord("HNVSD:999:1+@0@'"), u"", "Bad HNVSD syntax"},
        {WithRawRecord("HNVSD:999:1+@3@A''"), u"", "Bad HNVSD syntax"},
        {WithRawRecord("HNVSD:999:1+@18446744073709551618@A''"), u"", "Bad HNVSD syntax"},
        {WithRawRecord("HNVSD:999:1+@2@A''"), kKey, "not a multiple of 2K3DES blocksize"},
        {WithRawRecord("HNVSD:999:1+@3@A'B'"), u"", "_ScanData failed"},
        {WithRawRecord("HNVSD:999:1+@8@12345678'"), kKey, "_ScanData failed"},
    };
    test::TraceRecorder trace;
    for (const auto& [buffer, key, line] : cases) {
        // The result code is the same for all cases, so the trace line is what shows that the
        // intended check refused the record.
        EXPECT_EQ(buffer->Decrypt(BString(key).Get()), kSecurityError) << line;
        EXPECT_THAT(trace.Take(), testing::HasSubstr(line));
    }
}

} // namespace
