#include "foundation/XmlTools.h"

#include "foundation/Trace.h"
#include "foundation/Utility.h"
#include "frame/Resources.h"
#include "platform/xml/DocumentClass.h"

#include <atomic>

namespace {

constexpr DWORD kResourceNotFound = 1814;
constexpr size_t kMaxStatusXmlLength = 499;
constexpr ULONG kFailureBit = 0x80000000;

struct Prefix
{
    TextView name;
    TextView uri;
};

constexpr Prefix kPrefixes[] = {
    {u"enc", kXmlEncryptionNamespace},
    {u"fintstype", kFinTSTypesNamespace},
    {u"trans", kFinTSTransactionsNamespace},
};

struct DocumentClass
{
    CLSID (*classID)();
    TextView traceOnFailure;
};

constexpr DocumentClass kDocumentClasses[] = {
    {[] { return CLSID_DOMDocument60; }, u"Using XML Document fallback to MSXML2::DOMDocument40\r\n"},
    {[] { return CLSID_DOMDocument40; }, u"Using XML Document fallback to Microsoft.XMLDOM\r\n"},
    {[] { return qvCOM::ClassIDOf(u"Microsoft.XMLDOM"); }, u"NO XML Parser found!\r\n"},
};

// The first document walks down the classes; all later ones try only the class at which that walk ended.
xml::Document ActivateDocument()
{
    static std::atomic<const DocumentClass*> chosen = nullptr;
    const DocumentClass* const known = chosen;
    for (const DocumentClass* candidate = known ? known : std::begin(kDocumentClasses);; ++candidate) {
        try {
            xml::Document document = CreateInstance<IXMLDOMDocument>(candidate->classID())->Content();
            chosen = candidate;
            return document;
        } catch (const platform::ComError& error) {
            if (!known)
                TraceText(candidate->traceOnFailure);
            if (known || candidate + 1 == std::end(kDocumentClasses)) {
                chosen = candidate;
                throw qvCOM::Error(error.Code(), u"Failed to create MSXML Document");
            }
        }
    }
}

void CheckLoaded(const std::optional<xml::ParseError>& error)
{
    if (error) {
        const std::u16string reason = error->reason.substr(0, error->reason.find_first_of(u"\r\n"));
        throw qvCOM::Error(
            error->code, Format(u"Error loading XML: {} at Line: {} Column: {}.", reason, error->line, error->column));
    }
}

// A description may quote anything, and reporting one failure must not cause another.
std::u16string AsXmlText(TextView description)
{
    std::u16string text(description);
    if (!xml::IsValidText(text))
        std::ranges::replace_if(text, [](char16_t c) { return !xml::IsValidText(std::u16string_view(&c, 1)); }, u'?');
    return text;
}

std::u16string_view Escaped(const char16_t& c)
{
    switch (c) {
    case u'&':
        return u"&amp;";
    case u'<':
        return u"&lt;";
    case u'>':
        return u"&gt;";
    default:
        return {&c, 1};
    }
}

LONG StatusCodeOf(const xml::Node& status)
{
    return ParseLong(GetNodeText(status, u"StatusCode"));
}

xml::Node StatusOf(const xml::Node& node)
{
    if (!node)
        throw qvCOM::Error(E_FAIL, u"CheckStatusCode called with zero document pointer.");
    return node.SelectSingleNode(u"Status");
}

// One of our prefixes stands for its namespace, whatever prefix the document uses for that.
xml::Node FindChild(const xml::Node& parent, TextView name)
{
    std::u16string_view localName = name;
    const TextView prefix = platform::TakeUntil(localName, u':');
    const Prefix* known = std::ranges::find(kPrefixes, prefix, &Prefix::name);
    if (known == std::end(kPrefixes) || localName.empty())
        return parent.Child(name);
    xml::Node child = parent.FirstElement();
    while (child && (child.LocalName() != localName || child.NamespaceUri() != known->uri))
        child = child.NextElement();
    return child;
}

} // namespace

