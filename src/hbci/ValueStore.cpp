#include "hbci/ValueStore.h"

#include "hbci/DataElement.h"
#include "hbci/Tokens.h"
#include "platform/system/Lasting.h"

#include <mutex>

namespace qvHBCI {
namespace {

// Up to this many keys, looking at each is faster than keeping an index.
constexpr size_t kMaxUnindexedKeys = 32;

// Whether the text is the number in decimal, as AppendOccurrenceName writes it.
bool IsNumber(TextView text, LONG number)
{
    if (number >= 0 && number < kFirstTwoDigitNumber)
        return text.size() == 1 && text.front() == u'0' + number;
    const fmt::format_int digits(number);
    return std::ranges::equal(text, std::string_view(digits.data(), digits.size()),
                              [](char16_t c, char digit) { return c == static_cast<char16_t>(digit); });
}

// The stores of a message's segments come and go a hundred at a time, as it is decoded and released, and their blocks
// lie side by side. Given back to the heap, they merged into one free range that it returned to the system, and the
// next message paid more for faulting the pages in again than for its decoding. So some blocks are kept for the stores
// that follow.
class ContentBlocks
{
public:
    ContentBlocks() { m_kept.reserve(kMaxKept); }
    ContentBlocks(const ContentBlocks&) = delete;
    ContentBlocks& operator=(const ContentBlocks&) = delete;

    ~ContentBlocks()
    {
        for (void* block : m_kept)
            ::operator delete(block);
    }

    void* Take(size_t size)
    {
        {
            const std::lock_guard lock(m_mutex);
            if (!m_kept.empty()) {
                void* block = m_kept.back();
                m_kept.pop_back();
                return block;
            }
        }
        return ::operator new(size);
    }

    void Give(void* block)
    {
        {
            const std::lock_guard lock(m_mutex);
            if (m_kept.size() < kMaxKept) {
                m_kept.push_back(block);
                return;
            }
        }
        ::operator delete(block);
    }

private:
    // As many as the largest answers of banks have segments.
    static constexpr size_t kMaxKept = 256;

    std::mutex m_mutex;
    std::vector<void*> m_kept;
};

ContentBlocks& Blocks()
{
    static platform::Lasting<ContentBlocks> blocks;
    return *blocks;
}

// The larger blocks of a long segment went back to the heap at its end, and lay at its top: the heap returned them to
// the system, and the next segment of the kind paid for faulting the pages in again. So the blocks that were given back
// last are kept, up to a limit, for a request of the same size: the arena asks for the same sizes in every store.
class KeptBlocks final : public std::pmr::memory_resource
{
public:
    // A block is kept before the oldest goes, and keeping it must not ask for memory.
    KeptBlocks() { m_kept.reserve(kMaxKept + 1); }
    KeptBlocks(const KeptBlocks&) = delete;
    KeptBlocks& operator=(const KeptBlocks&) = delete;

    ~KeptBlocks() override
    {
        for (const Block& block : m_kept)
            Free(block.memory, kAlignment);
    }

private:
    struct Block
    {
        void* memory;
        size_t size;
    };

    static constexpr size_t kMaxKept = 64;
    static constexpr size_t kMaxKeptBytes = size_t{1} << 20;
    // What the heap gives every block, so that a kept block serves any request of its size.
    static constexpr size_t kAlignment = alignof(std::max_align_t);

    // The heap's own alignment needs no aligned allocation, which costs a search for room.
    static void* Allocate(size_t bytes, size_t alignment)
    {
        return alignment <= kAlignment ? ::operator new(bytes) : ::operator new(bytes, std::align_val_t(alignment));
    }
    static void Free(void* memory, size_t alignment)
    {
        if (alignment <= kAlignment)
            return ::operator delete(memory);
        ::operator delete(memory, std::align_val_t(alignment));
    }

