/*
 * Owns a SAFEARRAY and holds a lock on it meanwhile: Attach takes the lock, Detach gives it back.
 * Resize creates the array as a byte vector or changes the existing one, and SequenceContainer
 * builds its inserts on that by opening a gap.
 */
#include "qvcom/Array.h"

#include "qvcom/qvCOMException.h"

#include <functional>
#include <limits>
#include <vector>

namespace qvCOM {

Array::Array(std::string_view bytes)
{
    Resize(bytes.size());
    std::ranges::copy(bytes, reinterpret_cast<char*>(Data()));
}

Array::~Array()
{
    // Destroying is refused while someone else holds a lock, and the array is then theirs.
    SafeArrayDestroy(Detach());
}

// Null gives an empty owner, since SafeArrayLock merely fails on it; Resize relies on this when it
// tests for a failed creation afterwards.
Array Array::Attach(SAFEARRAY* array) noexcept
{
    Array owner;
    owner.m_array = array;
    SafeArrayLock(array);
    return owner;
}

Array Array::CopyOf(SAFEARRAY* array)
{
    SAFEARRAY* copy = nullptr;
    CheckHR(SafeArrayCopy(array, &copy));
    return Attach(copy);
}

SAFEARRAY* Array::Detach() noexcept
{
    // SafeArrayDestroy refuses a locked array, so the destructor depends on this unlock.
    SafeArrayUnlock(m_array);
    return std::exchange(m_array, nullptr);
}

ULONG Array::Lock()
{
    if (!m_array)
        throw Exception(E_POINTER);
    CheckHR(SafeArrayLock(m_array));
    // The count includes the lock from Attach, so the first call on an otherwise unlocked array
    // returns 2.
    return m_array->cLocks;
}

void Array::Resize(size_t count, LONG lowerBound)
{
    // The cast below would cut a larger count: 2^32 + 1 would become 1.
    if (count > std::numeric_limits<ULONG>::max())
        throw std::bad_alloc();
    SAFEARRAYBOUND bound{static_cast<ULONG>(count), lowerBound};
    if (m_array) {
        CheckHR(SafeArrayRedim(*static_cast<SAFEARRAY**>(Receive()), &bound));
        return;
    }
    *this = Attach(SafeArrayCreateVector(VT_UI1, lowerBound, bound.cElements));
    if (!m_array)
        throw std::bad_alloc();
}

bool SequenceContainer::IsValidPosition(const BYTE* position) const
{
    // The built-in comparison has no specified result for pointers into different arrays;
    // std::less_equal orders them all.
    constexpr std::less_equal<const BYTE*> kNotAfter;
    return kNotAfter(begin(), position) && kNotAfter(position, end());
}

void SequenceContainer::insert(const BYTE* position, size_t count, BYTE value)
{
    std::fill_n(MakeRoom(position, count), count, value);
}

void SequenceContainer::insert(const BYTE* position, const BYTE* first, const BYTE* last)
{
    // The range may lie in this array, whose data moves when it grows.
    const std::vector<BYTE> bytes(first, last);
    std::ranges::copy(bytes, MakeRoom(position, bytes.size()));
}

BYTE* SequenceContainer::MakeRoom(const BYTE* position, size_t count)
{
    if (!IsValidPosition(position))
        throw Exception(DISP_E_BADINDEX);
    // Taken before Resize, which may move the data and leave `position` dangling. Inserting 2
    // bytes at offset 1 of 4 moves bytes 1 to 3 up to 3 to 5, last one first because the ranges
    // overlap.
    const auto offset = position - begin();
    const size_t oldCount = GetCount();
    Resize(oldCount + count);
    std::copy_backward(begin() + offset, begin() + oldCount, end());
    return begin() + offset;
}

} // namespace qvCOM
