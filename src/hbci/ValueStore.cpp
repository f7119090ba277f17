#include "hbci/ValueStore.h"

namespace qvHBCI {
namespace {

// Up to this many keys, looking at each is faster than keeping an index.
constexpr size_t kMaxUnindexedKeys = 32;

bool Matches(Key wanted, Key stored)
{
    return (wanted.position != 0 && wanted.position == stored.position) ||
           (!wanted.name.empty() && platform::EqualsNoCase(wanted.name, stored.name));
}

std::u16string LowerCase(TextView name)
{
    std::u16string lower(name);
    std::ranges::transform(lower, lower.begin(), platform::ToLower<char16_t>);
    return lower;
}

} // namespace

size_t KeyList::Find(Key key) const
{
    if (m_keys.size() > kMaxUnindexedKeys)
        return std::min(LookUpPosition(key.position), LookUpName(key.name));
    size_t place = 0;
    while (place < m_keys.size() && !Matches(key, At(place)))
        ++place;
    return place;
}

void KeyList::Append(Key key)
{
    if (key.position <= (m_keys.empty() ? 0 : m_keys.back().position))
        m_arePositionsAscending = false;
    const size_t nameStart = m_names.size();
    m_names += key.name;
    m_keys.push_back({nameStart, static_cast<ULONG>(key.name.size()), key.position});
}

void KeyList::Reserve(size_t count, size_t nameLength)
{
    m_keys.reserve(count);
    m_names.reserve(nameLength);
}

Key KeyList::At(size_t place) const
{
    const StoredKey& key = m_keys[place];
    return {std::u16string_view(m_names).substr(key.nameStart, key.nameLength), key.position};
}

KeyList::Index& KeyList::TheIndex() const
{
    if (!m_index)
        m_index = std::make_unique<Index>();
    return *m_index;
}

size_t KeyList::LookUpPosition(LONG position) const
{
    if (position == 0)
        return m_keys.size();
    if (m_arePositionsAscending) {
        const auto found = std::ranges::lower_bound(m_keys, position, {}, &StoredKey::position);
        return found != m_keys.end() && found->position == position ? static_cast<size_t>(found - m_keys.begin())
                                                                    : m_keys.size();
    }
    Index& index = TheIndex();
    for (size_t& place = index.positionsSeen; place < m_keys.size(); ++place)
        index.byPosition.try_emplace(m_keys[place].position, place);
    const auto found = index.byPosition.find(position);
    return found != index.byPosition.end() ? found->second : m_keys.size();
}

size_t KeyList::LookUpName(TextView name) const
{
    if (name.empty())
        return m_keys.size();
    Index& index = TheIndex();
    for (size_t& place = index.namesSeen; place < m_keys.size(); ++place)
        index.byLowerCaseName.try_emplace(LowerCase(At(place).name), place);
    const auto found = index.byLowerCaseName.find(LowerCase(name));
    return found != index.byLowerCaseName.end() ? found->second : m_keys.size();
}

Variant ValueStore::Get(Key group, Key entry) const
{
    const ValueGroup* values = Find(group);
    const Variant* value = values ? values->Find(entry) : nullptr;
    return value ? *value : Variant();
}

} // namespace qvHBCI
