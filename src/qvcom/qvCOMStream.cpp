/*
 * Carries bytes between standard streams and the IStream of COM, in both directions. StreamBuf
 * buffers over an IStream, and its sync writes out what is pending and moves the position back
 * over what was read ahead. IOStream reaches the IStream only through GetStream, which syncs
 * first, so its sizes, positions and contents include buffered bytes. The other way round, Adapter
 * serves Read and Write from standard streams, under one lock and one budget.
 */
#include "qvcom/qvCOMStream.h"

#include "platform/automation/ComObject.h"
#include "qvcom/ModuleLock.h"

#include <array>
#include <limits>
#include <mutex>

namespace qvCOM {
namespace {

void WriteAll(IStream& stream, std::string_view bytes)
{
    // Write takes a ULONG count, and the cast below would silently shorten anything larger.
    if (bytes.size() > std::numeric_limits<ULONG>::max())
        throw Exception(STG_E_MEDIUMFULL);
    ULONG written = 0;
    if (!bytes.empty())
        CheckHR(stream.Write(bytes.data(), static_cast<ULONG>(bytes.size()), &written));
    // A Write may succeed and still take fewer bytes than it was given; that counts as a failure
    // here. For no bytes both sides are 0.
    if (written != bytes.size())
        throw Exception(E_FAIL);
}

IPtr<IStream> NewMemoryStream(std::string_view bytes)
{
    IPtr<IStream> stream;
    // TRUE makes the stream free its memory with its last release.
    CheckHR(CreateStreamOnHGlobal(nullptr, TRUE, stream.Receive()));
    WriteAll(*stream, bytes);
    // Writing has left the position at the end, where a reader would find nothing.
    CheckHR(stream->Seek({0}, STREAM_SEEK_SET, nullptr));
    return stream;
}

class Adapter final : public platform::SequentialStream
{
public:
    Adapter(std::istream* input, std::ostream* output, ULONG budget)
        : m_input(input), m_output(output), m_budget(budget)
    {}

    HRESULT Read(void* buffer, ULONG count, ULONG* read) override
    {
        // The lambda uses m_input only after Transfer has ruled out null, so an adapter for one
        // direction can be built with a null pointer for the other.
        return Transfer(m_input, buffer, count, read, [&](ULONG allowed) {
            return static_cast<ULONG>(m_input->read(static_cast<char*>(buffer), allowed).gcount());
        });
    }

    HRESULT Write(const void* buffer, ULONG count, ULONG* written) override
    {
        return Transfer(m_output, buffer, count, written, [&](ULONG allowed) {
            m_output->write(static_cast<const char*>(buffer), allowed);
            return allowed;
        });
    }

private:
    template <class Move>
    HRESULT Transfer(const std::ios* stream, const void* buffer, ULONG count, ULONG* done, Move move)
    {
        platform::SetOptional(done, 0);
        // The adapter is no registered class, so its errors have no source.
        return Guarded(CLSID_NULL, [&] {
            if (!buffer)
                return STG_E_INVALIDPOINTER;
            if (!stream)
                return E_FAIL;
            const std::lock_guard lock(m_mutex);
            // Reads and writes draw on the same budget. With 1000 bytes allowed, a read of 600
            // leaves 400, and a write of 500 then moves only 400 and says so in its count.
            const ULONG moved = move(std::min(count, m_budget));
            m_budget -= moved;
            platform::SetOptional(done, moved);
            if (stream->fail())
                return E_FAIL;
            return stream->eof() ? S_FALSE : S_OK;
        });
    }

