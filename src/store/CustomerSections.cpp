#include "store/CustomerSections.h"

#include "platform/system/Base64.h"
#include "platform/system/CodePage.h"

namespace {

// For all names together, each with a terminator.
constexpr size_t kSectionNamesLimit = 31998;
constexpr size_t kKeyNamesLimit = 4094;

// A text that no line of the file can hold is written as the encoded word of mail headers.
constexpr TextView kEncodedStart = u"=?UTF-8?B?";
constexpr TextView kEncodedEnd = u"?=";

constexpr std::u16string_view kNotInNames(u"\r\n[]\0", 5);

std::vector<std::u16string> Limited(std::vector<std::u16string> names, size_t limit)
{
    size_t length = 0;
    for (const std::u16string& name : names)
        length += name.size() + 1;
    if (length >= limit)
        throw platform::ComError(E_FAIL);
    return names;
}

bool FitsCodePage(TextView text)
{
    return platform::FromAnsi(platform::ToAnsi(text)) == text;
}

bool IsEncoded(TextView value)
{
    return value.starts_with(kEncodedStart) && value.substr(kEncodedStart.size()).ends_with(kEncodedEnd);
}

std::u16string Encoded(const std::u16string& text)
{
    if (FitsCodePage(text) && text.find_first_of(u"\r\n") == std::u16string::npos && !IsEncoded(text))
        return text;
    return platform::WidenBytes(platform::ToBase64(platform::ToUtf8(text)))
        .insert(0, kEncodedStart)
        .append(kEncodedEnd);
}

std::u16string Decoded(TextView value)
{
    if (!IsEncoded(value))
        return std::u16string(value);
    value.remove_prefix(kEncodedStart.size());
    value.remove_suffix(kEncodedEnd.size());
    return platform::FromUtf8(platform::FromBase64(platform::LowBytes(value)));
}

// Two names that lose the same characters would become one, and a line break or a bracket would start another
// section: the file's format has no escape for them.
void CheckName(TextView name)
{
    if (!FitsCodePage(name))
        throw platform::ComError(E_INVALIDARG, u"The user store cannot hold this name: " + std::u16string(name));
    if (name.find_first_of(kNotInNames) != TextView::npos || platform::Trimmed<char16_t>(name) != name)
        throw platform::ComError(
            E_INVALIDARG, u"The user store cannot hold a name with a line break, a bracket or blanks at either end: " +
                              std::u16string(name));
}

} // namespace

CustomerSections::CustomerSections(IniFile::Access access) : m_file(u"VOZUVIR", access) {}

std::vector<std::u16string> CustomerSections::Names() const
{
    return Limited(m_file.SectionNames(), kSectionNamesLimit);
}

std::vector<StoredField> CustomerSections::Fields(TextView section)
{
    m_file.SetSection(section);
    std::vector<StoredField> fields;
    for (const std::u16string& name : Limited(m_file.KeyNames(), kKeyNamesLimit))
        fields.push_back({name, Decoded(m_file.GetValue(name))});
    return fields;
}

std::u16string CustomerSections::Field(TextView section, TextView name)
{
    m_file.SetSection(section);
    return Decoded(m_file.GetValue(name));
}

void CustomerSections::Replace(TextView section, const std::vector<StoredField>& fields)
{
    CheckName(section);
    m_file.SetSection(section);
    m_file.ClearSection();
    for (const auto& [name, text] : fields) {
        CheckName(name);
        m_file.SetValue(name, Encoded(text));
    }
    // A section without keys would read as a customer who is not there.
    if (fields.empty())
        m_file.SetValue(u"Contact", u"");
    Limited(m_file.KeyNames(), kKeyNamesLimit);
    Limited(m_file.SectionNames(), kSectionNamesLimit);
}
