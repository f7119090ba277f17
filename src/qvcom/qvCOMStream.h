// The two bridges between standard streams, through which objects persist themselves, and the IStream of COM.
#pragma once

#include "qvcom/IPtr.h"

#include <istream>

namespace qvCOM {

inline constexpr size_t kStreamBufferSize = 16384;

// Reads and writes an IStream through one buffer for each direction.
class StreamBuf : public std::streambuf
{
public:
    explicit StreamBuf(IStream* stream, size_t bufferSize = kStreamBufferSize);
    StreamBuf(const StreamBuf&) = delete;
    StreamBuf& operator=(const StreamBuf&) = delete;
    // Closes, but cannot report a failure: whoever has written calls Close first.
    ~StreamBuf() override;

    void SetStream(IStream* stream);
    // Writes what is buffered, puts the stream's position where the reader stopped, and lets the stream go.
    void Close();
    // The stream, with its content and position up to date.
    IPtr<IStream> GetStream();

protected:
    int_type overflow(int_type byte) override;
    std::streamsize xsputn(const char* bytes, std::streamsize count) override;
    int_type underflow() override;
    int sync() override;

private:
    IPtr<IStream> m_stream;
    ULONG m_bufferSize;
    std::unique_ptr<char[]> m_getBuffer;
    std::unique_ptr<char[]> m_putBuffer;
};

// A standard stream over an IStream. A failure of the IStream is thrown with its HRESULT, not just noted as badbit.
class IOStream : public std::iostream
{
public:
    explicit IOStream(IStream* stream, size_t bufferSize = kStreamBufferSize);
    // Over a new stream in memory that holds a copy of the bytes, positioned at its start.
    explicit IOStream(std::string_view bytes = {}, size_t bufferSize = kStreamBufferSize);

    void Close() { m_buffer.Close(); }

    // These throw E_UNEXPECTED without a stream.
    IPtr<IStream> GetStream();
    ULONGLONG Seek(LONGLONG move, DWORD origin);
    ULONGLONG GetSize();
    // The whole content, from the start.
    std::string GetBytes();

private:
    StreamBuf m_buffer;
};

struct IStreamAdapter
{
    // An IStream that reads `input` and writes `output`, either of which may be null, and lets at most `budget` bytes
    // pass. The standard streams must outlive its use.
    static IPtr<IStream> Create(std::istream* input, std::ostream* output, ULONG budget);
};

// Everything up to the end of a stream. Throws E_FAIL when reading fails.
std::string ReadToEnd(std::istream& input);

} // namespace qvCOM
