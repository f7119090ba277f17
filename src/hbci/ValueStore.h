// The values of a segment's body, in groups. A group, and a value within it, is known by a name, a position or both.
#pragma once

#include "qvcom/qvCOM.h"

#include <array>
#include <memory_resource>
#include <unordered_map>
#include <vector>

namespace qvHBCI {

// Matches what has the same position, or the same name without case. An empty name and position 0 match nothing. A
// name ends in the occurrence number: "Parameter1".
struct Key
{
    TextView name;
    LONG position = 0;
};

// Where a top-level plain element keeps its value inside the group that it forms by itself.
inline constexpr Key kOnlyValue = {{}, 1};

// Most elements occur once, or a few times: their numbers have one digit.
inline constexpr LONG kFirstTwoDigitNumber = 10;

// Appends the name of an occurrence: the element's name followed by the number. An element without a name gives none.
template <class Text>
void AppendOccurrenceName(Text& text, TextView element, LONG number)
{
    if (element.empty())
        return;
    text += element;
    if (number >= 0 && number < kFirstTwoDigitNumber) {
        text += static_cast<char16_t>(u'0' + number);
        return;
    }
    const fmt::format_int digits(number);
    for (const char digit : std::string_view(digits.data(), digits.size()))
        text += static_cast<char16_t>(digit);
}

// Where the stores take their larger blocks: the arena's blocks after the first, and long lists. Some of those that
// are given back are kept for the stores that follow.
std::pmr::memory_resource& LargeStoreBlocks();

// The memory of one store. Small pieces come from an arena, which gives them back all at once when the store ends: a
// segment that is read holds a few lists for each of its elements. A long list takes its memory on its own and gives it
// back as it grows, since the arena would keep every size that the list has had. The arena's first block is taken from
// the front inline, without a virtual call, as the reader makes room in a list for each element.
class StoreMemory
{
public:
    StoreMemory() = default;
    StoreMemory(const StoreMemory&) = delete;
    StoreMemory& operator=(const StoreMemory&) = delete;

    void* Allocate(size_t bytes, size_t alignment)
    {
        if (bytes > kMaxArenaPiece)
            return LargeStoreBlocks().allocate(bytes, alignment);
        const size_t start = (m_firstArenaUsed + alignment - 1) & ~(alignment - 1);
        if (alignment > alignof(std::max_align_t) || start + bytes > kFirstArenaSize)
            return m_arena.allocate(bytes, alignment);
        m_firstArenaUsed = start + bytes;
        return m_firstArena.data() + start;
    }

    void Deallocate(void* memory, size_t bytes, size_t alignment)
    {
        if (bytes > kMaxArenaPiece)
            LargeStoreBlocks().deallocate(memory, bytes, alignment);
    }

private:
    // Enough for the values of most segments, so that a store takes its memory in one piece.
    static constexpr size_t kFirstArenaSize = 3072;
    static constexpr size_t kMaxArenaPiece = 1024;

    alignas(std::max_align_t) std::array<std::byte, kFirstArenaSize> m_firstArena;
    size_t m_firstArenaUsed = 0;
    // Takes its first block, larger than the first arena, when that is full.
    std::pmr::monotonic_buffer_resource m_arena{2 * kFirstArenaSize, &LargeStoreBlocks()};
};

// Gives the lists of one store the store's memory, and hands it on to the lists inside them as the allocators of
// std::pmr do. Without a store, and for a copy, the memory comes from the heap.
template <class T>
class StoreAllocator
{
public:
    using value_type = T;

    StoreAllocator() = default;
    StoreAllocator(StoreMemory* memory) : m_memory(memory) {}
    template <class Other>
    StoreAllocator(const StoreAllocator<Other>& other) : m_memory(other.Memory())
    {}

    T* allocate(size_t count)
    {
        if (!m_memory)
            return std::allocator<T>().allocate(count);
        return static_cast<T*>(m_memory->Allocate(count * sizeof(T), alignof(T)));
    }

