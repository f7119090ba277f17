#include "messages/Transmogrifier.h"

#include "foundation/qvXMLClass.h"
#include "hbci/Catalogue.h"
#include "hbci/Occurrence.h"
#include "messages/XmlValues.h"

using qvHBCI::SyntaxNode;

namespace Transmogrifier {
namespace {

constexpr auto kElementNotFound = static_cast<HRESULT>(0x8002802B);

std::shared_ptr<const qvHBCI::Syntax> SyntaxOf(TextView type, LONG version)
{
    auto syntax = qvHBCI::FindSyntax(type, version);
    if (!syntax)
        throw qvCOM::Exception(kElementNotFound);
    return syntax;
}

Variant NameOf(const SyntaxNode& entry, LONG occurrence)
{
    return qvHBCI::Occurrence{&entry, occurrence}.Name();
}

// Where a value lies in the segment. Without a group, the data element is a group of its own.
std::pair<Variant, Variant> AddressOf(const Variant& group, const SyntaxNode& entry, LONG occurrence)
{
    if (group.IsEmpty())
        return {NameOf(entry, occurrence), LONG{1}};
    return {group, NameOf(entry, occurrence)};
}

// False when the segment has no such value.
bool ValueToXml(IFNXSegment& segment, const Variant& group, const SyntaxNode& entry, LONG occurrence,
                const xml::Node& parent)
{
    const auto [groupAddress, elementAddress] = AddressOf(group, entry, occurrence);
    const Variant value = Call(&segment, &IFNXSegment::get_Item, groupAddress, elementAddress);
    if (!value.IsEmpty())
        ValueToXmlNode(value, entry.format.type, parent.AppendElement(entry.name));
    return !value.IsEmpty();
}

void EntryToXml(IFNXSegment& segment, const Variant& group, const SyntaxNode& entry, const xml::Node& parent);

// False when the occurrence holds no value. The members of an inner group are numbered by its occurrence.
bool GroupToXml(IFNXSegment& segment, const Variant& outerGroup, const SyntaxNode& entry, LONG occurrence,
                const xml::Node& parent)
{
    const xml::Node element = parent.AppendElement(entry.name);
    for (const SyntaxNode& member : entry.members) {
        if (outerGroup.IsEmpty())
            EntryToXml(segment, NameOf(entry, occurrence), member, element);
        else
            ValueToXml(segment, outerGroup, member, occurrence, element);
    }
    if (element.FirstChild())
        return true;
    element.Remove();
    return false;
}

// The first empty occurrence ends them.
void EntryToXml(IFNXSegment& segment, const Variant& group, const SyntaxNode& entry, const xml::Node& parent)
{
    const auto write = entry.format.IsGroup() ? GroupToXml : ValueToXml;
    for (LONG occurrence = 1; occurrence <= entry.count.max; ++occurrence) {
        if (!write(segment, group, entry, occurrence, parent))
            return;
    }
}

void XmlToValue(const xml::Node& element, IFNXSegment& segment, const Variant& group, const SyntaxNode& entry,
                LONG occurrence)
{
    const auto [groupAddress, elementAddress] = AddressOf(group, entry, occurrence);
    Call(&segment, &IFNXSegment::put_Item, groupAddress, elementAddress,
         XmlNodeToValue(element, entry.format.type, entry.objectClass));
}

void XmlToEntry(const xml::Node& parent, IFNXSegment& segment, const Variant& group, const SyntaxNode& entry);

void XmlToGroup(const xml::Node& element, IFNXSegment& segment, const Variant& outerGroup, const SyntaxNode& entry,
                LONG occurrence)
{
    for (const SyntaxNode& member : entry.members) {
        if (outerGroup.IsEmpty())
            XmlToEntry(element, segment, NameOf(entry, occurrence), member);
        else if (const xml::Node child = element.Child(member.name))
            XmlToValue(child, segment, outerGroup, member, occurrence);
    }
}

// Walks the elements that are there, since the description may allow millions.
void XmlToEntry(const xml::Node& parent, IFNXSegment& segment, const Variant& group, const SyntaxNode& entry)
{
    const auto read = entry.format.IsGroup() ? XmlToGroup : XmlToValue;
    LONG occurrence = 0;
    for (xml::Node child = parent.Child(entry.name); child && occurrence < entry.count.max;
         child = child.NextElement()) {
        if (child.Name() == entry.name)
            read(child, segment, group, entry, ++occurrence);
    }
}

LONG NumberAt(const qvXMLClass& document, TextView path)
{
    return static_cast<LONG>(document.GetText(path).ParseLeadingNumber());
}

} // namespace

BString GetXML(IFNXSegment& segment)
{
    const BString type = Call(&segment, &IFNXSegment::get_Type);
    const LONG version = Call(&segment, &IFNXSegment::get_Version);

    qvXMLClass document;
    document.Create(u"SEGMENT");
    document.SetAttribute(u".", u"TYPE", type);
    document.SetAttributeLong(u".", u"VERSION", version);
    if (const LONG number = Call(&segment, &IFNXSegment::get_SeqNo); number != 0)
        document.SetAttributeLong(u".", u"SEQNO", number);
    if (const LONG reference = Call(&segment, &IFNXSegment::get_RefSeqNo); reference != 0)
        document.SetAttributeLong(u".", u"REFSEQNO", reference);

    const auto syntax = SyntaxOf(type, version);
    for (const SyntaxNode& entry : syntax->elements)
        EntryToXml(segment, {}, entry, document.Root());
    return document.GetXml();
}

void PutXML(TextView text, IFNXSegment& segment)
{
    const qvXMLClass document(text);
    const BString type = document.GetText(u"@TYPE");
    const LONG version = NumberAt(document, u"@VERSION");

    Call(&segment, &IFNXSegment::put_Type, type);
    Call(&segment, &IFNXSegment::put_Version, version);
    if (document.Exists(u"@SEQNO"))
        Call(&segment, &IFNXSegment::put_SeqNo, NumberAt(document, u"@SEQNO"));
    if (document.Exists(u"@REFSEQNO"))
        Call(&segment, &IFNXSegment::put_RefSeqNo, NumberAt(document, u"@REFSEQNO"));

    const auto syntax = SyntaxOf(type, version);
    for (const SyntaxNode& entry : syntax->elements)
        XmlToEntry(document.Root(), segment, {}, entry);
}

} // namespace Transmogrifier
