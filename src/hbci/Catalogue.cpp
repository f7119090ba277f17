/*
 * Decides which description of a segment applies. A segment added by the host comes first, then an
 * override in the registry, then the built-in catalogue. FindSyntax and FindSyntaxSegment follow
 * this same order under the same "type:version" key, so a change to it must be made in both. The
 * added segments are shared by all threads behind a mutex, with references to them counted outside
 * it.
 */
#include "hbci/Catalogue.h"

#include "foundation/MessageText.h"
#include "hbci/BuiltInCatalogue.h"
#include "hbci/qvFNXSyntaxElements.h"
#include "hbci/qvFNXSyntaxSegment.h"
#include "platform/system/ErrorCodes.h"
#include "platform/system/Lasting.h"
#include "platform/system/Registry.h"

#include <atomic>
#include <map>
#include <mutex>

namespace qvHBCI {
namespace {

constexpr std::u16string_view kOverridesKey = u"SOFTWARE\\Norvik\\QVFNX\\Syntax";
constexpr size_t kMaxOverrideLength = 5999;

// The objects may be the host's, so no reference to one is added or released under the lock.
class AddedSegments
{
public:
    IPtr<IFNXSyntaxSegment> Find(TextView key)
    {
        // Most hosts add none, and every segment that is read asks.
        if (m_count.load(std::memory_order_acquire) == 0)
            return nullptr;
        std::unique_lock lock(m_mutex);
        const auto found = m_byKey.find(key);
        // Copies the shared holder, not the interface pointer, so no host code runs under the
        // lock. The holder keeps the segment alive if another thread removes the entry before the
        // reference is taken below.
        const Shared segment = found != m_byKey.end() ? found->second : nullptr;
        lock.unlock();
        return segment ? *segment : nullptr;
    }

    void Add(TextView key, const IPtr<IFNXSyntaxSegment>& segment)
    {
        Shared shared = std::make_shared<IPtr<IFNXSyntaxSegment>>(segment);
        const std::lock_guard lock(m_mutex);
        // After the swap `shared` holds the segment that was replaced, if there was one. It was
        // declared before the lock and is therefore destroyed after it, which puts the host's
        // Release outside the lock.
        m_byKey[std::u16string(key)].swap(shared);
        m_count = m_byKey.size();
    }

    bool Remove(TextView key)
    {
        // Must stay above the lock: locals are destroyed in reverse order, so the entry is
        // released once the mutex is free.
        Map::node_type removed;
        const std::lock_guard lock(m_mutex);
        removed = m_byKey.extract(std::u16string(key));
        m_count = m_byKey.size();
        return !removed.empty();
    }

    void Clear()
    {
        // Takes over the whole map, for the same reason, and is destroyed after the unlock.
        Map removed;
        const std::lock_guard lock(m_mutex);
        removed.swap(m_byKey);
        m_count = 0;
    }

private:
    using Shared = std::shared_ptr<const IPtr<IFNXSyntaxSegment>>;
    using Map = std::map<std::u16string, Shared, platform::LessNoCase>;

    std::mutex m_mutex;
    // Ignores case, so "hksal:5" and "HKSAL:5" are one entry here, although the built-in lookup is
    // exact.
    Map m_byKey;
    std::atomic<size_t> m_count = 0; // Of the map, which it follows under the lock.
};

AddedSegments& Added()
{
    static platform::Lasting<AddedSegments> added;
    return *added;
}

void CheckType(TextView type)
{
    if (type.size() > kMaxSegmentTypeLength)
        throw qvCOM::Exception(E_INVALIDARG);
}

// "HKSAL:5". A segment reads its description by this key at every turn, so it is made without formatting, and a type
// of the usual length leaves it without taking memory.
class DescriptionKey
{
public:
    DescriptionKey(TextView type, LONG version)
    {
        m_text.append(type);
        m_text.push_back(u':');
        const fmt::format_int digits(version);
        for (const char digit : std::string_view(digits.data(), digits.size()))
            m_text.push_back(static_cast<char16_t>(digit));
    }