    void deallocate(T* items, size_t count)
    {
        if (!m_memory)
            return std::allocator<T>().deallocate(items, count);
        m_memory->Deallocate(items, count * sizeof(T), alignof(T));
    }

    template <class Item, class... Arguments>
    void construct(Item* place, Arguments&&... arguments)
    {
        std::uninitialized_construct_using_allocator(place, *this, std::forward<Arguments>(arguments)...);
    }

    StoreAllocator select_on_container_copy_construction() const { return {}; }

    StoreMemory* Memory() const { return m_memory; }

    template <class Other>
    bool operator==(const StoreAllocator<Other>& other) const
    {
        return m_memory == other.Memory();
    }

private:
    StoreMemory* m_memory = nullptr;
};

template <class T>
using StoreVector = std::vector<T, StoreAllocator<T>>;
template <class Char>
using StoreString = std::basic_string<Char, std::char_traits<Char>, StoreAllocator<Char>>;

// The keys of a list, in its order. A long list is indexed when it is first searched.
class KeyList
{
public:
    using allocator_type = StoreAllocator<std::byte>;

    explicit KeyList(const allocator_type& allocator = {}) : m_keys(allocator), m_names(allocator) {}
    KeyList(KeyList&& other, const allocator_type& allocator)
        : m_keys(std::move(other.m_keys), allocator),
          m_names(std::move(other.m_names), allocator),
          m_unwrittenNames(other.m_unwrittenNames),
          m_arePositionsAscending(other.m_arePositionsAscending),
          m_index(std::move(other.m_index))
    {}

    // The place of the first key that matches; the size of the list when none does. Inline, as a writer looks for each
    // value by its position. Values that are put by their positions come in their order, so each that is put is new,
    // and most stand one after the other, where the distance from the first position gives the place.
    size_t Find(Key key) const
    {
        if (key.name.empty() && m_arePositionsAscending) {
            if (m_keys.empty() || key.position > m_keys.back().position)
                return m_keys.size();
            if (const auto place = static_cast<size_t>(LONGLONG{key.position} - m_keys.front().position);
                place < m_keys.size() && m_keys[place].position == key.position)
                return place;
        }
        return Search(key);
    }
    // Inline for a key without a name, as values are put by their positions.
    void Append(Key key)
    {
        if (!key.name.empty())
            return AppendNamed(key);
        AppendKey({nullptr, m_names.size(), 0, 0, key.position});
    }
    // The key of an occurrence, named as AppendOccurrenceName does. The element's name must outlive the list, which
    // writes the name only when it is asked for it: most names that a reader stores are never looked at. Inline, as the
    // reader appends a key for each value.
    void AppendOccurrence(TextView element, LONG number, LONG position)
    {
        if (element.empty())
            return AppendKey({nullptr, m_names.size(), 0, 0, position});
        AppendKey({element.data(), 0, static_cast<ULONG>(element.size()), number, position});
        ++m_unwrittenNames;
    }
    // Inline, as the reader makes room in each group that it reads, and most have no names written yet.
    void Reserve(size_t count, size_t nameLength)
    {
        m_keys.reserve(count);
        if (nameLength > 0)
            m_names.reserve(nameLength);
    }

    size_t Size() const { return m_keys.size(); }
    // False when every key is a position alone, as for values that were put by their positions.
    bool HasNames() const { return !m_names.empty() || m_unwrittenNames > 0; }
    // The name is valid until the next key is appended.
    Key At(size_t place) const;

private:
    struct StoredKey
    {
        const char16_t* element; // Of a name that is not written yet; null once it is.
        size_t nameStart;        // Of the name once it is written.
        ULONG nameLength;        // Of the name, or of the element's name while the name is not written.
        LONG number;             // Of the occurrence whose name is not written yet.
        LONG position;
    };

    // The hash of a name without case, and the place of the first key of that name.
    struct NameSlot
    {
        size_t hash = 0;
        size_t place = kNoPlace;
    };

