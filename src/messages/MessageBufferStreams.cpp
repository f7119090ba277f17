// The two kinds of stream that a message buffer opens over its records.

#include "messages/qvFNXMessageBuffer.h"
#include "qvcom/ModuleLock.h"

#include <charconv>

using platform::SetOptional;

namespace {

void WriteAll(IStream* target, std::string_view bytes)
{
    if (!bytes.empty() && Call(target, &IStream::Write, bytes.data(), static_cast<ULONG>(bytes.size())) != bytes.size())
        throw qvCOM::Exception(E_FAIL);
}

HRESULT Deny()
{
    return qvCOM::Guarded(CLSID_FNXMessageBuffer, [] { throw qvCOM::Exception(E_ACCESSDENIED); });
}

} // namespace

// Keeps the buffer alive, and keeps out other streams and everything that removes records.
class FNXMessageBuffer::StreamLock
{
public:
    explicit StreamLock(FNXMessageBuffer& buffer) : m_buffer(&buffer) { buffer.m_isStreamOpen = true; }
    StreamLock(const StreamLock&) = delete;
    StreamLock& operator=(const StreamLock&) = delete;
    ~StreamLock() { m_buffer.Get()->m_isStreamOpen = false; }

    FNXMessageBuffer* operator->() const { return m_buffer.Get(); }

private:
    qvCOM::ModuleLock m_moduleLock;
    IPtr<FNXMessageBuffer> m_buffer;
};

// Reads the bytes of a range of records, or the XML payload. Positions count from the start of the whole buffer.
class FNXMessageBuffer::Reader final : public platform::SequentialStream
{
public:
    Reader(FNXMessageBuffer& buffer, Range range)
        : m_buffer(buffer),
          m_isXml(!buffer.m_xmlPayload.empty()),
          m_range(m_isXml ? Range{0, 1} : range),
          m_piece(m_range.begin)
    {}

    HRESULT Read(void* buffer, ULONG count, ULONG* read) override
    {
        SetOptional(read, 0);
        return qvCOM::Guarded(CLSID_FNXMessageBuffer, [&] {
            if (!buffer)
                throw qvCOM::Exception(E_POINTER);
            const size_t copied = Take(count).copy(static_cast<char*>(buffer), count);
            SetOptional(read, static_cast<ULONG>(copied));
            return ResultOfReading(copied, count);
        });
    }

    HRESULT Write(const void* /*buffer*/, ULONG /*count*/, ULONG* written) override
    {
        SetOptional(written, 0);
        return Deny();
    }

    HRESULT CopyTo(IStream* target, ULARGE_INTEGER count, ULARGE_INTEGER* read, ULARGE_INTEGER* written) override
    {
        SetOptional(read, {0});
        SetOptional(written, {0});
        return qvCOM::Guarded(CLSID_FNXMessageBuffer, [&] {
            if (!target || !std::in_range<ULONG>(count.QuadPart))
                throw qvCOM::Exception(E_INVALIDARG);
            const std::string bytes = Take(count.QuadPart);
            WriteAll(target, bytes);
            SetOptional(read, {bytes.size()});
            SetOptional(written, {bytes.size()});
            return ResultOfReading(bytes.size(), count.QuadPart);
        });
    }

    HRESULT Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* position) override
    {
        return qvCOM::Guarded(CLSID_FNXMessageBuffer, [&] {
            if (origin > STREAM_SEEK_END || !std::in_range<LONG>(move.QuadPart))
                throw qvCOM::Exception(E_INVALIDARG);
            const size_t origins[] = {StartOf(m_range.begin), StartOf(m_piece) + m_offset, StartOf(m_range.end)};
            const LONGLONG target = static_cast<LONGLONG>(origins[origin]) + move.QuadPart;
            if (target < 0 || std::cmp_greater(target, StartOf(PieceCount())))
                throw qvCOM::Exception(E_INVALIDARG);
            MoveTo(static_cast<size_t>(target));
            SetOptional(position, {static_cast<size_t>(target)});
        });
    }

