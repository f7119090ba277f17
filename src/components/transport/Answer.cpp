/*
 * Passes the bytes of an answer through a stream into a message buffer, and reads an outgoing
 * buffer back into one string. Segments are first tested by their leading characters, documents
 * are not; both then share one write path that adds up the size. Close may run on another thread,
 * so writing and releasing the stream share a mutex.
 */
#include "components/transport/Answer.h"

#include "components/transport/Operation.h"

namespace transport {
namespace {

constexpr LONG kEndOfBuffer = 0x7FFFFFFF;
constexpr LONG kReadAccess = 16;
constexpr LONG kWriteAccess = 17;

constexpr size_t kMaxSegmentTypeLength = 6;

[[noreturn]] void ThrowNoMessage()
{
    throw Failure{fnxTransErrReceiveFailed, "Die Antwort der Bank ist keine HBCI-Nachricht."};
}

IPtr<IStream> OpenStream(IFNXMessageBuffer* buffer, LONG access)
{
    return Query<IStream>(Call(buffer, &IFNXMessageBuffer::CreateStream, 0, kEndOfBuffer, access));
}

} // namespace

void CheckAnswerSize(size_t size)
{
    if (size > kMaxAnswerSize)
        throw Failure{fnxTransErrReceiveFailed,
                      fmt::format("Die Antwort der Bank ist größer als {} MiB.", kMaxAnswerSize >> 20)};
}

bool BeginsLikeSegment(std::string_view bytes)
{
    // Without a colon the whole text counts as the type, so a partial head such as "HNH" passes
    // while "404" does not.
    const std::string_view type = bytes.substr(0, bytes.find(':'));
    return !type.empty() && type.size() <= kMaxSegmentTypeLength &&
           std::ranges::all_of(type, [](char c) { return c >= 'A' && c <= 'Z'; });
}

Answer::Answer(IFNXMessageBuffer* buffer) : m_stream(OpenStream(buffer, kWriteAccess)) {}

// What cannot become a message is refused at once, or we would wait for a trailer that never comes.
bool Answer::AppendSegments(std::string_view bytes)
{
    // At most seven characters are kept: six letters and the colon that must follow. "HN" and then
    // "HBK:1" make "HNHBK:1", which passes; seven letters without a colon do not.
    m_head += bytes.substr(0, kMaxSegmentTypeLength + 1 - m_head.size());
    if (!BeginsLikeSegment(m_head))
        ThrowNoMessage();
    return Write(bytes);
}

void Answer::PutDocument(std::string_view bytes)
{
    Write(bytes);
}

void Answer::Close()
{
    const std::lock_guard lock(m_mutex);
    m_stream = nullptr;
}

bool Answer::Write(std::string_view bytes)
{
    CheckAnswerSize(m_size += bytes.size());
    // Held during the write, so Close waits for a write under way and a later one finds no stream.
    const std::lock_guard lock(m_mutex);
    if (!m_stream)
        throw Failure{fnxTransErrCancelled, kCancelled};
    ULONG written = 0;
    const HRESULT hr = m_stream->Write(bytes.data(), static_cast<ULONG>(bytes.size()), &written);
    if (FAILED(hr))
        throw Failure{fnxTransErrReceiveFailed, "Die Antwort der Bank passt nicht in den Nachrichtenpuffer."};
    // The buffer says S_FALSE at the message trailer, and otherwise stops short only at a syntax error.
    if (hr != S_FALSE && written < bytes.size())
        ThrowNoMessage();
    return hr == S_FALSE;
}

std::string ReadMessage(IFNXMessageBuffer* buffer)
{
    std::string bytes(static_cast<size_t>(Call(buffer, &IFNXMessageBuffer::get_Length)), '\0');
    ULONG read = 0;
    CheckHR(OpenStream(buffer, kReadAccess)->Read(bytes.data(), static_cast<ULONG>(bytes.size()), &read));
    // A short read would leave null characters at the end of the string, so it counts as a
    // failure.
    if (read != bytes.size())
        throw qvCOM::Exception(E_FAIL);
    return bytes;
}

} // namespace transport