    ModuleLock m_moduleLock;
    std::mutex m_mutex;
    std::istream* m_input;
    std::ostream* m_output;
    ULONG m_budget;
};

} // namespace

StreamBuf::StreamBuf(IStream* stream, size_t bufferSize)
    : m_stream(stream), m_bufferSize(static_cast<ULONG>(bufferSize))
{}

StreamBuf::~StreamBuf()
{
    try {
        Close();
    } catch (...) { // NOLINT(bugprone-empty-catch): there is nobody left to tell.
    }
}

void StreamBuf::SetStream(IStream* stream)
{
    // The old stream must get its bytes before the new one takes its place. If that throws, the
    // old stream stays.
    Close();
    m_stream = stream;
}

void StreamBuf::Close()
{
    // Named with its class because the destructor comes through here, when an override in a
    // derived class no longer exists.
    StreamBuf::sync();
    m_stream = nullptr;
    // Without a put area the next byte has to go through overflow, and cannot land in a buffer
    // that belongs to no stream.
    setp(nullptr, nullptr);
}

IPtr<IStream> StreamBuf::GetStream()
{
    sync();
    return m_stream;
}

StreamBuf::int_type StreamBuf::overflow(int_type byte)
{
    if (!m_stream || byte == traits_type::eof())
        return 0;
    sync();
    // Made at the first write, so a stream that is only read never pays for it.
    if (!m_putBuffer)
        m_putBuffer = std::make_unique_for_overwrite<char[]>(m_bufferSize);
    setp(m_putBuffer.get(), m_putBuffer.get() + m_bufferSize);
    // Now there is room, so sputc stores the byte and does not come back here. This relies on a
    // buffer size of at least 1.
    return sputc(traits_type::to_char_type(byte));
}

// What would fill the buffer anyway goes out in one piece, so that a stream in memory grows only once.
std::streamsize StreamBuf::xsputn(const char* bytes, std::streamsize count)
{
    if (!m_stream || count <= m_bufferSize)
        return std::streambuf::xsputn(bytes, count);
    // Bytes already buffered come first in the output, so they must go out before the large piece.
    sync();
    WriteAll(*m_stream, {bytes, static_cast<size_t>(count)});
    return count;
}

StreamBuf::int_type StreamBuf::underflow()
{
    if (!m_stream)
        return traits_type::eof();
    if (gptr() == egptr()) {
        sync();
        if (!m_getBuffer)
            m_getBuffer = std::make_unique_for_overwrite<char[]>(m_bufferSize);
        ULONG read = 0;
        CheckHR(m_stream->Read(m_getBuffer.get(), m_bufferSize, &read));
        // A callee that claims more than it was asked for must not move the end beyond the buffer.
        setg(m_getBuffer.get(), m_getBuffer.get(), m_getBuffer.get() + std::min(read, m_bufferSize));
    }
    // A read that brought nothing leaves both pointers equal, which is the end. The conversion
    // keeps a byte of 0xFF apart from eof.
    return gptr() == egptr() ? traits_type::eof() : traits_type::to_int_type(*gptr());
}

int StreamBuf::sync()
{
    // Both buffers are emptied first, so that bytes which failed once are not tried again by the destructor.
    const std::string_view unwritten(pbase(), pptr());
    // With nothing to write, a reader that took 100 bytes of a block of 16384 leaves 16284 unread,
    // and the stream is moved back by that many.
    const LONGLONG unread = egptr() - gptr();
    setp(pbase(), epptr());
    setg(nullptr, nullptr, nullptr);
    if (!unwritten.empty())
        WriteAll(*m_stream, unwritten);
    if (unread > 0)
        CheckHR(m_stream->Seek({-unread}, STREAM_SEEK_CUR, nullptr));
    return 0;
}

IOStream::IOStream(IStream* stream, size_t bufferSize) : std::iostream(nullptr), m_buffer(stream, bufferSize)
{
    // The base began without a buffer, as m_buffer did not exist yet, and was therefore bad.
    // Setting the buffer clears that state, and must come first, or exceptions would throw at
    // once.
    rdbuf(&m_buffer);
    exceptions(badbit);
}

IOStream::IOStream(std::string_view bytes, size_t bufferSize) : IOStream(NewMemoryStream(bytes).Get(), bufferSize) {}

IPtr<IStream> IOStream::GetStream()
{
    IPtr<IStream> stream = m_buffer.GetStream();
    if (!stream)
        throw Exception(E_UNEXPECTED);
    return stream;
}

ULONGLONG IOStream::Seek(LONGLONG move, DWORD origin)
{
    ULARGE_INTEGER position{};
    CheckHR(GetStream()->Seek({move}, origin, &position));
    // A reader that had met the end could not read on from the new position otherwise.
    clear();
    return position.QuadPart;
}

ULONGLONG IOStream::GetSize()
{
    STATSTG status{};
    // GetStream has flushed, so the size counts buffered bytes too. STATFLAG_NONAME spares a name
    // that would have to be freed.
    CheckHR(GetStream()->Stat(&status, STATFLAG_NONAME));
    return status.cbSize.QuadPart;
}

std::string IOStream::GetBytes()
{
    // A text that grew while it was read would be copied again and again, and may be a batch of many megabytes.
    std::string bytes(Seek(0, STREAM_SEEK_END), '\0');
    Seek(0, STREAM_SEEK_SET);
    // Cut to what was really read, should the stream yield less than its size.
    bytes.resize(static_cast<size_t>(rdbuf()->sgetn(bytes.data(), std::ssize(bytes))));
    return bytes;
}

IPtr<IStream> IStreamAdapter::Create(std::istream* input, std::ostream* output, ULONG budget)
{
    IPtr<IStream> stream;
    CheckHR(platform::HandOutNew<Adapter>(stream.Receive(), input, output, budget));
    return stream;
}

std::string ReadToEnd(std::istream& input)
{
    // A stream without a buffer is bad as well, so rdbuf cannot be null below.
    if (input.bad())
        throw Exception(E_FAIL);
    std::string bytes;
    std::array<char, kStreamBufferSize> block; // Filled by sgetn.
    // From the buffer itself, so that reaching the end is no failure of the stream.
    while (const std::streamsize count = input.rdbuf()->sgetn(block.data(), block.size()))
        bytes.append(block.data(), static_cast<size_t>(count));
    return bytes;
}

} // namespace qvCOM