private:
    size_t PieceCount() const { return m_isXml ? 1 : m_buffer->m_records.size(); }

    std::string_view Piece(size_t index) const
    {
        return m_isXml ? m_buffer->m_xmlPayload : m_buffer->m_records[index].bytes;
    }

    size_t StartOf(size_t piece) const
    {
        size_t start = 0;
        for (size_t before = 0; before < piece; ++before)
            start += Piece(before).size();
        return start;
    }

    void MoveTo(size_t position)
    {
        for (m_piece = 0; m_piece < PieceCount() && position >= Piece(m_piece).size(); ++m_piece)
            position -= Piece(m_piece).size();
        m_offset = position;
    }

    std::string Take(size_t count)
    {
        std::string bytes;
        while (bytes.size() < count && m_piece < m_range.end) {
            // DebugSetSegment may have shortened the record meanwhile.
            if (const std::string_view piece = Piece(m_piece); m_offset < piece.size()) {
                const std::string_view run = piece.substr(m_offset, count - bytes.size());
                bytes += run;
                m_offset += run.size();
            } else {
                ++m_piece;
                m_offset = 0;
            }
        }
        return bytes;
    }

    // Segments report their end with the last bytes, an XML payload only once nothing is left.
    HRESULT ResultOfReading(size_t copied, size_t wanted) const
    {
        return copied < wanted && (!m_isXml || copied == 0) ? S_FALSE : S_OK;
    }

    StreamLock m_buffer;
    bool m_isXml;
    Range m_range;
    size_t m_piece;
    size_t m_offset = 0;
};

// Cuts what it is given into records, which it inserts at its position. S_FALSE says that the trailer has arrived.
class FNXMessageBuffer::Writer final : public platform::SequentialStream
{
public:
    Writer(FNXMessageBuffer& buffer, size_t position)
        : m_buffer(buffer),
          m_position(position),
          m_isComplete(position > 0 && position == buffer.m_records.size() && IsTrailer(buffer.m_records.back())),
          m_isWholeMessage(buffer.m_records.empty())
    {}

    HRESULT Write(const void* buffer, ULONG count, ULONG* written) override
    {
        std::string_view rest(static_cast<const char*>(buffer), count);
        const HRESULT hr = qvCOM::Guarded(CLSID_FNXMessageBuffer, [&] {
            if (!buffer && count > 0)
                throw qvCOM::Exception(E_POINTER);
            Consume(rest);
            return m_isComplete ? S_FALSE : S_OK;
        });
        SetOptional(written, count - static_cast<ULONG>(rest.size()));
        return hr;
    }

    HRESULT Read(void* /*buffer*/, ULONG /*count*/, ULONG* read) override
    {
        SetOptional(read, 0);
        return Deny();
    }
    HRESULT CopyTo(IStream*, ULARGE_INTEGER, ULARGE_INTEGER*, ULARGE_INTEGER*) override { return Deny(); }
    HRESULT Seek(LARGE_INTEGER, DWORD, ULARGE_INTEGER*) override { return Deny(); }

private:
    static bool IsTrailer(const SegmentRecord& record) { return record.type == "HNHBS"; }

    // The size in the message header; nothing while it is a placeholder or unreadable.
    static std::optional<size_t> DeclaredSize(const SegmentRecord& header)
    {
        if (header.type != "HNHBK")
            return std::nullopt;
        std::string_view size = header.bytes;
        platform::TakeUntil(size, '+');
        size = size.substr(0, size.find_first_of("+:'"));
        size_t value = 0;
        const auto [end, error] = std::from_chars(size.data(), size.data() + size.size(), value);
        return error == std::errc() && end == size.data() + size.size() && value > 0 ? std::optional(value)
                                                                                     : std::nullopt;
    }

    // Takes off `rest` what was stored. It stops after the trailer and at a malformed binary length.
    void Consume(std::string_view& rest)
    {
        // Only the first byte tells an XML reply: where a later write begins is up to the network.
        if (m_isInXml || (rest.starts_with('<') && !m_hasRecords && !m_isComplete))
            return ConsumeXml(rest);
        while (!rest.empty() && !m_isComplete && ConsumePiece(rest)) {
        }
    }

    void ConsumeXml(std::string_view& rest)
    {
        std::string& payload = m_buffer->m_xmlPayload;
        const size_t kept = m_isInXml ? payload.size() : 0;
        m_buffer->CheckRoom(kept + rest.size());
        payload.replace(kept, std::string::npos, std::exchange(rest, {}));
        m_isInXml = true;
    }