xml::Document CreateXMLDocument()
{
    xml::Document document = ActivateDocument();
    document.SetOptions({.preserveWhiteSpace = true, .validateOnParse = false});
    for (const Prefix& prefix : kPrefixes)
        document.SetSelectionNamespace(prefix.name, prefix.uri);
    return document;
}

xml::Document LoadXML(TextView text)
{
    xml::Document document = CreateXMLDocument();
    if (text.empty()) {
        TraceFormat(u"LoadXML called with zero XML Document\r\n");
        return {};
    }
    CheckLoaded(document.LoadXml(text));
    return document;
}

xml::Document LoadXmlResource(std::string_view name)
{
    const auto bytes = frame::FindResource(name);
    if (!bytes)
        throw qvCOM::Exception(HRESULT_FROM_WIN32(kResourceNotFound));
    xml::Document document = CreateXMLDocument();
    CheckLoaded(document.LoadBytes(*bytes));
    return document;
}

void SetStatus(const xml::Node& parent, LONG code, TextView description)
{
    const xml::Node status = parent.AppendElement(u"Status");
    SetElementInt(status, u"StatusCode", code);
    SetElementText(status, u"StatusDesc", AsXmlText(description));
}

BString FormatStatusXml(LONG code, TextView description)
{
    constexpr std::u16string_view kEnd = u"</StatusDesc></Status>";
    std::u16string text = fmt::format(u"<Status><StatusCode>{}</StatusCode><StatusDesc>", code);
    for (const char16_t& c : description) {
        if (text.size() + Escaped(c).size() + kEnd.size() > kMaxStatusXmlLength)
            break;
        text += Escaped(c);
    }
    return AsXmlText(text).append(kEnd);
}

LONG CheckStatusCode(const xml::Node& node)
{
    const xml::Node status = StatusOf(node);
    const LONG code = status ? StatusCodeOf(status) : kStatusOK;
    if (code == kStatusOK || code == kStatusNotFound)
        return code;
    if (IsTraceEnabled())
        TraceTextInFile(MaskXmlSecrets(node));
    throw qvCOM::Error(static_cast<HRESULT>(static_cast<ULONG>(code) | kFailureBit),
                       GetNodeText(status, u"StatusDesc"));
}

LONG GetRequestResult(const xml::Node& node)
{
    const xml::Node status = StatusOf(node);
    const bool isConfirmed =
        status && CheckStatusCode(node) == kStatusOK && GetNodeText(status, u"StatusDesc").View() == u"OK";
    return isConfirmed ? kStatusOK : kStatusNotFound;
}

xml::Node RootOf(const xml::Document& document)
{
    return document ? document.Root() : xml::Node();
}

BString GetNodeText(const xml::Node& node, TextView path)
{
    const xml::Node found = node.SelectSingleNode(path);
    return found ? BString(found.Text()) : BString();
}

BString GetAttributeText(const xml::Node& element, TextView name)
{
    return element.Attribute(name).value_or(u"");
}

void SetAttributeText(const xml::Node& element, TextView name, TextView value)
{
    element.SetAttribute(name, value);
}

void RemoveNodeByXPath(const xml::Node& root, TextView path)
{
    if (const xml::Node found = root.SelectSingleNode(path))
        found.Remove();
}

xml::Node SetElementText(const xml::Node& parent, TextView name, TextView value)
{
    // Checked first, so that a refused value leaves no empty element behind.
    if (!xml::IsValidText(value))
        throw qvCOM::Exception(E_INVALIDARG);
    xml::Node element = FindChild(parent, name);
    if (!element)
        element = parent.AppendElement(name, name.starts_with(u"fintstype:") ? kFinTSTypesNamespace : TextView());
    element.SetText(value);
    return element;
}

xml::Node SetElementInt(const xml::Node& parent, TextView name, LONG value)
{
    return SetElementText(parent, name, Format(u"{}", value));
}

std::u16string EscapeXml(TextView text)
{
    std::u16string escaped;
    for (const char16_t& c : text)
        escaped += Escaped(c);
    return escaped;
}
