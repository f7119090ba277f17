/*
 * Keeps a message as a row of segment records that can be found, erased, hashed, and packed into
 * or out of a single HNVSD envelope. m_length is the byte total of the records, and whatever adds,
 * removes or replaces a record must adjust it, because the size limit and the message header
 * depend on it. Encrypt and Decrypt take all records out and append the result as new ones. Record
 * indexes are resolved by Position, and CheckUnlocked refuses erasing, limiting and encryption
 * while a stream is open.
 */
#include "messages/qvFNXMessageBuffer.h"

#include "foundation/Crypto.h"
#include "foundation/Hex.h"
#include "foundation/MessageText.h"
#include "foundation/Trace.h"
#include "frame/ClassCreators.h"
#include "frame/Collection.h"
#include "platform/system/CodePage.h"

#include <charconv>

namespace {

constexpr std::string_view kEnvelopeHead = "HNVSD:999:1";
constexpr size_t kMessageSizeDigits = 12;

struct DigestMethod
{
    std::u16string_view name;
    std::string (*compute)(std::string_view bytes);
};

constexpr DigestMethod kDigestMethods[] = {{u"RIPEMD160", QVRIPEMD160}, {u"SHA1", QVSHA1}, {u"SHA256", QVSHA256}};

// A missing record is no error: the result is kNoPosition with S_FALSE, which SUCCEEDED accepts,
// so callers have to look at the index or the exact code. Among several matches the first one
// wins.
template <class Key>
frame::Outcome<LONG> FindRecord(const std::vector<SegmentRecord>& records, Key SegmentRecord::* field, const Key& key)
{
    const auto found = std::ranges::find(records, key, field);
    if (found == records.end())
        return {frame::kNoPosition, S_FALSE};
    return {static_cast<LONG>(found - records.begin()), S_OK};
}

// Nothing means that the data travel in the clear.
std::optional<std::string> ParseSessionKey(TextView hex)
{
    if (hex.empty() || hex == kNoSessionKey)
        return std::nullopt;
    // Two hex digits make one byte, so the text must have exactly twice kSessionKeySize
    // characters.
    if (hex.size() != 2 * kSessionKeySize)
        throw qvCOM::Exception(E_INVALIDARG);
    return QVHexToBin(hex, kSessionKeySize);
}

// The reason goes to the trace only. The caller gets the same error text whatever went wrong.
[[noreturn]] void FailDecryption(TextView reason)
{
    TraceFormat(u"Decrypt: {}\n", reason);
    throw qvCOM::Error(kSecurityError, LoadMessageText("FNXErr17"));
}

// The bytes of the one binary element of an HNVSD.
std::string_view EnvelopeData(std::string_view envelope)
{
    const size_t headEnd = envelope.find('+');
    if (headEnd == std::string_view::npos)
        FailDecryption(u"This is not a valid HNVSD segment header!");

    const std::string_view element = envelope.substr(headEnd + 1);
    if (element.starts_with('@')) {
        // Stays 0 when no digits follow the @, and the test below then rejects the element.
        size_t length = 0;
        // For the element @3@abc' the number read is 3 and rest is @abc' with 5 characters; 5 - 2
        // = 3 confirms the length. The end is found by length and not by a search, since binary
        // data may contain @ and ' themselves. Once both marks are present, rest has at least two
        // characters and the subtraction cannot wrap.
        const std::string_view rest(std::from_chars(element.begin() + 1, element.end(), length).ptr, element.end());
        if (length > 0 && rest.starts_with('@') && rest.ends_with('\'') && rest.size() - 2 == length)
            return rest.substr(1, length);
    }
    FailDecryption(u"Bad HNVSD syntax!");
}

// A wrong padding alone is forgiven: whether the key was right shows when the text is cut into segments.
std::string Decipher(std::string_view key, std::string_view data)
{
    // A block cipher works on whole blocks, so data of any other length cannot be decrypted.
    if (data.size() % kDesBlockSize != 0)
        FailDecryption(u"Length is not a multiple of 2K3DES blocksize!");
    Decrypted result = QV2K3DESDecrypt(key, data);
    if (!result.isPaddingValid)
        TraceFormat(u"Decrypt: QV2K3DESDecryptAllInPlace failed!\n");
    return std::move(result.plaintext);
}

} // namespace

HRESULT FNXMessageBuffer::FindSegmentByType(BSTR sSegmentType, LONG* plIndex)
{
    return Returning(plIndex,
                     [&] { return FindRecord(m_records, &SegmentRecord::type, platform::ToAnsi(sSegmentType)); });
}

HRESULT FNXMessageBuffer::FindSegmentByNumber(LONG lSegmentNumber, LONG* plIndex)
{
    return Returning(plIndex, [&] { return FindRecord(m_records, &SegmentRecord::number, lSegmentNumber); });
}

