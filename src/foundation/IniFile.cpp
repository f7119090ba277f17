#include "foundation/IniFile.h"

#include "foundation/Folders.h"
#include "platform/system/CodePage.h"

using platform::FromAnsi;
using platform::ToAnsi;

namespace {

constexpr size_t kMaxKeyLength = 1023;
constexpr size_t kMaxValueLength = 2047;

void CheckLength(size_t length, size_t limit)
{
    if (length > limit)
        throw qvCOM::Exception(E_FAIL);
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
    m_content = platform::IniDocument(platform::ReadFileIfPresent(m_path).value_or(""));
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
    platform::ReplaceFile(m_path, m_content.Serialize());
}
