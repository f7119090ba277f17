// The owner of a one-dimensional SAFEARRAY of bytes, which is how binary data crosses the COM boundary.
#pragma once

#include <tellerwork/Automation.h>

#include <string_view>
#include <utility>

namespace qvCOM {

// The array is locked while it is owned, so that its data cannot move. It is destroyed only if no other lock remains.
class Array
{
public:
    // Lends the array to a call that may replace it, and takes over what the call left.
    class OutParameter
    {
    public:
        explicit OutParameter(Array& owner) : m_owner(owner), m_array(owner.Detach()) {}
        OutParameter(const OutParameter&) = delete;
        OutParameter& operator=(const OutParameter&) = delete;
        ~OutParameter() { m_owner = Attach(m_array); }

        operator SAFEARRAY**() { return &m_array; }

    private:
        Array& m_owner;
        SAFEARRAY* m_array;
    };

    Array() = default;
    Array(const Array& other) : Array(CopyOf(other.m_array)) {}
    Array(Array&& other) noexcept : m_array(std::exchange(other.m_array, nullptr)) {}
    explicit Array(std::string_view bytes);
    ~Array();

    Array& operator=(Array other) noexcept
    {
        std::swap(m_array, other.m_array);
        return *this;
    }

    static Array Attach(SAFEARRAY* array) noexcept;
    static Array CopyOf(SAFEARRAY* array);

    SAFEARRAY* Get() const { return m_array; }
    SAFEARRAY* Detach() noexcept;
    // A new array for the caller; null when there is none.
    SAFEARRAY* Copy() const { return CopyOf(m_array).Detach(); }
    OutParameter Receive() { return OutParameter(*this); }

    // Locks the array once more and gives its number of locks.
    ULONG Lock();
    size_t GetCount() const { return m_array ? m_array->rgsabound[0].cElements : 0; }
    BYTE* Data() const { return m_array ? static_cast<BYTE*>(m_array->pvData) : nullptr; }
    std::string_view Bytes() const { return {reinterpret_cast<const char*>(Data()), GetCount()}; }

    // Keeps the bytes that still fit.
    void Resize(size_t count, LONG lowerBound = 0);

private:
    SAFEARRAY* m_array = nullptr;
};

// An Array with the access and insertion of a standard sequence. A bad position throws DISP_E_BADINDEX.
class SequenceContainer : public Array
{
public:
    SequenceContainer() = default;
    SequenceContainer(size_t count, BYTE value) { insert(end(), count, value); }

    BYTE* begin() const { return Data(); }
    BYTE* end() const { return Data() + GetCount(); }
    bool empty() const { return GetCount() == 0; }
    bool IsValidPosition(const BYTE* position) const;

    void insert(const BYTE* position, size_t count, BYTE value);
    void insert(const BYTE* position, const BYTE* first, const BYTE* last);

private:
    BYTE* MakeRoom(const BYTE* position, size_t count);
};

} // namespace qvCOM
