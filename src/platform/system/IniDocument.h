// The content of an INI file, in 8-bit text. Sections and keys are found without case, and the first of two equal
// names holds. Comments and other lines that are no entries survive a rewrite.
#pragma once

#include "platform/automation/Text.h"

#include <list>
#include <map>
#include <optional>
#include <vector>

namespace platform {

class IniDocument
{
public:
    explicit IniDocument(std::string_view file = {});
    IniDocument(IniDocument&&) = default;
    IniDocument& operator=(IniDocument&&) = default;

    std::string Serialize() const;

    // In file order. The views last until the next change.
    std::vector<std::string_view> SectionNames() const;
    std::vector<std::string_view> KeyNames(std::string_view section) const;
    std::optional<std::string_view> Find(std::string_view section, std::string_view key) const;

    // Whatever is set reads back the same. What could not, or would start another key or section, throws
    // E_INVALIDARG and changes nothing: a line break or NUL anywhere, a bracket in a name, blanks around a name, an
    // empty name, and a key that holds "=" or starts with ";".
    void Set(std::string_view section, std::string_view key, std::string_view value);
    void RemoveKey(std::string_view section, std::string_view key);
    void RemoveSection(std::string_view section);

private:
    struct Line
    {
        std::string key; // Empty for a line that is no entry.
        std::string text;
    };

    struct Section
    {
        std::string name;
        std::vector<Line> lines;
    };

    Section& AddSection(std::string_view name);
    Section* FindSection(std::string_view name) const;

    std::vector<Line> m_preamble;
    std::list<Section> m_sections;
    std::map<std::string, Section*, LessNoCase> m_index;
};

} // namespace platform