HRESULT FNXMessageBuffer::EraseSegments(LONG lBegin, LONG lEnd)
{
    return Guarded([&] {
        CheckUnlocked();
        // The end is exclusive: equal bounds erase nothing, kEndOfBuffer as the end includes the
        // last record, and -1 as the end spares it.
        const Range range = RangeOf(lBegin, lEnd);
        // The sizes have to be subtracted while the records still exist.
        for (const SegmentRecord& record : Records(range))
            m_length -= record.bytes.size();
        m_records.erase(m_records.begin() + static_cast<ptrdiff_t>(range.begin),
                        m_records.begin() + static_cast<ptrdiff_t>(range.end));
    });
}

HRESULT FNXMessageBuffer::SegmentInfo(LONG lIndex, BSTR* psType, LONG* plNumber, LONG* plSize)
{
    return Guarded([&] {
        if (!psType || !plNumber || !plSize)
            throw qvCOM::Exception(E_POINTER);
        const SegmentRecord& record = RecordAt(lIndex);
        BString type(record.type);
        std::swap(*psType, *type.Address());
        *plNumber = record.number;
        *plSize = static_cast<LONG>(record.bytes.size());
    });
}

HRESULT FNXMessageBuffer::get_SegmentCount(LONG* plSegmentCount)
{
    return Returning(plSegmentCount, [&] { return m_records.size(); });
}

HRESULT FNXMessageBuffer::get_Length(LONG* plLength)
{
    // m_length counts records only, so an XML document reports its own size.
    return Returning(plLength, [&] { return m_xmlPayload.empty() ? m_length : m_xmlPayload.size(); });
}

HRESULT FNXMessageBuffer::put_MaxLength(LONG lMaxLength)
{
    return Guarded([&] {
        CheckUnlocked();
        // 0 lifts the limit. Otherwise the limit may not lie below what the buffer already holds.
        // cmp_less compares by true value, so a negative limit is refused and not taken for a huge
        // unsigned one.
        if (lMaxLength != 0 && std::cmp_less(lMaxLength, m_length))
            throw qvCOM::Exception(E_INVALIDARG);
        m_maxLength = lMaxLength;
    });
}

HRESULT FNXMessageBuffer::get_MaxLength(LONG* plMaxLength)
{
    return Returning(plMaxLength, [&] { return m_maxLength; });
}

HRESULT FNXMessageBuffer::Hash(BSTR* psDigest)
{
    // Record 0 is taken as the signature header, so an HNSHK at any other place is left out.
    return Returning(psDigest, [&] { return QVBinToHex(QVRIPEMD160(SignedBytes(0))); });
}

HRESULT FNXMessageBuffer::HashByMethod(BSTR bsMethod, LONG nSignature, BSTR* psDigest)
{
    return Returning(psDigest, [&] {
        // The names must match exactly, including case: sha256 finds no method, and the caller
        // gets an empty string and no error.
        const auto* const method = std::ranges::find(kDigestMethods, TextView(bsMethod), &DigestMethod::name);
        if (method == std::end(kDigestMethods))
            return BString();
        // nSignature is compared with the record index as it stands, without the meaning that
        // Position gives to negative values. If it names no HNSHK, the digest covers no signature
        // header at all.
        return QVBinToHex(method->compute(SignedBytes(static_cast<size_t>(nSignature))));
    });
}

HRESULT FNXMessageBuffer::Encrypt(BSTR sHexSessionKey)
{
    return Guarded([&] {
        CheckUnlocked();
        // The key is parsed before the records are taken out, so a malformed key leaves the buffer
        // unchanged. Decrypt keeps the same order.
        const std::optional<std::string> key = ParseSessionKey(sHexSessionKey);
        std::string data = TakeAllRecords();
        if (key)
            data = QV2K3DESEncrypt(*key, data);
        // The length is taken after the encryption, because padding can make the data longer than
        // the joined records were.
        Append(fmt::format("{}+@{}@{}'", kEnvelopeHead, data.size(), data));
    });
}

HRESULT FNXMessageBuffer::Decrypt(BSTR sHexSessionKey)
{
    return Guarded([&] {
        CheckUnlocked();
        const std::optional<std::string> key = ParseSessionKey(sHexSessionKey);
        if (m_records.size() != 1)
            FailDecryption(u"The buffer must contain a single segment only!");
        const std::string envelope = TakeAllRecords();
        // A different head is only traced. Whether the data can be used is decided by
        // EnvelopeData.
        if (!envelope.starts_with(kEnvelopeHead))
            TraceFormat(u"Decrypt: This is not a valid HNVSD segment header!\n");
        // The view points into envelope, which therefore has to live until the segments have been
        // appended.
        const std::string_view data = EnvelopeData(envelope);
        if (key)
            AppendWholeSegments(Decipher(*key, data));
        else
            AppendWholeSegments(data);
    });
}

HRESULT FNXMessageBuffer::DebugSetSegment(LONG lIndex, BSTR sSegmentData)
{
    return Guarded([&] {
        // The place behind the last record is allowed, and the call then appends: an empty record
        // is added first and replaced like an existing one. It counts 0 bytes, so one formula for
        // m_length serves both cases.
        const size_t position = Position(lIndex);
        if (!sSegmentData)
            throw qvCOM::Exception(E_INVALIDARG);
        if (position == m_records.size())
            m_records.emplace_back();
        SegmentRecord& record = m_records[position];
        const SegmentRecord old = std::exchange(record, SegmentRecord::Of(platform::LowBytes(sSegmentData)));
        m_length = m_length - old.bytes.size() + record.bytes.size();
    });
}

