#include "platform/system/Registry.h"

#include "platform/automation/ComError.h"
#include "platform/system/CodePage.h"
#include "platform/system/File.h"
#include "platform/system/FileWatch.h"
#include "platform/system/Folders.h"
#include "platform/system/Lasting.h"

#include <mutex>

namespace platform {
namespace {

constexpr std::u16string_view kEscaped = u"\"\\\r\n";
constexpr std::u16string_view kEscapeLetters = u"\"\\rn";

void Require(bool wellFormed)
{
    if (!wellFormed)
        throw ComError(REGDB_E_READREGDB);
}

void Skip(std::u16string_view& line, char16_t expected)
{
    Require(line.starts_with(expected));
    line.remove_prefix(1);
}

std::u16string TakeQuoted(std::u16string_view& line)
{
    Skip(line, u'"');
    std::u16string text;
    for (; !line.empty() && line.front() != u'"'; line.remove_prefix(1)) {
        if (line.front() != u'\\') {
            text += line.front();
            continue;
        }
        line.remove_prefix(1);
        const size_t escape = kEscapeLetters.find_first_of(line.substr(0, 1));
        Require(escape != std::u16string_view::npos);
        text += kEscaped[escape];
    }
    Skip(line, u'"');
    return text;
}

std::u16string Quoted(std::u16string_view text)
{
    std::u16string quoted = u"\"";
    for (const char16_t c : text) {
        if (const size_t escape = kEscaped.find(c); escape != std::u16string_view::npos)
            quoted += {u'\\', kEscapeLetters[escape]};
        else
            quoted += c;
    }
    return quoted + u'"';
}

std::pair<std::u16string, RegistryValue> ParseValueLine(std::u16string_view line)
{
    std::u16string name;
    if (line.starts_with(u'@'))
        line.remove_prefix(1);
    else
        name = TakeQuoted(line);
    Skip(line, u'=');
    if (line.starts_with(u"dword:"))
        return {name, {std::u16string(line), false}};
    std::u16string text = TakeQuoted(line);
    Require(line.empty());
    return {std::move(name), RegistryValue{std::move(text)}};
}

// A hive's file, parsed once for as long as it does not change. Only a notice that it may have changed costs a look
// at the file.
class HiveFile
{
public:
    explicit HiveFile(const std::filesystem::path& folder) : m_path(folder / "registry"), m_watch(m_path) {}

    std::optional<RegistryValue> Find(TextView key, TextView name)
    {
        const std::lock_guard lock(m_mutex);
        // A file that could not be read is tried again by every call.
        if (m_watch.MayHaveChanged() || !m_stamp) {
            if (const FileStamp stamp = FileStamp::Of(m_path); stamp != m_stamp) {
                m_stamp.reset();
                m_content = Load();
                m_stamp = stamp;
            }
        }
        return m_content.Find(key, name);
    }

    void Change(const std::function<void(RegistryContent&)>& change)
    {
        CreateFolder(m_path.parent_path());
        const FileLock fileLock(m_path);
        const RegistryContent old = Load();
        RegistryContent changed = old;
        change(changed);
        if (changed != old)
            ReplaceFile(m_path, changed.Serialize());
        // Two quick changes can leave the same stamp.
        const std::lock_guard lock(m_mutex);
        m_stamp.reset();
    }

private:
    RegistryContent Load() const { return RegistryContent::Parse(ReadFileIfPresent(m_path).value_or("")); }

    const std::filesystem::path m_path;
    std::mutex m_mutex;
    FileWatch m_watch;
    std::optional<FileStamp> m_stamp;
    RegistryContent m_content;
};

HiveFile& FileOf(Hive hive)
{
    struct Hives
    {
        HiveFile user{UserHiveFolder()};
        HiveFile machine{MachineHiveFolder()};
    };
    static Lasting<Hives> hives;
    return hive == Hive::User ? hives->user : hives->machine;
}

} // namespace

RegistryContent RegistryContent::Parse(std::string_view file)
{
    RegistryContent content;
    Values* values = nullptr;
    const std::u16string text = FromUtf8(file);
    for (std::u16string_view rest = text; !rest.empty();) {
        const auto line = Trimmed(TakeUntil(rest, u'\n'));
        if (line.starts_with(u'[')) {
            Require(line.ends_with(u']'));
            values = &content.m_keys[std::u16string(line.substr(1, line.size() - 2))];
        } else if (!line.empty() && !line.starts_with(u';')) {
            Require(values != nullptr);
            auto [name, value] = ParseValueLine(line);
            values->insert_or_assign(std::move(name), std::move(value));
        }
    }
    return content;
}

std::string RegistryContent::Serialize() const
{
    std::u16string text;
    for (const auto& [key, values] : m_keys) {
        text += u"[" + key + u"]\n";
        for (const auto& [name, value] : values)
            text += (name.empty() ? u"@" : Quoted(name)) + u'=' + (value.isString ? Quoted(value.text) : value.text) +
                    u'\n';
        text += u'\n';
    }
    return ToUtf8(text);
}

std::optional<RegistryValue> RegistryContent::Find(TextView key, TextView name) const
{
    const auto values = m_keys.find(key);
    if (values == m_keys.end())
        return std::nullopt;
    const auto value = values->second.find(name);
    return value != values->second.end() ? std::optional(value->second) : std::nullopt;
}

void RegistryContent::Set(TextView key, TextView name, TextView text)
{
    if (key.find_first_of(u"\r\n") != TextView::npos)
        throw ComError(E_INVALIDARG);
    m_keys[std::u16string(key)][std::u16string(name)] = {std::u16string(text)};
}

void RegistryContent::RemoveValue(TextView key, TextView name)
{
    if (const auto values = m_keys.find(key); values != m_keys.end())
        values->second.erase(std::u16string(name));
}

void RegistryContent::RemoveTree(TextView key)
{
    std::erase_if(m_keys, [&](const auto& entry) {
        const std::u16string_view path = entry.first;
        return EqualsNoCase(path.substr(0, key.size()), key) &&
               (path.size() == key.size() || path[key.size()] == u'\\');
    });
}

std::optional<RegistryValue> ReadRegistryValue(Hive hive, TextView key, TextView name)
{
    return FileOf(hive).Find(key, name);
}

void ChangeRegistry(Hive hive, const std::function<void(RegistryContent&)>& change)
{
    FileOf(hive).Change(change);
}

} // namespace platform