    struct Index
    {
        std::unordered_map<LONG, size_t> byPosition;
        // An open table, which names are hashed into as they stand, written or not: a copy of each name in lower case
        // took more memory and time than the list itself.
        std::vector<NameSlot> byName;
        size_t names = 0;
        size_t positionsSeen = 0;
        size_t namesSeen = 0;
    };

    static constexpr size_t kNoPlace = static_cast<size_t>(-1);

    void AppendKey(StoredKey key)
    {
        if (key.position <= (m_keys.empty() ? 0 : m_keys.back().position))
            m_arePositionsAscending = false;
        m_keys.push_back(key);
    }

    size_t Search(Key key) const;
    void AppendNamed(Key key);
    bool NameMatches(TextView name, const StoredKey& key) const;
    // The name of a key that may not be written yet, in the buffer when it is not.
    TextView NameOf(const StoredKey& key, std::u16string& buffer) const;
    size_t NameHash(const StoredKey& key) const;
    void IndexName(Index& index, size_t place) const;
    static void GrowNameTable(Index& index);
    void WriteNames() const;
    Index& TheIndex() const;
    size_t LookUpPosition(LONG position) const;
    size_t LookUpName(TextView name) const;

    mutable StoreVector<StoredKey> m_keys;
    // One after the other: a string for each would be much of the cost of reading.
    mutable StoreString<char16_t> m_names;
    mutable size_t m_unwrittenNames = 0;
    // As a reader appends them. Then a position is found without an index.
    bool m_arePositionsAscending = true;
    mutable std::unique_ptr<Index> m_index;
};

template <class Item>
class KeyedList
{
public:
    using allocator_type = StoreAllocator<std::byte>;

    explicit KeyedList(const allocator_type& allocator = {}) : m_keys(allocator), m_items(allocator) {}
    KeyedList(KeyedList&& other, const allocator_type& allocator)
        : m_keys(std::move(other.m_keys), allocator), m_items(std::move(other.m_items), allocator)
    {}

    const Item* Find(Key key) const
    {
        const size_t place = m_keys.Find(key);
        return place < m_items.size() ? &m_items[place] : nullptr;
    }

    Item& FindOrAppend(Key key)
    {
        const size_t place = m_keys.Find(key);
        if (place < m_items.size())
            return m_items[place];
        // Values that are put come one at a time. Room for a few saves growing the lists for each of them.
        if (constexpr size_t kFirstRoom = 4; m_items.capacity() == 0)
            Reserve(kFirstRoom, 0);
        return Append(key);
    }

    // For a key that is known to be new.
    Item& Append(Key key)
    {
        m_keys.Append(key);
        return m_items.emplace_back();
    }

    // Made in place, so that no value is moved from.
    template <class Value>
    void Append(Key key, Value&& value)
    {
        m_keys.Append(key);
        m_items.emplace_back(std::forward<Value>(value));
    }

    // The same for the occurrence of an element.
    Item& AppendOccurrence(TextView element, LONG number, LONG position)
    {
        m_keys.AppendOccurrence(element, number, position);
        return m_items.emplace_back();
    }

    // Made in place, so that no value is moved from.
    template <class Value>
    void AppendOccurrence(TextView element, LONG number, LONG position, Value&& value)
    {
        m_keys.AppendOccurrence(element, number, position);
        m_items.emplace_back(std::forward<Value>(value));
    }

    // Room for this many items, whose names have this length altogether.
    void Reserve(size_t count, size_t nameLength)
    {
        m_keys.Reserve(count, nameLength);
        m_items.reserve(count);
    }

    const KeyList& Keys() const { return m_keys; }

private:
    KeyList m_keys;
    StoreVector<Item> m_items;
};

// A text as it stands in the segment, escapes included, that becomes a value only when it is first looked at: most
// texts of a segment that is read are never asked for, and making a BSTR for each was much of the cost of reading. The
// same goes for the digits of a number, which the reader has checked, and which become a VT_I4.
struct WireText
{
    std::string_view bytes;
    bool hasEscapes = false;
    bool isNumber = false;
};

// The values of a group, each known by its key.
class ValueGroup
{
public:
    using allocator_type = StoreAllocator<std::byte>;

