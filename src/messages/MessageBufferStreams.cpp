// The two kinds of stream that a message buffer opens over its records.

#include "messages/qvFNXMessageBuffer.h"
#include "qvcom/ModuleLock.h"

using platform::SetOptional;

namespace {

void WriteAll(IStream* target, std::string_view bytes)
{
    if (!bytes.empty() && Call(target, &IStream::Write, bytes.data(), static_cast<ULONG>(bytes.size())) != bytes.size())
        throw qvCOM::Exception(STG_E_MEDIUMFULL);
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
    explicit StreamLock(FNXMessageBuffer& buffer) : m_buffer(&buffer)
    {
        buffer.CheckUnlocked();
        buffer.m_isStreamOpen = true;
    }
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
    Reader(FNXMessageBuffer& buffer, Range range) : m_buffer(buffer), m_bytes(buffer.Bytes()), m_end(m_bytes.size())
    {
        if (buffer.m_xmlPayload.empty()) {
            m_begin = OffsetOf(range.begin);
            m_end = OffsetOf(range.end);
        }
        m_position = m_begin;
    }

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
            const std::string_view bytes = Take(count.QuadPart);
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
            const size_t origins[] = {m_begin, m_position, m_end};
            const LONGLONG target = static_cast<LONGLONG>(origins[origin]) + move.QuadPart;
            if (target < 0 || target > std::ssize(m_bytes))
                throw qvCOM::Exception(E_INVALIDARG);
            m_position = static_cast<size_t>(target);
            SetOptional(position, {m_position});
        });
    }

private:
    size_t OffsetOf(size_t record) const
    {
        size_t offset = 0;
        for (const SegmentRecord& before : m_buffer->Records({0, record}))
            offset += before.bytes.size();
        return offset;
    }

    std::string_view Take(size_t count)
    {
        const size_t available = m_end - std::min(m_position, m_end);
        const std::string_view bytes = std::string_view(m_bytes).substr(m_position, std::min(count, available));
        m_position += bytes.size();
        return bytes;
    }

    // Segments report their end with the last bytes, an XML payload only once nothing is left.
    HRESULT ResultOfReading(size_t copied, size_t wanted) const
    {
        const bool isAtEnd = m_buffer->m_xmlPayload.empty() ? copied < wanted : copied == 0 && m_position == m_end;
        return isAtEnd ? S_FALSE : S_OK;
    }

    StreamLock m_buffer;
    std::string m_bytes;
    size_t m_begin = 0;
    size_t m_end;
    size_t m_position = 0;
};

// Cuts what it is given into records, which it inserts at its position. S_FALSE says that the trailer has arrived.
class FNXMessageBuffer::Writer final : public platform::SequentialStream
{
public:
    Writer(FNXMessageBuffer& buffer, size_t position)
        : m_buffer(buffer),
          m_position(position),
          m_isComplete(position > 0 && position == buffer.m_records.size() && IsTrailer(buffer.m_records.back()))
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

    // Takes off `rest` what was stored. It stops after the trailer and at a malformed binary length.
    void Consume(std::string_view& rest)
    {
        if (m_isInXml || (rest.starts_with('<') && !m_isInRecord && !m_isComplete))
            return ConsumeXml(rest);
        while (!rest.empty() && !m_isComplete && ConsumePiece(rest)) {
        }
    }

private:
    static bool IsTrailer(const SegmentRecord& record) { return record.type == "HNHBS"; }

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
        const std::optional<size_t> length = scanner.Scan(rest);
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
        return records[m_position];
    }

    void Finish(SegmentRecord& record)
    {
        record = SegmentRecord::Of(std::move(record.bytes));
        m_isComplete = IsTrailer(record);
        m_isInRecord = false;
        ++m_position;
    }

    StreamLock m_buffer;
    SegmentScanner m_scanner;
    size_t m_position;
    bool m_isComplete;
    bool m_isInRecord = false;
    bool m_isInXml = false;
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

void FNXMessageBuffer::Insert(LONG index, std::string_view bytes)
{
    Writer(*this, Position(index)).Consume(bytes);
    if (!bytes.empty())
        throw qvCOM::Exception(E_FAIL);
}

IPtr<IFNXMessageBuffer> CreateMessageBuffer(std::string_view bytes)
{
    const IPtr<FNXMessageBuffer> buffer = frame::Make<FNXMessageBuffer>();
    buffer->Insert(0, bytes);
    return buffer;
}