    bool ConsumePiece(std::string_view& rest)
    {
        // A piece that does not fit must leave the scanner where it was.
        SegmentScanner scanner = m_scanner;
        std::optional<size_t> length = scanner.ScanData(rest);
        // Binary data that run past the declared end would swallow the trailer, and the answer would never end.
        if (length && m_declaredSize && m_buffer->m_length + *length + scanner.PendingBinaryBytes() > *m_declaredSize) {
            scanner.Refuse();
            length.reset();
        }
        m_buffer->CheckRoom(m_buffer->m_length + length.value_or(0));
        m_scanner = scanner;

        SegmentRecord& record = CurrentRecord();
        if (!length)
            return false;
        record.bytes += rest.substr(0, *length);
        m_buffer->m_length += *length;
        rest.remove_prefix(*length);
        if (m_scanner.IsBetweenSegments())
            Finish(record);
        return true;
    }

    SegmentRecord& CurrentRecord()
    {
        std::vector<SegmentRecord>& records = m_buffer->m_records;
        if (!m_isInRecord)
            records.emplace(records.begin() + static_cast<ptrdiff_t>(m_position));
        m_isInRecord = true;
        m_hasRecords = true;
        return records[m_position];
    }

    void Finish(SegmentRecord& record)
    {
        record = SegmentRecord::Of(std::move(record.bytes));
        if (m_isWholeMessage && m_position == 0)
            m_declaredSize = DeclaredSize(record);
        m_isComplete = IsTrailer(record);
        m_isInRecord = false;
        ++m_position;
    }

    StreamLock m_buffer;
    SegmentScanner m_scanner;
    size_t m_position;
    bool m_isComplete;
    bool m_hasRecords = false; // Of this stream's writing.
    bool m_isInRecord = false;
    bool m_isInXml = false;
    bool m_isWholeMessage; // Of this stream's writing, from its header on.
    std::optional<size_t> m_declaredSize;
};

HRESULT FNXMessageBuffer::CreateStream(LONG lBegin, LONG lEnd, LONG lAccessMode, IUnknown** ppiStream)
{
    return Returning(ppiStream, [&] {
        CheckUnlocked();
        const Range range = RangeOf(lBegin, lEnd);
        IPtr<IUnknown> stream;
        if (lAccessMode == kBufferReadMode)
            CheckHR(platform::HandOutNew<Reader>(stream.Receive(), *this, range));
        else if (lAccessMode == kBufferWriteMode)
            CheckHR(platform::HandOutNew<Writer>(stream.Receive(), *this, range.begin));
        else
            throw qvCOM::Exception(E_INVALIDARG);
        return stream;
    });
}

HRESULT FNXMessageBuffer::CopyToStream(LONG lBegin, LONG lEnd, IUnknown* piStm)
{
    return Guarded([&] {
        if (!piStm)
            throw qvCOM::Exception(E_INVALIDARG);
        CheckUnlocked();
        WriteAll(Query<IStream>(piStm).Get(), Join(Records(RangeOf(lBegin, lEnd))));
    });
}

size_t FNXMessageBuffer::WritePosition(LONG index) const
{
    CheckUnlocked();
    return RangeOf(index, kEndOfBuffer).begin;
}

// A write stream would cut the bytes into just this record, after checking the same things.
void FNXMessageBuffer::InsertSegment(size_t position, std::string_view segment)
{
    if (segment.empty())
        return;
    // Behind the trailer a stream takes nothing.
    if (position > 0 && position == m_records.size() && m_records.back().type == "HNHBS")
        throw qvCOM::Exception(E_FAIL);
    CheckRoom(m_length + segment.size());
    m_records.insert(m_records.begin() + static_cast<ptrdiff_t>(position), SegmentRecord::Of(std::string(segment)));
    m_length += segment.size();
}

IPtr<IFNXMessageBuffer> CreateMessageBuffer(std::string_view bytes)
{
    IPtr<IFNXMessageBuffer> buffer = frame::Make<FNXMessageBuffer>();
    WriteAll(Query<IStream>(Call(buffer, &IFNXMessageBuffer::CreateStream, 0, kEndOfBuffer, kBufferWriteMode)).Get(),
             bytes);
    return buffer;
}
