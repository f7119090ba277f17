#include "store/SideFiles.h"

#include "foundation/Trace.h"
#include "foundation/XmlTools.h"
#include "platform/system/CodePage.h"
#include "platform/system/File.h"

namespace fs = std::filesystem;

namespace {

enum class Content
{
    Segments,
    Element
};

struct CustomerSideFile
{
    TextView field;
    TextView extension;
    Content content;
};

// In the order in which a record gets them.
constexpr CustomerSideFile kSideFiles[] = {
    {u"UPD", u"upd", Content::Segments},
    {u"BPD", u"bpd", Content::Segments},
    {u"InitResp", u"xml", Content::Element},
    {u"Accounts", u"spa", Content::Element},
};

constexpr TextView kFirstVersionWithInitResponse = u"400";
constexpr const char* kSetAsideExtension = ".unreadable";

const CustomerSideFile* FindSideFile(TextView fieldName)
{
    const auto* found = std::ranges::find_if(
        kSideFiles, [&](const CustomerSideFile& file) { return platform::EqualsNoCase(file.field, fieldName); });
    return found != std::end(kSideFiles) ? found : nullptr;
}

void ReadSegments(const fs::path& path, const xml::Node& record, TextView fieldName)
{
    if (const std::optional<BString> text = ReadFileAsHex(path))
        SetElementText(record, fieldName, *text);
}

void ReadElement(const fs::path& path, const xml::Node& record)
{
    const std::string bytes = platform::ReadFileIfPresent(path).value_or("");
    if (bytes.empty())
        return;
    const xml::Document document = CreateXMLDocument();
    const std::optional<xml::ParseError> error = document.LoadBytes(bytes);
    // Older files are in the ANSI code page and do not say so.
    if (error && document.LoadXml(platform::FromAnsi(bytes)))
        throw platform::ComError(error->code);
    record.AppendChild(document.Root());
}

// The customer is read without it, so that the bank is asked again for what it held, and the next save of the field
// has the name free. The bytes stay for whoever wants to look into them.
void SetAside(const fs::path& path)
{
    fs::path aside = path;
    aside += kSetAsideExtension;
    std::error_code error;
    fs::rename(path, aside, error);
    if (error)
        TraceFormat(u"The file {} cannot be read, and cannot be set aside.\r\n", platform::FromPath(path));
    else
        TraceFormat(u"The file {} cannot be read. It is kept as {}, and the bank is asked again for its content.\r\n",
                    platform::FromPath(path), platform::FromPath(aside));
}

} // namespace

SideFiles::SideFiles(DataFolder& folder, const Identity& identity, TextView hbciVersion)
    : m_folder(folder),
      m_bank(SafeFileNamePart(identity.countryCode + u'_' + identity.bankCode)),
      m_user(SafeFileNamePart(identity.userID)),
      m_version(SafeFileNamePart(hbciVersion)),
      m_foldedBank(FoldedFileNamePart(identity.countryCode + u'_' + identity.bankCode)),
      m_foldedUser(FoldedFileNamePart(identity.userID))
{}

bool SideFiles::Holds(TextView fieldName)
{
    return FindSideFile(fieldName) != nullptr;
}

bool SideFiles::HasBPD() const
{
    return FindBPD().has_value();
}

void SideFiles::TakeOverFoldedNames(const std::function<std::vector<Identity>()>& others) const
{
    if (m_foldedBank == m_bank && m_foldedUser == m_user)
        return;
    const bool isShared = std::ranges::any_of(others(), [&](const Identity& other) {
        return platform::EqualsNoCase(FoldedFileNamePart(other.countryCode + u'_' + other.bankCode), m_foldedBank) &&
               platform::EqualsNoCase(FoldedFileNamePart(other.userID), m_foldedUser);
    });
    if (isShared)
        return;
    for (const CustomerSideFile& file : kSideFiles) {
        const fs::path own = PathOf(file.field);
        const fs::path folded = PathOf(file.field, m_foldedBank, m_foldedUser);
        std::error_code error;
        if (fs::exists(own, error) || !fs::exists(folded, error))
            continue;
        fs::rename(folded, own, error);
        if (error)
            TraceFormat(u"The file {} cannot be renamed to {}.\r\n", platform::FromPath(folded),
                        platform::FromPath(own));
    }
}

void SideFiles::ReadInto(const xml::Node& record, OnDamage onDamage) const
{
    for (const CustomerSideFile& file : kSideFiles) {
        const std::optional<fs::path> path = file.field == u"BPD" ? FindBPD() : PathOf(file.field);
        if (!path || (file.field == u"InitResp" && m_version < kFirstVersionWithInitResponse))
            continue;
        try {
            file.content == Content::Segments ? ReadSegments(*path, record, file.field) : ReadElement(*path, record);
        } catch (const platform::ComError& error) {
            if (onDamage == OnDamage::Fail)
                throw qvCOM::Error(error.Code(), Format(u"The file {} cannot be read.", platform::FromPath(*path)));
            SetAside(*path);
            // The accounts are made from the user parameter data, and the dialog renews them only with new ones.
            if (file.field == u"Accounts")
                RemoveNodeByXPath(record, u"UPD");
        }
    }
}

void SideFiles::Write(const xml::Node& record, FileChanges& changes) const
{
    for (const xml::Node& field : record.Elements()) {
        const CustomerSideFile* file = FindSideFile(field.LocalName());
        if (!file)
            continue;
        const std::string bytes = file->content == Content::Segments ? BytesOfTextOrHex(field.Text()) : field.XmlUtf8();
        if (!bytes.empty())
            changes.Write(PathOf(file->field), bytes);
    }
}

void SideFiles::Delete() const
{
    for (const CustomerSideFile& file : kSideFiles) {
        fs::path path = PathOf(file.field);
        RemoveFileIfPossible(path);
        RemoveFileIfPossible(path += kSetAsideExtension);
    }
}

void SideFiles::DeleteBankBPD() const
{
    RemoveFileIfPossible(BankBPDPath());
}

fs::path SideFiles::PathOf(TextView fieldName, TextView bank, TextView user) const
{
    // The UPD file of HBCI 2.01 has no version in its name.
    const bool hasVersion = fieldName != u"UPD" || (!m_version.empty() && m_version != u"201");
    std::u16string name =
        std::u16string(bank) + u'_' + std::u16string(user) + (hasVersion ? u'_' + m_version : u"") + u'.';
    return m_folder.Find(name.append(FindSideFile(fieldName)->extension));
}

fs::path SideFiles::BankBPDPath() const
{
    return m_folder.Find(m_bank + u'_' + m_version + u".bpd");
}

std::optional<fs::path> SideFiles::FindBPD() const
{
    if (const fs::path own = PathOf(u"BPD"); FileExistsNonEmpty(own))
        return own;
    const fs::path ofBank = BankBPDPath();
    return FileExistsNonEmpty(ofBank) ? std::optional(ofBank) : std::nullopt;
}
