/*
 * Answers lookups in the embedded catalogue by section and key. The first lookup indexes the whole
 * text into nested maps of views, and later ones only read that index, so they need no lock. Raw
 * descriptions come from FindValue, while the parsed forms pass through one shared
 * ParsedDescriptions that is given BuiltInDescription as its source.
 */
#include "hbci/BuiltInCatalogue.h"

#include "frame/Resources.h"
#include "platform/system/CodePage.h"
#include "platform/system/Lasting.h"

#include <array>
#include <charconv>
#include <map>
#include <unordered_map>

namespace qvHBCI {
namespace {

constexpr std::string_view kResourceName = "QVHBCIDAT";
constexpr std::string_view kDescriptionsSection = "HBCI";
constexpr std::string_view kTitlesSection = "HBCI Segment Descriptions";

using Section = std::unordered_map<std::string_view, std::string_view>;
using Sections = std::map<std::string_view, Section>;

// The index holds views into `text` and copies nothing, so the text must outlive it. Lines before
// the first section header are ignored, as are empty ones and those starting with a semicolon.
Sections IndexSections(std::string_view text)
{
    Sections sections;
    Section* section = nullptr;
    while (!text.empty()) {
        std::string_view line = platform::Trimmed(platform::TakeUntil(text, '\n'));
        if (line.starts_with('[')) {
            // "[HBCI]" has 6 characters, so 4 are taken from position 1. A section that appears
            // twice is continued, and the pointer stays good because a std::map does not move its
            // elements.
            section = &sections[line.substr(1, line.size() - 2)];
        } else if (section && !line.empty() && !line.starts_with(';')) {
            const std::string_view key = platform::TakeUntil(line, '=');
            // By now `line` holds only what follows the first "=". When a key is repeated within a
            // section, the first value stays.
            section->try_emplace(key, line);
        }
    }
    return sections;
}

// The keys are short and plain ASCII, and a segment that is read asks by one: such a key is looked up as it stands,
// without taking memory.
std::optional<std::string_view> Find(const Section& section, TextView key)
{
    constexpr size_t kShortKey = 16;
    std::array<char, kShortKey> buffer{};
    // Declared out here because `narrow` may view it until the lookup is done.
    std::string converted;
    std::string_view narrow;
    // A key of exactly 16 characters still fits, since the view carries its length and needs no
    // terminator.
    if (key.size() <= kShortKey && std::ranges::all_of(key, [](char16_t c) { return c < 0x80; })) {
        std::ranges::transform(key, buffer.begin(), [](char16_t c) { return static_cast<char>(c); });
        narrow = std::string_view(buffer.data(), key.size());
    } else {
        converted = platform::ToAnsi(key);
        narrow = converted;
    }
    const auto value = section.find(narrow);
    return value != section.end() ? std::optional(value->second) : std::nullopt;
}

std::optional<std::string_view> FindValue(std::string_view sectionName, TextView key)
{
    // Initialised once, even when several threads arrive together. Without the resource the index
    // is empty and every lookup finds nothing.
    static const platform::Lasting<Sections> sections(IndexSections(frame::FindResource(kResourceName).value_or("")));
    const auto section = sections->find(sectionName);
    return section != sections->end() ? Find(section->second, key) : std::nullopt;
}

ParsedDescriptions& Parsed()
{
    static platform::Lasting<ParsedDescriptions> parsed;
    return *parsed;
}

// "HBCI300": each new segment asks for its section, so the version is written without formatting it.
std::string VersionSection(LONG hbciVersion)
{
    constexpr size_t kDigits = 3;
    // A negative number would become a huge one in the unsigned cast below; here -5 gives
    // "HBCI-05".
    if (hbciVersion < 0)
        return fmt::format("HBCI{:03}", hbciVersion);
    std::string name = "HBCI";
    platform::AppendZeroPadded(name, static_cast<unsigned>(hbciVersion), kDigits);
    return name;
}

} // namespace

std::optional<LONG> BuiltInSegmentVersion(TextView type, LONG hbciVersion)
{
    const auto versions = FindValue(VersionSection(hbciVersion), type);
    if (!versions)
        return std::nullopt;
    LONG first = 0;
    // Reads the leading digits only, so "5,4" would give 5. A value that does not start with a
    // number leaves 0, which differs from the empty result for an unknown type.
    std::from_chars(versions->begin(), versions->end(), first);
    return first;
}

std::optional<std::u16string> BuiltInDescription(TextView key)
{
    const auto description = FindValue(kDescriptionsSection, key);
    return description ? std::optional(platform::FromAnsi(*description)) : std::nullopt;
}

// An unknown type gives an empty title, which callers cannot tell from a title that is empty.
std::u16string BuiltInTitle(TextView type)
{
    return platform::FromAnsi(FindValue(kTitlesSection, type).value_or(""));
}

std::shared_ptr<const DescriptionElements> BuiltInElements(TextView key)
{
    return Parsed().Elements(key, BuiltInDescription);
}

std::shared_ptr<const Syntax> BuiltInSyntax(TextView key)
{
    return Parsed().Tree(key, BuiltInDescription);
}

} // namespace qvHBCI