    void* do_allocate(size_t bytes, size_t alignment) override
    {
        if (alignment <= kAlignment) {
            const std::lock_guard lock(m_mutex);
            if (const auto kept = std::ranges::find(m_kept, bytes, &Block::size); kept != m_kept.end()) {
                void* memory = kept->memory;
                m_keptBytes -= bytes;
                m_kept.erase(kept);
                return memory;
            }
        }
        return Allocate(bytes, alignment);
    }

    // The oldest blocks go when there are too many.
    void do_deallocate(void* memory, size_t bytes, size_t alignment) override
    {
        if (alignment > kAlignment || bytes > kMaxKeptBytes)
            return Free(memory, alignment);
        const std::lock_guard lock(m_mutex);
        m_kept.push_back({memory, bytes});
        m_keptBytes += bytes;
        while (m_kept.size() > kMaxKept || m_keptBytes > kMaxKeptBytes) {
            Free(m_kept.front().memory, kAlignment);
            m_keptBytes -= m_kept.front().size;
            m_kept.erase(m_kept.begin());
        }
    }

    bool do_is_equal(const std::pmr::memory_resource& other) const noexcept override { return this == &other; }

    std::mutex m_mutex;
    std::vector<Block> m_kept; // The oldest first.
    size_t m_keptBytes = 0;
};

// The table of names has at least twice as many slots as names, so that a search ends soon at an empty slot.
constexpr size_t kFirstNameSlots = 64;

} // namespace

std::pmr::memory_resource& LargeStoreBlocks()
{
    static platform::Lasting<KeptBlocks> blocks;
    return *blocks;
}

size_t KeyList::Search(Key key) const
{
    // Values that are put by their positions come in their order: each that is put is new, and a search can stop at
    // the first greater position.
    if (key.name.empty() && m_arePositionsAscending) {
        if (m_keys.empty() || key.position > m_keys.back().position)
            return m_keys.size();
        if (m_keys.size() > kMaxUnindexedKeys)
            return LookUpPosition(key.position);
        size_t place = 0;
        while (m_keys[place].position < key.position)
            ++place;
        return m_keys[place].position == key.position ? place : m_keys.size();
    }
    if (m_keys.size() > kMaxUnindexedKeys)
        return std::min(LookUpPosition(key.position), LookUpName(key.name));
    size_t place = 0;
    while (place < m_keys.size()) {
        const StoredKey& stored = m_keys[place];
        if ((key.position != 0 && key.position == stored.position) ||
            (!key.name.empty() && NameMatches(key.name, stored)))
            break;
        ++place;
    }
    return place;
}

void KeyList::AppendNamed(Key key)
{
    const size_t nameStart = m_names.size();
    m_names += key.name;
    AppendKey({nullptr, nameStart, static_cast<ULONG>(key.name.size()), 0, key.position});
}

bool KeyList::NameMatches(TextView name, const StoredKey& key) const
{
    if (!key.element)
        return platform::EqualsNoCase(name, std::u16string_view(m_names).substr(key.nameStart, key.nameLength));
    const TextView element(std::u16string_view(key.element, key.nameLength));
    return name.size() > element.size() && platform::EqualsNoCase(name.substr(0, element.size()), element) &&
           IsNumber(name.substr(element.size()), key.number);
}

// All at once, so that a name that was handed out stays where it is.
void KeyList::WriteNames() const
{
    size_t length = m_names.size();
    for (const StoredKey& key : m_keys)
        length += key.element ? key.nameLength + 1 : 0;
    m_names.reserve(length);
    for (StoredKey& key : m_keys) {
        if (!key.element)
            continue;
        const size_t nameStart = m_names.size();
        AppendOccurrenceName(m_names, std::u16string_view(key.element, key.nameLength), key.number);
        key = {nullptr, nameStart, static_cast<ULONG>(m_names.size() - nameStart), 0, key.position};
    }
    m_unwrittenNames = 0;
}

Key KeyList::At(size_t place) const
{
    if (m_unwrittenNames > 0)
        WriteNames();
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

size_t KeyList::NameHash(const StoredKey& key) const
{
    if (!key.element)
        return platform::NoCaseHash(std::u16string_view(m_names).substr(key.nameStart, key.nameLength));
    const size_t hash = platform::NoCaseHash(std::u16string_view(key.element, key.nameLength));
    if (key.number >= 0 && key.number < kFirstTwoDigitNumber)
        return platform::NoCaseHash(std::array{static_cast<char>('0' + key.number)}, hash);
    const fmt::format_int digits(key.number);
    return platform::NoCaseHash(std::string_view(digits.data(), digits.size()), hash);
}

TextView KeyList::NameOf(const StoredKey& key, std::u16string& buffer) const
{
    if (!key.element)
        return std::u16string_view(m_names).substr(key.nameStart, key.nameLength);
    buffer.clear();
    AppendOccurrenceName(buffer, std::u16string_view(key.element, key.nameLength), key.number);
    return buffer;
}

void KeyList::GrowNameTable(Index& index)
{
    std::vector<NameSlot> slots(std::max(kFirstNameSlots, 2 * index.byName.size()));
    const size_t mask = slots.size() - 1;
    for (const NameSlot& slot : index.byName) {
        if (slot.place == kNoPlace)
            continue;
        size_t free = slot.hash & mask;
        while (slots[free].place != kNoPlace)
            free = (free + 1) & mask;
        slots[free] = slot;
    }
    index.byName.swap(slots);
}

// A name that is there already keeps its first key. A key without a name is never looked for.
void KeyList::IndexName(Index& index, size_t place) const
{
    const StoredKey& key = m_keys[place];
    if (!key.element && key.nameLength == 0)
        return;
    if (2 * (index.names + 1) > index.byName.size())
        GrowNameTable(index);
    const size_t hash = NameHash(key);
    const size_t mask = index.byName.size() - 1;
    std::u16string name;
    for (size_t slot = hash & mask;; slot = (slot + 1) & mask) {
        NameSlot& found = index.byName[slot];
        if (found.place == kNoPlace) {
            found = {hash, place};
            ++index.names;
            return;
        }
        if (found.hash == hash && NameMatches(NameOf(key, name), m_keys[found.place]))
            return;
    }
}

size_t KeyList::LookUpName(TextView name) const
{
    if (name.empty())
        return m_keys.size();
    Index& index = TheIndex();
    for (size_t& place = index.namesSeen; place < m_keys.size(); ++place)
        IndexName(index, place);
    if (index.byName.empty())
        return m_keys.size();
    const size_t hash = platform::NoCaseHash(name);
    const size_t mask = index.byName.size() - 1;
    for (size_t slot = hash & mask;; slot = (slot + 1) & mask) {
        const NameSlot& found = index.byName[slot];
        if (found.place == kNoPlace)
            return m_keys.size();
        if (found.hash == hash && NameMatches(name, m_keys[found.place]))
            return found.place;
    }
}

void ValueGroup::StoredValue::MakeValue() const
{
    if (m_text.isNumber)
        m_value = ValueOfDigits(m_text.bytes);
    else
        m_value = Variant(m_text.hasEscapes ? std::string_view(Unescaped(m_text.bytes)) : m_text.bytes);
    m_text = {};
}

const KeyList& ValueStore::NoKeys()
{
    static const KeyList none;
    return none;
}

// The class is final, so every block has the same size.
void* ValueStore::Content::operator new(size_t size)
{
    return Blocks().Take(size);
}

void ValueStore::Content::operator delete(void* block, size_t /*size*/)
{
    Blocks().Give(block);
}

std::string_view ValueStore::KeepText(std::string_view text)
{
    return TheContent().text.assign(text);
}

Variant ValueStore::Get(Key group, Key entry) const
{
    const ValueGroup* values = Find(group);
    const Variant* value = values ? values->Find(entry) : nullptr;
    return value ? *value : Variant();
}

} // namespace qvHBCI
