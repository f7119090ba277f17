#include "foundation/qvXMLClass.h"

#include "foundation/XmlTools.h"
#include "platform/xml/DocumentClass.h"

namespace {

constexpr TextView kProgIDs[] = {u"MSXML2.DOMDocument.3.0", u"MSXML2.DOMDocument", u"MSXML.DOMDocument"};

xml::Document ActivateDocument()
{
    for (const TextView progID : kProgIDs) {
        try {
            return CreateInstance<IXMLDOMDocument>(progID)->Content();
        } catch (const platform::ComError&) {
            continue;
        }
    }
    throw qvCOM::Error(REGDB_E_CLASSNOTREG, u"Could not create XML Parser");
}

} // namespace

xml::Document qvXMLClass::CreateDocument()
{
    xml::Document document = ActivateDocument();
    document.SetOptions({.preserveWhiteSpace = false, .validateOnParse = true});
    document.SetDeclaration(u"version=\"1.0\" encoding=\"UTF-16\"");
    return document;
}

void qvXMLClass::Load(TextView text)
{
    xml::Document document = CreateDocument();
    if (const auto error = document.LoadXml(text)) {
        // The text reaches the trace, and the line may come from a signature trailer.
        throw qvCOM::Error(error->code, Format(u"{}Source: {}\r\nLine: {}\r\nPos: {}", error->reason,
                                               MaskXmlSecrets(error->sourceLine), error->line, error->column));
    }
    m_document = std::move(document);
}

void qvXMLClass::Create(TextView rootName)
{
    xml::Document document = CreateDocument();
    document.AppendElement(rootName);
    m_document = std::move(document);
}

BString qvXMLClass::GetXml() const
{
    return m_document ? BString(m_document.Xml()) : BString();
}

xml::Node qvXMLClass::Root() const
{
    return RootOf(m_document);
}

xml::Node qvXMLClass::SelectNode(TextView path) const
{
    return m_document ? Root().SelectSingleNode(path) : xml::Node();
}

BString qvXMLClass::GetText(TextView path) const
{
    return RequireNode(path).Text();
}

void qvXMLClass::SetAttribute(TextView path, TextView name, TextView value)
{
    if (!value.empty())
        RequireNode(path).SetAttribute(name, value);
}

void qvXMLClass::SetAttributeLong(TextView path, TextView name, LONG value)
{
    SetAttribute(path, name, Format(u"{}", value));
}

xml::Node qvXMLClass::RequireNode(TextView path) const
{
    xml::Node node = SelectNode(path);
    if (!node)
        throw qvCOM::Exception(E_INVALIDARG);
    return node;
}
