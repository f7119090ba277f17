/*
 * Allocates BSTRs and task memory. A BSTR points into its block, behind a header with the byte
 * length, so its size is known without a search and it may contain NULs. It must go back through
 * SysFreeString, which finds the start of the block again; task memory is a plain heap block for
 * CoTaskMemFree.
 */
#include "platform/automation/ComError.h"

#include <cstdlib>
#include <cstring>
#include <limits>

namespace {

// The length takes the last four of eight bytes, so that the text is aligned as hosts expect it.
constexpr size_t kHeaderSize = 8;
// Three zero bytes end the text in a whole NUL character even when its byte length is odd.
constexpr size_t kTerminatorSize = 3;
constexpr size_t kMaxByteLength = std::numeric_limits<LONG>::max();

// For "AB" the block has 8 + 4 + 3 = 15 bytes: the length 4 in bytes 4 to 7, the text from byte 8
// and zeros from byte 12. Without `bytes` the text is filled with zeros.
BSTR Allocate(const void* bytes, size_t length)
{
    if (length > kMaxByteLength)
        return nullptr;
    auto* block = static_cast<char*>(std::malloc(kHeaderSize + length + kTerminatorSize));
    if (!block)
        return nullptr;
    char* text = block + kHeaderSize;
    const auto storedLength = static_cast<UINT>(length);
    std::memcpy(text - sizeof storedLength, &storedLength, sizeof storedLength);
    if (bytes)
        std::memcpy(text, bytes, length);
    else
        std::memset(text, 0, length);
    std::memset(text + length, 0, kTerminatorSize);
    return reinterpret_cast<BSTR>(text);
}

} // namespace

BSTR SysAllocString(LPCOLESTR text)
{
    // Null stays null, while an empty text gets a block of its own.
    return text ? Allocate(text, std::u16string_view(text).size() * sizeof(OLECHAR)) : nullptr;
}

BSTR SysAllocStringLen(const OLECHAR* text, UINT length)
{
    return Allocate(text, length * sizeof(OLECHAR));
}

BSTR SysAllocStringByteLen(const char* bytes, UINT length)
{
    return Allocate(bytes, length);
}

UINT SysStringByteLen(BSTR text)
{
    UINT length = 0;
    if (text)
        std::memcpy(&length, reinterpret_cast<const char*>(text) - sizeof length, sizeof length);
    return length;
}

UINT SysStringLen(BSTR text)
{
    // An odd last byte is not counted: 5 bytes are 2 characters.
    return SysStringByteLen(text) / UINT{sizeof(OLECHAR)};
}

void SysFreeString(BSTR text)
{
    if (!text)
        return;
    // Wipes the text before the heap gets it back. A plain memset just before free could be
    // optimized away.
    explicit_bzero(text, SysStringByteLen(text));
    std::free(reinterpret_cast<char*>(text) - kHeaderSize);
}

void* CoTaskMemAlloc(size_t size)
{
    return std::malloc(size);
}

void CoTaskMemFree(void* memory)
{
    std::free(memory);
}

BSTR platform::AllocateString(TextView text)
{
    // An empty view gives an empty BSTR, not null.
    BSTR copy = Allocate(text.data(), text.size() * sizeof(OLECHAR));
    if (!copy)
        throw ComError(E_OUTOFMEMORY);
    return copy;
}

LPOLESTR platform::AllocateTaskString(TextView text)
{
    // One more character for the terminator, because this text has no stored length.
    auto* copy = static_cast<LPOLESTR>(CoTaskMemAlloc((text.size() + 1) * sizeof(OLECHAR)));
    if (!copy)
        throw ComError(E_OUTOFMEMORY);
    *std::ranges::copy(text, copy).out = u'\0';
    return copy;
}
