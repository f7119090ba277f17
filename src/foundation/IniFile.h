// One INI file of the data or the installation folder, in the ANSI code page. It is read once, when the object is made,
// and changes reach the disk together in Save. A missing file is an empty one. Names are found without case.
#pragma once

#include "platform/system/File.h"
#include "platform/system/IniDocument.h"
#include "qvcom/qvCOM.h"

class IniFile
{
public:
    enum class Access
    {
        Read,
        // Other changers, in any thread or process, wait until the object ends. Call no host while it lives.
        Change
    };

    enum class Folder
    {
        Data,
        Install
    };

    // The file is "<baseName>.dat". One that is plainly damaged throws E_FAIL.
    explicit IniFile(TextView baseName, Access access = Access::Read, Folder folder = Folder::Data);

    // In file order.
    std::vector<std::u16string> SectionNames() const;
    void DeleteSection(TextView section);

    // Chooses the section that the calls below work on. It need not exist.
    void SetSection(TextView section);
    // In file order.
    std::vector<std::u16string> KeyNames() const;
    // Removes the keys; the section keeps its place in the file.
    void ClearSection();

    // A key of 1,024 characters or more and a value of 2,048 or more are E_FAIL. A missing key has the empty value.
    BString GetValue(TextView key) const;
    // Also refuses, with E_INVALIDARG, what would start another key or section: see IniDocument::Set.
    void SetValue(TextView key, TextView value);

    // Replaces the file as a whole if it has changed, or throws and leaves it as it was. Needs Access::Change.
    void Save();

private:
    std::filesystem::path m_path;
    std::optional<platform::FileLock> m_lock;
    std::string m_onDisk;
    platform::IniDocument m_content;
    std::string m_section;
};
