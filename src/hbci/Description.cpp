#include "hbci/Description.h"

#include "hbci/Error.h"

namespace qvHBCI {
namespace {

constexpr size_t kMaxFieldLength = 79;
constexpr std::u16string_view kWhitespace = u" \t\r\n";
constexpr std::u16string_view kFieldEnds = u" \t\r\n|+:'";
constexpr std::u16string_view kDelimiters = u"+:'";

constexpr std::u16string_view kSegmentHead = u"Segmentkopf||DEG(4)|M+"
                                             u"Segmentkennung||an(1..6)|M:"
                                             u"Segmentnummer||num(1..3)|M:"
                                             u"Segmentversion||num(1..3)|M:"
                                             u"Bezugssegment||num(..3)|K:";

void SkipBlanks(std::u16string_view& text)
{
    text.remove_prefix(std::min(text.find_first_not_of(kWhitespace), text.size()));
}

// Leaves the text at the character that closes the field, which has to be one of `closers`.
std::u16string_view TakeField(std::u16string_view& text, std::u16string_view closers)
{
    SkipBlanks(text);
    const std::u16string_view field = text.substr(0, text.find_first_of(kFieldEnds));
    text.remove_prefix(field.size());
    SkipBlanks(text);
    if (field.size() > kMaxFieldLength || text.find_first_of(closers) != 0)
        ThrowMalformedDescription();
    return field;
}

std::u16string_view TakeInnerField(std::u16string_view& text)
{
    const std::u16string_view field = TakeField(text, u"|");
    text.remove_prefix(1);
    return field;
}

ElementDescription ParseElement(std::u16string_view& text)
{
    ElementDescription element;
    element.name = TakeInnerField(text);
    const std::u16string_view preset = TakeInnerField(text);
    element.format = DEFormat::Parse(TakeInnerField(text));
    (element.format.type == fnxFormatObject ? element.objectClass : element.defaultValue) = preset;

    std::u16string_view count = TakeField(text, kDelimiters);
    element.count = Limits::Take(count);
    element.delimiter = text.substr(0, 1);
    text.remove_prefix(1);
    return element;
}

} // namespace

std::vector<ElementDescription> ParseDescription(std::u16string_view text)
{
    std::vector<ElementDescription> elements;
    for (std::u16string_view rest : {kSegmentHead, text}) {
        while (!rest.empty())
            elements.push_back(ParseElement(rest));
    }
    return elements;
}

} // namespace qvHBCI
