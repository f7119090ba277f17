// One segment of any type that the catalogue describes: what can be read is written and read again as the same.

#include "frame/PersistentObject.h"
#include "frame/Resources.h"
#include "fuzz/Targets.h"
#include "hbci/BuiltInCatalogue.h"
#include "hbci/Catalogue.h"
#include "hbci/DataElement.h"
#include "hbci/Error.h"
#include "hbci/SegmentCutter.h"
#include "hbci/SegmentText.h"
#include "messages/qvFNXSegment.h"
#include "platform/system/CodePage.h"

#include <random>

using namespace qvHBCI;

namespace fuzz {
namespace {

// The length is given because the literal holds a NUL, at which a plain C string would end.
constexpr std::string_view kPadding(" \0", 2);

// As in "HKSAL:5".
std::vector<std::string_view> CatalogueKeys()
{
    std::vector<std::string_view> keys;
    for (std::string_view text = frame::FindResource("QVHBCIDAT").value(); !text.empty();) {
        std::string_view line = platform::TakeUntil(text, '\n');
        const std::string_view key = platform::TakeUntil(line, '=');
        // Keys without a built-in description are left out, so that InventSegment finds a syntax
        // for each one. The kept keys are views into the resource text, not copies.
        if (BuiltInDescription(platform::WidenBytes(key)))
            keys.push_back(key);
    }
    return keys;
}

std::string InventValue(const DEFormat& format)
{
    // Two characters where the format allows it: limits of 1 to 9 give 2, 4 to 4 give 4, and 1 to
    // 1 give 1.
    const auto length = static_cast<size_t>(std::max(format.length.min, std::min(format.length.max, 2)));
    switch (format.type) {
    case fnxFormatDate:
        return "20240229";
    case fnxFormatYesNo:
        return "J";
    case fnxFormatFloat:
    case fnxFormatValue:
        return "1,";
    case fnxFormatObject:
    case fnxFormatByteVector:
    case fnxFormatHexString:
    case fnxFormatUnicode:
        return fmt::format("@{}@{}", length, std::string(length, '1'));
    default:
        return std::string(length, '1');
    }
}

// Every occurrence that a description allows takes up its positions, whether it is used or not.
std::string InventValues(std::span<const SyntaxNode> nodes, char separator, std::minstd_rand& random)
{
    constexpr LONG kMostOccurrences = 999;
    std::string text;
    for (const SyntaxNode& node : nodes) {
        // This may exceed the allowed maximum, which the bound of the loop then enforces.
        const LONG used = node.count.min + static_cast<LONG>(random() % 3);
        for (LONG i = 0; i < std::min(node.count.max, kMostOccurrences); ++i) {
            std::string value;
            if (i < used)
                value = node.format.IsGroup() ? InventValues(node.members, ':', random) : InventValue(node.format);
            // The inner call has cut the closing separators, but members behind an inner group are
            // found by position. In a group of two members "11" therefore becomes "11:", and what
            // follows keeps its place.
            if (node.format.type == fnxFormatGDG)
                value.append(node.members.size() - 1 - static_cast<size_t>(std::ranges::count(value, ':')), ':');
            text += value + separator;
        }
    }
    // If the text is nothing but separators, the search gives npos, and npos + 1 is 0, so the
    // result is empty.
    return text.substr(0, text.find_last_not_of(separator) + 1);
}

// The name carries the number of its occurrence, as in "E1" for the node "E", hence the comparison
// by prefix.
bool IsDtaText(std::span<const SyntaxNode> nodes, TextView name)
{
    return std::ranges::any_of(nodes, [&](const SyntaxNode& node) {
        return (node.format.type == fnxFormatDTAText && name.starts_with(node.name)) || IsDtaText(node.members, name);
    });
}

// Writing drops the padding of a text, and keeps a DTA text to its character set.
std::string Meaning(const Variant& value, bool isDtaText)
{
    if (value.IsObject())
        return frame::SaveObjectToBytes(value.punkVal);
    if (value.vt & VT_ARRAY)
        return std::string(value.ToByteArray().Bytes());
    std::string text = platform::ToUtf8(value.ToBString());
    text.erase(text.find_last_not_of(kPadding) + 1);
    text.erase(0, text.find_first_not_of(' '));
    return isDtaText ? platform::ToUtf8(ConvertToDTACharset(platform::FromUtf8(text))) : text;
}

// The second reading may have more, since writing fills in defaults.
void RequireSameValues(const ValueStore& first, const ValueStore& second, const Syntax& syntax)
{
    for (size_t i = 0; i < first.Keys().Size(); ++i) {
        const Key group = first.Keys().At(i);
        const KeyList& entries = first.Find(group)->Keys();
        for (size_t j = 0; j < entries.Size(); ++j) {
            const Key entry = entries.At(j);
            // The entry of a plain element has no name of its own, so the name of its group
            // decides.
            const bool isDtaText = IsDtaText(syntax.elements, entry.name.empty() ? group.name : entry.name);
            // Looking up by positions alone shows that no value has moved to another place.
            const auto meaningIn = [&](const ValueStore& values) {
                return Meaning(values.Get({{}, group.position}, {{}, entry.position}), isDtaText);
            };
            if (const std::string meaning = meaningIn(first); !meaning.empty())
                RequireSame(meaning, meaningIn(second), "a value is read back from its place as it was");
        }
    }
}

// We are stricter with what we send than with what we receive: a mandatory value may be missing from an inner group,
// and a text may owe its length, or its presence, to padding alone.
bool IsExcused(const Error& error, std::string_view text, bool wasWritten)
{
    const LONG code = error.HbciCode();
    if (text.find_first_of(kPadding) != std::string_view::npos)
        return code == kMissing || code == kTooShort || code == kEmptyContent;
    // Without padding, only a value found missing while writing is excused. Once something was
    // written, failing to read it again is a finding.
    return code == kMissing && !wasWritten;
}

} // namespace

void Segment(std::string_view input)
{
    std::string text;
    // The values refer to names that belong to the syntax, so it is declared before them and
    // outlives them.
    std::shared_ptr<const Syntax> syntax;
    ValueStore values;
    const bool isRead = Succeeds([&] {
        text = CutSegment(input);
        const SegmentHead head = ReadSegmentHead(text);
        syntax = FindSyntax(head.type.value_or(BString()), head.version.value_or(0));
        if (syntax)
            values = ReadSegmentBody(text, *syntax);
    });
    if (!isRead || !syntax)
        return;
    // Takes the same text through the segment object and its XML. A ComError is accepted here,
    // while any other exception leaves the target.
    Succeeds([&] { Call(Query<IFNXTransmogrify>(SegmentFromBytes(text)), &IFNXTransmogrify::GetXML); });

    // Stays empty until WriteSegment returns, which later tells whether the writing or the reading
    // back has failed.
    std::string written;
    try {
        written = WriteSegment(ReadSegmentHead(text), values, *syntax);
        RequireSame(written, SegmentBytes(SegmentFromBytes(written).Get()), "what is written is one whole segment");
        RequireSameValues(values, ReadSegmentBody(written, *syntax), *syntax);
    } catch (const Error& error) {
        // Only the library's own errors arrive here. A broken rule is a std::logic_error and
        // passes this handler by.
        if (!IsExcused(error, text, !written.empty()))
            throw;
    }
}

// The seed alone picks the key and the values, so the same seed gives the same segment again.
std::string InventSegment(std::string_view /*input*/, unsigned seed)
{
    static const std::vector<std::string_view> keys = CatalogueKeys();
    std::minstd_rand random(seed);
    std::string_view version = keys[random() % keys.size()];
    const auto syntax = BuiltInSyntax(platform::WidenBytes(version));
    // The cut leaves only the number in version: "HKSAL:5" becomes "HKSAL" and "5", and the
    // segment begins with "HKSAL:3:5+". The syntax is looked up before this, as that takes the
    // whole key.
    const std::string_view type = platform::TakeUntil(version, ':');
    return fmt::format("{}:3:{}+{}'", type, version, InventValues(syntax->elements, '+', random));
}

} // namespace fuzz
