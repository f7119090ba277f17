#include "platform/system/IniDocument.h"

#include "platform/automation/ComError.h"

#include <set>

using namespace std::string_view_literals;

namespace platform {
namespace {

constexpr std::string_view kLineEnd = "\r\n";

bool IsOneLine(std::string_view text)
{
    return text.find_first_of("\r\n\0"sv) == std::string_view::npos;
}

bool IsName(std::string_view name)
{
    return !name.empty() && IsOneLine(name) && name.find_first_of("[]") == std::string_view::npos &&
           Trimmed(name) == name;
}

bool IsQuoted(std::string_view value)
{
    return value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front();
}

// Reading drops the blanks around a value, and then one pair of quotes.
std::string_view Unquoted(std::string_view text)
{
    return IsQuoted(text) ? text.substr(1, text.size() - 2) : text;
}

std::string Protected(std::string_view value)
{
    return IsQuoted(value) || Trimmed(value) != value ? '"' + std::string(value) + '"' : std::string(value);
}

auto HasKey(std::string_view key)
{
    return [key](const auto& line) { return !key.empty() && EqualsNoCase(line.key, key); };
}

} // namespace

IniDocument::IniDocument(std::string_view file)
{
    std::vector<Line>* lines = &m_preamble;
    while (!file.empty()) {
        const std::string_view line = Trimmed(TakeUntil(file, '\n'));
        const size_t equals = line.find('=');
        if (line.starts_with('['))
            lines = &AddSection(Trimmed(line.substr(1, line.find(']') - 1))).lines;
        else if (line.starts_with(';') || equals == 0 || equals == std::string_view::npos)
            lines->push_back({{}, std::string(line)});
        else
            lines->push_back(
                {std::string(Trimmed(line.substr(0, equals))), std::string(Trimmed(line.substr(equals + 1)))});
    }
}

std::string IniDocument::Serialize() const
{
    std::string file;
    const auto append = [&](const std::vector<Line>& lines) {
        for (const Line& line : lines)
            file.append(line.key).append(line.key.empty() ? "" : "=").append(line.text).append(kLineEnd);
    };
    append(m_preamble);
    for (const Section& section : m_sections) {
        file.append("[").append(section.name).append("]").append(kLineEnd);
        append(section.lines);
    }
    return file;
}

std::vector<std::string_view> IniDocument::SectionNames() const
{
    std::vector<std::string_view> names;
    for (const Section& section : m_sections) {
        if (FindSection(section.name) == &section)
            names.emplace_back(section.name);
    }
    return names;
}

std::vector<std::string_view> IniDocument::KeyNames(std::string_view section) const
{
    std::vector<std::string_view> names;
    std::set<std::string_view, LessNoCase> seen;
    if (const Section* found = FindSection(section)) {
        for (const Line& line : found->lines) {
            if (!line.key.empty() && seen.insert(line.key).second)
                names.emplace_back(line.key);
        }
    }
    return names;
}

std::optional<std::string_view> IniDocument::Find(std::string_view section, std::string_view key) const
{
    const Section* found = FindSection(section);
    if (!found)
        return std::nullopt;
    const auto line = std::ranges::find_if(found->lines, HasKey(key));
    return line != found->lines.end() ? std::optional(Unquoted(line->text)) : std::nullopt;
}

void IniDocument::Set(std::string_view section, std::string_view key, std::string_view value)
{
    if (!IsName(section) || !IsName(key) || key.starts_with(';') || key.find('=') != std::string_view::npos ||
        !IsOneLine(value))
        throw ComError(E_INVALIDARG);
    Section* found = FindSection(section);
    std::vector<Line>& lines = (found ? *found : AddSection(section)).lines;
    if (const auto line = std::ranges::find_if(lines, HasKey(key)); line != lines.end())
        line->text = Protected(value);
    else
        lines.push_back({std::string(key), Protected(value)});
}

void IniDocument::RemoveKey(std::string_view section, std::string_view key)
{
    if (Section* found = FindSection(section))
        std::erase_if(found->lines, HasKey(key));
}

void IniDocument::RemoveSection(std::string_view section)
{
    // Copied, since the view may point into the section that goes.
    const std::string name(section);
    m_index.erase(name);
    m_sections.remove_if([&](const Section& candidate) { return EqualsNoCase(candidate.name, name); });
}

IniDocument::Section& IniDocument::AddSection(std::string_view name)
{
    Section& section = m_sections.emplace_back(Section{std::string(name), {}});
    m_index.emplace(name, &section);
    return section;
}

IniDocument::Section* IniDocument::FindSection(std::string_view name) const
{
    const auto entry = m_index.find(name);
    return entry != m_index.end() ? entry->second : nullptr;
}

} // namespace platform
