// The stream in memory that CreateStreamOnHGlobal makes. Who makes one of their own can take its bytes without a copy.
#pragma once

#include "platform/automation/ComError.h"
#include "platform/automation/ComObject.h"

#include <limits>
#include <new>
#include <string>
#include <utility>

namespace platform {

class MemoryStream final : public SequentialStream
{
public:
    // Only the library asks for this id, to tell a stream of its own from a host's: writing to it runs no other code.
    static constexpr IID kIid = {0x3A61C0E2, 0x5B7D, 0x4F19, {0x9E, 0x84, 0x0C, 0x27, 0xD1, 0x6B, 0x48, 0xF5}};

    HRESULT QueryInterface(REFIID iid, void** object) override
    {
        if (iid == kIid)
            return HandOutInterface(static_cast<IStream*>(this), object);
        return SequentialStream::QueryInterface(iid, object);
    }

    HRESULT Read(void* buffer, ULONG count, ULONG* read) override
    {
        SetOptional(read, 0);
        if (!buffer)
            return STG_E_INVALIDPOINTER;
        if (m_position < m_bytes.size()) {
            const size_t copied = m_bytes.copy(static_cast<char*>(buffer), count, m_position);
            m_position += copied;
            SetOptional(read, static_cast<ULONG>(copied));
        }
        return S_OK;
    }

    HRESULT Write(const void* buffer, ULONG count, ULONG* written) override
    {
        SetOptional(written, 0);
        if (!buffer)
            return STG_E_INVALIDPOINTER;
        if (const HRESULT hr = Reserve(m_position + count); FAILED(hr))
            return hr;
        // Bytes at the end, as a stream is mostly written, go into the room that is reserved without zeros first.
        if (m_position == m_bytes.size() && m_position + count <= kMaxSize) {
            m_bytes.append(static_cast<const char*>(buffer), count);
        } else {
            if (const HRESULT hr = SetSize({std::max(m_bytes.size(), m_position + count)}); FAILED(hr))
                return hr;
            std::copy_n(static_cast<const char*>(buffer), count, m_bytes.data() + m_position);
        }
        m_position += count;
        SetOptional(written, count);
        return S_OK;
    }

    HRESULT Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* position) override
    {
        if (origin > STREAM_SEEK_END)
            return STG_E_INVALIDFUNCTION;
        const size_t origins[] = {0, m_position, m_bytes.size()};
        const auto start = static_cast<LONGLONG>(origins[origin]);
        if (move.QuadPart < -start || move.QuadPart > LONGLONG{kMaxSize} - start)
            return STG_E_INVALIDFUNCTION;
        m_position = static_cast<size_t>(start + move.QuadPart);
        SetOptional(position, {m_position});
        return S_OK;
    }

    HRESULT SetSize(ULARGE_INTEGER size) override
    {
        if (size.QuadPart > kMaxSize)
            return STG_E_MEDIUMFULL;
        return AsResult([&] {
            m_bytes.resize(size.QuadPart);
            return S_OK;
        });
    }

    HRESULT Stat(STATSTG* status, DWORD /*flags*/) override
    {
        if (!status)
            return STG_E_INVALIDPOINTER;
        *status = {};
        status->type = STGTY_STREAM;
        status->cbSize = {m_bytes.size()};
        return S_OK;
    }

    HRESULT Commit(DWORD /*flags*/) override { return S_OK; }

    // The whole content, from the start, which leaves the stream empty. Bytes that may be kept are not kept in much
    // larger room; the room of a large content is mostly never written, and takes no memory.
    std::string TakeBytes()
    {
        m_position = 0;
        if (m_bytes.size() < kLargeContent && m_bytes.capacity() - m_bytes.size() > kMaxSpareRoom)
            m_bytes.shrink_to_fit();
        return std::exchange(m_bytes, {});
    }

private:
    static constexpr ULONG kMaxSize = std::numeric_limits<ULONG>::max();
    static constexpr size_t kGrowth = 16;
    static constexpr size_t kLargeContent = size_t{1} << 20;
    static constexpr size_t kMaxSpareRoom = 4096;

    // A stream that is written piece by piece, as a large document is, grows in few large steps. Each step leaves the
    // room of the one before free in the heap, where it stays resident: doubling would leave about as much behind as
    // the room that it ends in, these steps a sixteenth of it. Fresh room that is never written takes no memory, but it
    // takes address space: where that is short, the stream grows by what it needs, as it did before.
    HRESULT Reserve(size_t size)
    {
        if (size <= m_bytes.capacity() || size > kMaxSize)
            return S_OK;
        const size_t step = std::min<size_t>(std::max(size, m_bytes.capacity() * kGrowth), kMaxSize);
        return AsResult([&] {
            try {
                m_bytes.reserve(step);
            } catch (const std::bad_alloc&) {
                m_bytes.reserve(size);
            }
            return S_OK;
        });
    }

    std::string m_bytes;
    size_t m_position = 0;
};

} // namespace platform
