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
    if (m_keys.size() > kMaxUnindexedKeys) {
        if (!m_index)
            m_index = std::make_unique<Index>();
        return std::min(LookUpPosition(key.position), LookUpName(key.name));
    }
    size_t place = 0;
    while (place < m_keys.size() && !Matches(key, At(place)))
        ++place;
    return place;
}

void KeyList::Append(Key key)
{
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

size_t KeyList::LookUpPosition(LONG position) const
{
    if (position == 0)
        return m_keys.size();
    for (size_t& place = m_index->positionsSeen; place < m_keys.size(); ++place)
        m_index->byPosition.try_emplace(m_keys[place].position, place);
    const auto found = m_index->byPosition.find(position);
    return found != m_index->byPosition.end() ? found->second : m_keys.size();
}

size_t KeyList::LookUpName(TextView name) const
{
    if (name.empty())
        return m_keys.size();
    for (size_t& place = m_index->namesSeen; place < m_keys.size(); ++place)
        m_index->byLowerCaseName.try_emplace(LowerCase(At(place).name), place);
    const auto found = m_index->byLowerCaseName.find(LowerCase(name));
    return found != m_index->byLowerCaseName.end() ? found->second : m_keys.size();
}

Variant ValueStore::Get(Key group, Key entry) const
{
    const ValueGroup* values = Find(group);
    const Variant* value = values ? values->Find(entry) : nullptr;
    return value ? *value : Variant();
}

} // namespace qvHBCI
