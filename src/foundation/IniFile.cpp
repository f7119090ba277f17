#include "foundation/IniFile.h"

#include "foundation/Folders.h"
#include "platform/system/CodePage.h"

using platform::FromAnsi;
using platform::ToAnsi;

namespace {

constexpr size_t kMaxKeyLength = 1023;
constexpr size_t kMaxValueLength = 2047;
constexpr char kEndOfFileMark = '\x1A';

// Not a qvCOM::Exception, which would trace, and so might call the host while the file is locked.
void CheckLength(size_t length, size_t limit)
{
    if (length > limit)
        throw platform::ComError(E_FAIL);
}

// The format has no checksum, but no writer leaves control characters, half a section header, a line that is neither
// a header nor a key with its value, or a last line without its end, as a file that was cut short has. Blank lines
// and comments may have been added by hand.
bool IsDamaged(std::string_view file)
{
    const auto isForeign = [](unsigned char c) { return c < ' ' && c != '\t' && c != '\r' && c != kEndOfFileMark; };
    const auto isEntry = [](std::string_view line) {
        return line.empty() || line.starts_with(';') || line.starts_with(kEndOfFileMark) ||
               (line.starts_with('[') && line.find(']') != std::string_view::npos) ||
               (line.find('=') != std::string_view::npos && !line.starts_with('='));
    };
    if (const std::string_view body = file.substr(0, file.find_last_not_of(kEndOfFileMark) + 1);
        !body.empty() && !body.ends_with('\n'))
        return true;
    while (!file.empty()) {
        const std::string_view line = platform::Trimmed(platform::TakeUntil(file, '\n'));
        if (std::ranges::any_of(line, isForeign) || !isEntry(line))
            return true;
    }
    return false;
}

std::vector<std::u16string> Widened(const std::vector<std::string_view>& names)
{
    std::vector<std::u16string> result(names.size());
    std::ranges::transform(names, result.begin(), FromAnsi);
    return result;
}

} // namespace

IniFile::IniFile(TextView baseName, Access access, Folder folder)
{
    const std::filesystem::path parent = folder == Folder::Install ? GetInstallDir() : GetDataDir();
    const std::filesystem::path name = platform::ToPath(baseName) += ".dat";
    if (access == Access::Change)
        m_lock.emplace(parent / name);
    m_path = platform::FindFile(parent, name);
    m_onDisk = platform::ReadFileIfPresent(m_path).value_or("");
    if (IsDamaged(m_onDisk))
        throw platform::ComError(E_FAIL, u"The file " + platform::FromPath(m_path) + u" is damaged.");
    m_content = platform::IniDocument(m_onDisk);
}

std::vector<std::u16string> IniFile::SectionNames() const
{
    return Widened(m_content.SectionNames());
}

void IniFile::DeleteSection(TextView section)
{
    m_content.RemoveSection(ToAnsi(section));
}

void IniFile::SetSection(TextView section)
{
    m_section = ToAnsi(section);
}

std::vector<std::u16string> IniFile::KeyNames() const
{
    return Widened(m_content.KeyNames(m_section));
}

void IniFile::ClearSection()
{
    for (const std::u16string& key : KeyNames())
        m_content.RemoveKey(m_section, ToAnsi(key));
}

BString IniFile::GetValue(TextView key) const
{
    CheckLength(key.size(), kMaxKeyLength);
    const std::string_view value = m_content.Find(m_section, ToAnsi(key)).value_or("");
    CheckLength(value.size(), kMaxValueLength);
    return FromAnsi(value);
}

void IniFile::SetValue(TextView key, TextView value)
{
    CheckLength(key.size(), kMaxKeyLength);
    CheckLength(value.size(), kMaxValueLength);
    m_content.Set(m_section, ToAnsi(key), ToAnsi(value));
}

void IniFile::Save()
{
    if (!m_lock)
        throw qvCOM::Exception(E_UNEXPECTED);
    if (std::string file = m_content.Serialize(); file != m_onDisk) {
        platform::ReplaceFile(m_path, file);
        m_onDisk = std::move(file);
    }
}
