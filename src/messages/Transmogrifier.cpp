#include "messages/Transmogrifier.h"

#include "foundation/qvXMLClass.h"
#include "messages/XmlValues.h"

#include <vector>

namespace Transmogrifier {
namespace {

constexpr auto kElementNotFound = static_cast<HRESULT>(0x8002802B);
// The group "Segmentkopf" and its four elements.
constexpr LONG kHeadEntries = 5;

// A data element, a group or an inner group of the description.
struct Entry
{
    BString name;
    FNXFormatType format;
    LONG maxCount;
    BString objectClass;
    bool isGroup = false;
    std::vector<Entry> members;

    // Values are addressed by name and occurrence, which counts from 1.
    Variant Address(LONG occurrence) const { return Format(u"{}{}", name, occurrence); }
};

// Turns the flat list of a description into a tree. A DEG may hold GDGs, and those hold only data elements.
class DescriptionReader
{
public:
    explicit DescriptionReader(IPtr<IFNXSyntaxElements> list)
        : m_list(std::move(list)), m_count(Call(m_list, &IFNXSyntaxElements::get_Count))
    {}

    std::vector<Entry> ReadBody() { return Read(m_count, fnxFormatDEG); }

private:
    std::vector<Entry> Read(LONG count, std::optional<FNXFormatType> groupFormat)
    {
        std::vector<Entry> entries;
        for (; count > 0 && m_next < m_count; --count) {
            const IPtr<IFNXSyntaxElement> element = Call(m_list, &IFNXSyntaxElements::get_Item, m_next++);
            Entry entry{Call(element, &IFNXSyntaxElement::get_Name),
                        Call(element, &IFNXSyntaxElement::get_Format),
                        Call(element, &IFNXSyntaxElement::get_MaxCount),
                        Call(element, &IFNXSyntaxElement::get_ObjectClass),
                        false,
                        {}};
            if (entry.format == groupFormat) {
                entry.isGroup = true;
                entry.members = Read(Call(element, &IFNXSyntaxElement::get_MaxLength),
                                     entry.format == fnxFormatDEG ? std::optional(fnxFormatGDG) : std::nullopt);
            }
            entries.push_back(std::move(entry));
        }
        return entries;
    }

    IPtr<IFNXSyntaxElements> m_list;
    LONG m_count;
    LONG m_next = kHeadEntries;
};

std::vector<Entry> DescriptionOf(const BString& type, LONG version)
{
    const auto catalogue = CreateInstance<IFNXSyntax>(u"Norvik.FNXSyntax");
    const IPtr<IFNXSyntaxSegment> description = Call(catalogue, &IFNXSyntax::FindSegment, type, version);
    if (!description)
        throw qvCOM::Exception(kElementNotFound);
    return DescriptionReader(Call(description, &IFNXSyntaxSegment::get_SyntaxElements)).ReadBody();
}

// Where a value lies in the segment. Without a group, the data element is a group of its own.
std::pair<Variant, Variant> AddressOf(const Variant& group, const Entry& entry, LONG occurrence)
{
    if (group.IsEmpty())
        return {entry.Address(occurrence), LONG{1}};
    return {group, entry.Address(occurrence)};
}

// False when the segment has no such value.
bool ValueToXml(IFNXSegment& segment, const Variant& group, const Entry& entry, LONG occurrence,
                const xml::Node& parent)
{
    const auto [groupAddress, elementAddress] = AddressOf(group, entry, occurrence);
    const Variant value = Call(&segment, &IFNXSegment::get_Item, groupAddress, elementAddress);
    if (!value.IsEmpty())
        ValueToXmlNode(value, entry.format, parent.AppendElement(entry.name));
    return !value.IsEmpty();
}

void EntryToXml(IFNXSegment& segment, const Variant& group, const Entry& entry, const xml::Node& parent);

// False when the occurrence holds no value. The members of an inner group are numbered by its occurrence.
bool GroupToXml(IFNXSegment& segment, const Variant& outerGroup, const Entry& entry, LONG occurrence,
                const xml::Node& parent)
{
    const xml::Node element = parent.AppendElement(entry.name);
    for (const Entry& member : entry.members) {
        if (outerGroup.IsEmpty())
            EntryToXml(segment, entry.Address(occurrence), member, element);
        else
            ValueToXml(segment, outerGroup, member, occurrence, element);
    }
    if (element.FirstChild())
        return true;
    element.Remove();
    return false;
}

// The first empty occurrence ends them.
void EntryToXml(IFNXSegment& segment, const Variant& group, const Entry& entry, const xml::Node& parent)
{
    const auto write = entry.isGroup ? GroupToXml : ValueToXml;
    for (LONG occurrence = 1; occurrence <= entry.maxCount; ++occurrence) {
        if (!write(segment, group, entry, occurrence, parent))
            return;
    }
}

void XmlToValue(const xml::Node& element, IFNXSegment& segment, const Variant& group, const Entry& entry,
                LONG occurrence)
{
    const auto [groupAddress, elementAddress] = AddressOf(group, entry, occurrence);
    Call(&segment, &IFNXSegment::put_Item, groupAddress, elementAddress,
         XmlNodeToValue(element, entry.format, entry.objectClass));
}

void XmlToEntry(const xml::Node& parent, IFNXSegment& segment, const Variant& group, const Entry& entry);

void XmlToGroup(const xml::Node& element, IFNXSegment& segment, const Variant& outerGroup, const Entry& entry,
                LONG occurrence)
{
    for (const Entry& member : entry.members) {
        if (outerGroup.IsEmpty())
            XmlToEntry(element, segment, entry.Address(occurrence), member);
        else if (const xml::Node child = element.Child(member.name))
            XmlToValue(child, segment, outerGroup, member, occurrence);
    }
}

// Walks the elements that are there, since the description may allow millions.
void XmlToEntry(const xml::Node& parent, IFNXSegment& segment, const Variant& group, const Entry& entry)
{
    const auto read = entry.isGroup ? XmlToGroup : XmlToValue;
    LONG occurrence = 0;
    for (xml::Node child = parent.Child(entry.name); child && occurrence < entry.maxCount;
         child = child.NextElement()) {
        if (child.Name() == entry.name.View())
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

    for (const Entry& entry : DescriptionOf(type, version))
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

    for (const Entry& entry : DescriptionOf(type, version))
        XmlToEntry(document.Root(), segment, {}, entry);
}

} // namespace Transmogrifier
