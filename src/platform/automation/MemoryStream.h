// The stream in memory that CreateStreamOnHGlobal makes. Who makes one of their own can take its bytes without a copy.
#pragma once

#include "platform/automation/ComError.h"
#include "platform/automation/ComObject.h"

#include <limits>
#include <string>
#include <utility>

namespace platform {

class MemoryStream final : public SequentialStream
{
public:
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
        if (const HRESULT hr = SetSize({std::max(m_bytes.size(), m_position + count)}); FAILED(hr))
            return hr;
        std::copy_n(static_cast<const char*>(buffer), count, m_bytes.data() + m_position);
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

    // The whole content, from the start, which leaves the stream empty.
    std::string TakeBytes()
    {
        m_position = 0;
        return std::exchange(m_bytes, {});
    }

private:
    static constexpr ULONG kMaxSize = std::numeric_limits<ULONG>::max();

    std::string m_bytes;
    size_t m_position = 0;
};

} // namespace platform
