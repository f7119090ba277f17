#include "Medium.h"

#include "bank/Crypto.h"
#include "platform/system/CodePage.h"
#include "platform/system/File.h"

namespace {

constexpr std::string_view kAccess = "Access";
constexpr TextView kPassphraseDigest = u"PassphraseDigest";

BString DigestOf(TextView passphrase)
{
    return HexOf(testbank::Digest(testbank::Hash::Sha256, platform::ToUtf8(passphrase)));
}

constexpr frame::ClassEntry kClasses[] = {
    {CLSID_FNXSecurityRDH, u"Norvik.FNXSecurityRDH", u"A key file for tests", NewFNXSecurityRDH},
    {CLSID_FNXSecurityDDV, u"Norvik.FNXSecurityDDV", u"A DDV card for tests", NewFNXSecurityDDV},
};

} // namespace

std::span<const frame::ClassEntry> frame::ClassTable()
{
    return kClasses;
}

void Refuse(const BString& reason)
{
    throw qvCOM::Error(qvCOM::ControlError(fnxErrorSecurity), reason);
}

std::string BytesOf(TextView hex)
{
    return testbank::FromHex(platform::LowBytes(hex));
}

BString HexOf(std::string_view bytes)
{
    return BString(testbank::ToHex(bytes));
}

void MediumFile::Open(TextView mediumID, TextView passphrase)
{
    MediumFile opened = *this;
    if (!mediumID.empty())
        opened.m_path = platform::ToPath(mediumID);
    if (const std::optional<BString> known = opened.Find(kAccess, kPassphraseDigest); !known)
        opened.Set(kAccess, kPassphraseDigest, DigestOf(passphrase));
    else if (*known != DigestOf(passphrase))
        Refuse(u"The passphrase is wrong.");
    *this = opened;
}

void MediumFile::ChangePassphrase(TextView oldPassphrase, TextView newPassphrase)
{
    Open({}, oldPassphrase);
    Set(kAccess, kPassphraseDigest, DigestOf(newPassphrase));
}

std::optional<BString> MediumFile::Find(std::string_view section, TextView name) const
{
    const platform::IniDocument content = Load();
    if (const auto value = content.Find(section, platform::ToUtf8(name)))
        return platform::FromUtf8(*value);
    return std::nullopt;
}

void MediumFile::Set(std::string_view section, TextView name, TextView value)
{
    platform::IniDocument content = Load();
    content.Set(section, platform::ToUtf8(name), platform::ToUtf8(value));
    Save(content);
}

void MediumFile::RemoveSection(std::string_view section)
{
    platform::IniDocument content = Load();
    content.RemoveSection(section);
    Save(content);
}

// A new file starts with what was put before it was opened.
platform::IniDocument MediumFile::Load() const
{
    return platform::IniDocument(m_path.empty() ? m_memory : platform::ReadFileIfPresent(m_path).value_or(m_memory));
}

void MediumFile::Save(const platform::IniDocument& content)
{
    if (m_path.empty())
        m_memory = content.Serialize();
    else
        platform::ReplaceFile(m_path, content.Serialize());
}
