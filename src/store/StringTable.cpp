#include "store/StringTable.h"

#include "foundation/Utility.h"
#include "platform/system/CodePage.h"
#include "platform/system/Lasting.h"
#include "store/Answers.h"
#include "store/Storage.h"

#include <map>
#include <mutex>

namespace {

using Texts = std::map<std::u16string, std::u16string>;

struct StringTableCache
{
    std::mutex mutex;
    std::shared_ptr<const Texts> texts;
    uint64_t drops = 0;
};

StringTableCache& Cache()
{
    static platform::Lasting<StringTableCache> cache;
    return *cache;
}

// A host that is being asked for its texts may call the library, and that call may fail and want a text in turn.
class FetchScope
{
public:
    FetchScope() { s_isActive = true; }
    FetchScope(const FetchScope&) = delete;
    FetchScope& operator=(const FetchScope&) = delete;
    ~FetchScope() { s_isActive = false; }

    static bool IsActive() { return s_isActive; }

private:
    static inline thread_local bool s_isActive = false;
};

Texts FetchTexts(const char* table)
{
    const FetchScope fetching;
    const xml::Node request = CreateXMLDocument().AppendElement(u"LoadStringTableRq");
    if (table)
        SetAttributeText(request, u"Table", platform::FromAnsi(table));
    const xml::Document answer = LoadXML(ExecuteStorage(0, request.Xml()));
    CheckStatusCode(RootOf(answer));

    Texts texts;
    for (const xml::Node& entry : answer.SelectNodes(u"/LoadStringTableRs/StringTable/*")) {
        std::u16string text = entry.Text();
        ReplaceAll(text, u"\\r\\n", u"\r\n");
        texts.emplace(entry.Name(), std::move(text));
    }
    return texts;
}

std::shared_ptr<const Texts> CurrentTexts(const char* table)
{
    StringTableCache& cache = Cache();
    std::unique_lock lock(cache.mutex);
    if (cache.texts || FetchScope::IsActive())
        return cache.texts;
    const uint64_t drops = cache.drops;
    lock.unlock();
    auto texts = std::make_shared<const Texts>(FetchTexts(table));
    lock.lock();
    // An option that was set meanwhile may have made them stale.
    if (cache.drops == drops)
        cache.texts = texts;
    return texts;
}

BString TextOf(const std::u16string& key, const char* table)
{
    try {
        if (const auto texts = CurrentTexts(table); texts && texts->contains(key))
            return texts->at(key);
        return Format(u"String ({}) not found by LoadXmlString.", key);
    } catch (...) {
        if (const std::optional<BString> description = CaughtDescription())
            return Format(u"Error ({}) in LoadXmlString ({})", *description, key);
        return Format(u"Unexcpected Error in LoadXmlString ({})", key);
    }
}

} // namespace

BSTR QVFNXLoadString(const char* key, const char* table)
{
    try {
        return TextOf(platform::FromAnsi(key ? key : ""), table).Detach();
    } catch (...) {
        // There is not even memory for the fallback text.
        return SysAllocStringLen(nullptr, 0);
    }
}

void DropStringTableCache() noexcept
{
    const std::lock_guard lock(Cache().mutex);
    Cache().texts.reset();
    ++Cache().drops;
}
