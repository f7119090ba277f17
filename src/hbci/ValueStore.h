// The values of a segment's body, in groups. A group, and a value within it, is known by a name, a position or both.
#pragma once

#include "qvcom/qvCOM.h"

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

// The keys of a list, in its order. A long list is indexed when it is first searched.
class KeyList
{
public:
    // The place of the first key that matches; the size of the list when none does.
    size_t Find(Key key) const;
    void Append(Key key);
    void Reserve(size_t count, size_t nameLength);

    size_t Size() const { return m_keys.size(); }
    // The name is valid until the next key is appended.
    Key At(size_t place) const;

private:
    struct StoredKey
    {
        size_t nameStart;
        ULONG nameLength;
        LONG position;
    };

    struct Index
    {
        std::unordered_map<LONG, size_t> byPosition;
        std::unordered_map<std::u16string, size_t> byLowerCaseName;
        size_t positionsSeen = 0;
        size_t namesSeen = 0;
    };

    Index& TheIndex() const;
    size_t LookUpPosition(LONG position) const;
    size_t LookUpName(TextView name) const;

    std::vector<StoredKey> m_keys;
    std::u16string m_names; // One after the other: a string for each would be much of the cost of reading.
    // As a reader appends them. Then a position is found without an index.
    bool m_arePositionsAscending = true;
    mutable std::unique_ptr<Index> m_index;
};

template <class Item>
class KeyedList
{
public:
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

    // Room for this many items, whose names have this length altogether.
    void Reserve(size_t count, size_t nameLength)
    {
        m_keys.Reserve(count, nameLength);
        m_items.reserve(count);
    }

    const KeyList& Keys() const { return m_keys; }

private:
    KeyList m_keys;
    std::vector<Item> m_items;
};

using ValueGroup = KeyedList<Variant>;

class ValueStore : public KeyedList<ValueGroup>
{
public:
    void Put(Variant value, Key group, Key entry) { FindOrAppend(group).FindOrAppend(entry) = std::move(value); }

    // Empty when nothing is stored there.
    Variant Get(Key group, Key entry) const;
};

} // namespace qvHBCI