HRESULT FNXMessageBuffer::DebugGetSegment(LONG lIndex, BSTR* psSegmentData)
{
    return Returning(psSegmentData, [&] {
        if (Position(lIndex) == m_records.size())
            TraceFormat(u"DebugGetSegment: Index out of bounds!\n");
        return BString(RecordAt(lIndex).bytes);
    });
}

// Writes the total length into the first element after the segment head, so it belongs after the
// last change to the records. The digits are replaced in place: 345 becomes 000000000345, and
// neither the header nor m_length changes its size. Without a leading HNHBK nothing happens, and
// that is no error.
HRESULT FNXMessageBuffer::UpdateHNHBK()
{
    return Guarded([&] {
        if (m_records.empty() || m_records.front().type != "HNHBK")
            return;
        std::string& header = m_records.front().bytes;
        const size_t headEnd = header.find('+');
        // The difference includes the plus sign, so more than 12 means that at least 12 characters
        // follow it.
        if (headEnd != std::string::npos && header.size() - headEnd > kMessageSizeDigits)
            header.replace(headEnd + 1, kMessageSizeDigits, fmt::format("{:0{}}", m_length, kMessageSizeDigits));
    });
}

const SegmentRecord& FNXMessageBuffer::RecordAt(LONG index) const
{
    const size_t position = Position(index);
    if (position == m_records.size())
        throw qvCOM::Exception(E_INVALIDARG);
    return m_records[position];
}

// With 3 records, -1 gives 2 and -3 gives 0, while 3 and kEndOfBuffer both give 3, the place
// behind the last record. -4 and 4 are refused. Whoever needs an existing record goes through
// RecordAt, which rules out the end.
size_t FNXMessageBuffer::Position(LONG index) const
{
    const ptrdiff_t count = std::ssize(m_records);
    if (index == kEndOfBuffer)
        return m_records.size();
    if (index < -count || index > count)
        throw qvCOM::Exception(E_INVALIDARG);
    return static_cast<size_t>(index < 0 ? index + count : index);
}

FNXMessageBuffer::Range FNXMessageBuffer::RangeOf(LONG begin, LONG end) const
{
    const Range range{Position(begin), Position(end)};
    if (range.begin > range.end)
        throw qvCOM::Exception(E_INVALIDARG);
    return range;
}

std::span<const SegmentRecord> FNXMessageBuffer::Records(Range range) const
{
    return std::span(m_records).subspan(range.begin, range.end - range.begin);
}

void FNXMessageBuffer::CheckUnlocked() const
{
    if (m_isStreamOpen)
        throw qvCOM::Exception(E_ACCESSDENIED);
}

void FNXMessageBuffer::CheckRoom(size_t length) const
{
    // Without a limit of its own the buffer stops at the largest LONG, the type in which
    // get_Length reports the size.
    if (std::cmp_greater(length, m_maxLength != 0 ? m_maxLength : std::numeric_limits<LONG>::max()))
        throw qvCOM::Exception(E_FAIL);
}

void FNXMessageBuffer::Append(std::string bytes)
{
    m_length += m_records.emplace_back(SegmentRecord::Of(std::move(bytes))).bytes.size();
}

std::string FNXMessageBuffer::TakeAllRecords()
{
    // A single record, such as an envelope, is moved out, which saves a copy of the whole message.
    std::string bytes = m_records.size() == 1 ? std::move(m_records.front().bytes) : Join(m_records);
    m_records.clear();
    m_length = 0;
    return bytes;
}

// A signature covers its own header and the orders, but no other signature.
std::string FNXMessageBuffer::SignedBytes(size_t signatureHeader) const
{
    std::string bytes;
    bytes.reserve(m_length);
    for (size_t i = 0; i < m_records.size(); ++i) {
        const SegmentRecord& record = m_records[i];
        // For HNSHK, HNSHK, HKSAL, HNSHA and signatureHeader 1, the result is the second HNSHK
        // followed by HKSAL.
        if (record.type != "HNSHA" && (record.type != "HNSHK" || i == signatureHeader))
            bytes += record.bytes;
    }
    return bytes;
}

// Cuts the bytes into records and requires that they end exactly with a segment. Segments found
// before a failure have already been appended by then.
void FNXMessageBuffer::AppendWholeSegments(std::string_view bytes)
{
    SegmentScanner scanner;
    do {
        // A length of 0 must fail, or the loop would never advance. The scan also runs once for
        // empty data, which is thus refused.
        const size_t length = scanner.ScanData(bytes).value_or(0);
        if (length == 0 || !scanner.IsBetweenSegments())
            FailDecryption(u"_ScanData failed!");
        Append(std::string(bytes.substr(0, length)));
        bytes.remove_prefix(length);
    } while (!bytes.empty());
}

frame::NewObject NewFNXMessageBuffer()
{
    return frame::New<FNXMessageBuffer>();
}