    // The view points into this object and must not be kept beyond it.
    operator TextView() const { return std::u16string_view(m_text.data(), m_text.size()); }

private:
    static constexpr size_t kUsualLength = 16;

    fmt::basic_memory_buffer<char16_t, kUsualLength> m_text;
};

std::optional<platform::RegistryValue> ReadOverrideValue(TextView key)
{
    try {
        auto value = platform::ReadRegistryValue(platform::Hive::Machine, kOverridesKey, key);
        // A text of 5999 characters passes and one of 6000 fails. Thrown inside the try, the error
        // leaves with the same message as a failed read.
        if (value && value->text.size() > kMaxOverrideLength)
            throw platform::ComError(HRESULT_FROM_WIN32(ERROR_MORE_DATA));
        return value;
    } catch (const platform::ComError& failure) {
        throw qvCOM::Error(failure.Code(), LoadMessageText("FNXErr9"));
    }
}

// Known by their text, which an administrator may change at any time.
class ParsedOverrides
{
public:
    // The text is its own key, so an edited override is looked up as a new description and nothing
    // has to be invalidated.
    static std::shared_ptr<const DescriptionElements> Elements(TextView text) { return Parsed().Elements(text, Same); }
    static std::shared_ptr<const Syntax> Tree(TextView text) { return Parsed().Tree(text, Same); }

private:
    static ParsedDescriptions& Parsed()
    {
        static platform::Lasting<ParsedDescriptions> parsed;
        return *parsed;
    }

    static std::optional<std::u16string> Same(TextView text) { return std::u16string(text); }
};

// Empty only when no override exists. One that is too long or not a string throws, and so does not
// quietly fall back to the built-in description.
std::optional<std::u16string> OverriddenDescription(TextView key)
{
    auto value = ReadOverrideValue(key);
    if (!value)
        return std::nullopt;
    if (!value->isString)
        throw qvCOM::Error(DISP_E_TYPEMISMATCH, LoadMessageText("FNXErr11"));
    return std::move(value->text);
}

} // namespace

// Consults the built-in catalogue alone; added segments and overrides do not affect the version.
std::optional<LONG> FindSegmentVersion(TextView type, LONG hbciVersion)
{
    CheckType(type);
    return BuiltInSegmentVersion(type, hbciVersion);
}

std::shared_ptr<const Syntax> FindSyntax(TextView type, LONG version)
{
    CheckType(type);
    const DescriptionKey key(type, version);
    // A host can change the object at any time.
    if (const auto added = Added().Find(key))
        return std::make_shared<const Syntax>(DescriptionOf(Call(added, &IFNXSyntaxSegment::get_SyntaxElements)));
    if (const auto description = OverriddenDescription(key))
        return ParsedOverrides::Tree(*description);
    return BuiltInSyntax(key);
}

// An added segment is returned as the host's own object, otherwise a new one is made around the
// shared elements. Null means that no source knows the key.
IPtr<IFNXSyntaxSegment> FindSyntaxSegment(TextView type, LONG version)
{
    CheckType(type);
    const DescriptionKey key(type, version);
    if (auto added = Added().Find(key))
        return added;
    const auto description = OverriddenDescription(key);
    const auto elements = description ? ParsedOverrides::Elements(*description) : BuiltInElements(key);
    return elements ? NewSyntaxSegment(type, version, elements) : nullptr;
}

void AddSyntaxSegment(const IPtr<IFNXSyntaxSegment>& segment)
{
    const BString type = Call(segment, &IFNXSyntaxSegment::get_Name);
    // Name and version are read once, before the lock is taken. If the segment changes them later,
    // it stays under its old key. Adding a second segment with the same key replaces the first.
    Added().Add(DescriptionKey(type, Call(segment, &IFNXSyntaxSegment::get_Version)), segment);
}

// Affects added segments only, after which an override or the built-in description applies again.
// False means that none was added under this key.
bool RemoveSyntaxSegment(TextView type, LONG version)
{
    return Added().Remove(DescriptionKey(type, version));
}

void ClearSyntaxSegments()
{
    Added().Clear();
}

} // namespace qvHBCI