    explicit ValueGroup(const allocator_type& allocator = {}) : m_values(allocator) {}
    ValueGroup(ValueGroup&& other, const allocator_type& allocator) : m_values(std::move(other.m_values), allocator) {}

    const Variant* Find(Key key) const
    {
        const StoredValue* value = m_values.Find(key);
        return value ? &value->Value() : nullptr;
    }

    Variant& FindOrAppend(Key key) { return m_values.FindOrAppend(key).Value(); }
    // For a key that is known to be new.
    Variant& Append(Key key) { return m_values.Append(key).Value(); }
    void Append(Key key, Variant&& value) { m_values.Append(key, std::move(value)); }

    // The same for the occurrence of an element.
    void AppendOccurrence(TextView element, LONG number, LONG position, Variant&& value)
    {
        m_values.AppendOccurrence(element, number, position, std::move(value));
    }

    // The bytes must outlive the group: a store keeps them with KeepText.
    void AppendOccurrence(TextView element, LONG number, LONG position, WireText text)
    {
        m_values.AppendOccurrence(element, number, position, text);
    }

    void Reserve(size_t count, size_t nameLength) { m_values.Reserve(count, nameLength); }

    const KeyList& Keys() const { return m_values.Keys(); }

private:
    class StoredValue
    {
    public:
        StoredValue() = default;
        explicit StoredValue(Variant&& value) : m_value(std::move(value)) {}
        explicit StoredValue(WireText text) : m_text(text) {}

        // The text is made a value before anything can read or change it.
        Variant& Value() const
        {
            if (m_text.bytes.data())
                MakeValue();
            return m_value;
        }

    private:
        void MakeValue() const;

        mutable Variant m_value;
        mutable WireText m_text; // Of a value that is not made yet.
    };

    KeyedList<StoredValue> m_values;
};

class ValueStore
{
public:
    const ValueGroup* Find(Key group) const { return m_content ? m_content->groups.Find(group) : nullptr; }
    ValueGroup& FindOrAppend(Key group) { return Groups().FindOrAppend(group); }
    // For a key that is known to be new.
    ValueGroup& Append(Key group) { return Groups().Append(group); }
    ValueGroup& AppendOccurrence(TextView element, LONG number, LONG position)
    {
        return Groups().AppendOccurrence(element, number, position);
    }
    void Reserve(size_t count, size_t nameLength) { Groups().Reserve(count, nameLength); }
    // Inline, as a writer asks for the keys at each element.
    const KeyList& Keys() const { return m_content ? m_content->groups.Keys() : NoKeys(); }

    void Put(Variant value, Key group, Key entry) { FindOrAppend(group).FindOrAppend(entry) = std::move(value); }

    // A copy of the text that lives as long as the store, for the texts of its values.
    std::string_view KeepText(std::string_view text);

    // Empty when nothing is stored there.
    Variant Get(Key group, Key entry) const;

private:
    // The values end before the memory that holds them.
    struct Content final
    {
        Content() : text(&memory), groups(&memory) {}

        static void* operator new(size_t size);
        static void operator delete(void* block, size_t size);

        StoreMemory memory;
        StoreString<char> text; // The body that was read, where the texts that are not values yet stand.
        KeyedList<ValueGroup> groups;
    };

    static const KeyList& NoKeys();
    // Inline, as the reader appends a group for each element.
    KeyedList<ValueGroup>& Groups() { return TheContent().groups; }
    Content& TheContent()
    {
        if (!m_content)
            m_content = std::make_unique<Content>();
        return *m_content;
    }

    std::unique_ptr<Content> m_content; // Made when the first value comes.
};

} // namespace qvHBCI
