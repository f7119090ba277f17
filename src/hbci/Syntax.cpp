#include "hbci/Syntax.h"

#include "hbci/DataElement.h"
#include "hbci/Error.h"
#include "platform/system/CodePage.h"

namespace qvHBCI {
namespace {

struct Exemption
{
    std::u16string_view segmentType;
    std::u16string_view element;
};

// Something may follow these lists, so descriptions of them demand every occurrence just to keep its position.
constexpr Exemption kExemptions[] = {
    {u"HKSPA", u"AuftraggeberKontoverbindung"},
    {u"HIUPD", u"ErlaubteGeschaeftsvorfaelle"},
    {u"HIKIF", u"Verfuegungsberechtigte"},
};

void Require(bool wellFormed, qvCOM::Location where = qvCOM::Location::current())
{
    if (!wellFormed)
        ThrowMalformedDescription(where);
}

Variant DefaultOf(const ElementDescription& element)
{
    if (element.defaultValue.empty() || element.format.IsGroup())
        return {};
    try {
        return ValueFromText(platform::LowBytes(element.defaultValue), element.format);
    } catch (const qvCOM::Exception&) {
        ThrowMalformedDescription();
    }
}

// Takes an element and its members off the list. `groupType` is the one kind of group that may stand here.
SyntaxNode TakeNode(std::span<const ElementDescription>& list, FNXFormatType groupType)
{
    Require(!list.empty());
    const ElementDescription& element = list.front();
    list = list.subspan(1);
    Require(element.delimiter == u"+" || element.delimiter == u":" || element.delimiter == u"'");

    const Limits count = {element.count.min, std::min(element.count.max, kUnbounded)};
    SyntaxNode node{element.name, element.format, count, element.objectClass, DefaultOf(element), {}};
    if (element.format.ValueType() == VT_EMPTY) {
        Require(element.format.type == groupType && element.format.length.max > 0);
        for (LONG i = 0; i < element.format.length.max; ++i)
            node.members.push_back(TakeNode(list, groupType == fnxFormatDEG ? fnxFormatGDG : fnxFormatUnknown));
    }
    return node;
}

} // namespace

Syntax::Syntax(std::span<const ElementDescription> description)
{
    Require(description.size() >= kHeadElementCount);
    for (auto rest = description.subspan(kHeadElementCount); !rest.empty();)
        elements.push_back(TakeNode(rest, fnxFormatDEG));
}

bool IsExemptFromMinCount(TextView segmentType, const SyntaxNode& element)
{
    return std::ranges::any_of(kExemptions, [&](const Exemption& exemption) {
        // The names differ mostly in their lengths, so they are compared first.
        return exemption.element == element.name && exemption.segmentType == segmentType;
    });
}

} // namespace qvHBCI
