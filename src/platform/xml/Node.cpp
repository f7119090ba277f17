#include "platform/automation/ComError.h"
#include "platform/system/CodePage.h"
#include "platform/xml/Tree.h"

#include <array>
#include <cstddef>
#include <cstring>
#include <exception>
#include <ostream>

#include <libxml/xmlsave.h>

using platform::ComError;
using platform::FromUtf8;
using platform::ToUtf8;

namespace xml {
namespace {

constexpr auto Wrap = NodeAccess::Wrap;
constexpr auto Unwrap = NodeAccess::Unwrap;

xmlNode* UnwrapElement(const Node& node)
{
    if (!node.IsElement())
        throw ComError(E_INVALIDARG, u"The XML node is not an element.");
    return Unwrap(node);
}

// Most names are of ASCII letters and digits, which are always good names and need no conversion.
bool IsPlainName(TextView name)
{
    const auto isLetter = [](char16_t c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || c == u'_'; };
    return !name.empty() && isLetter(name.front()) && std::ranges::all_of(name, [&](char16_t c) {
        return isLetter(c) || (c >= u'0' && c <= u'9') || c == u'-' || c == u'.';
    });
}

std::string CheckedName(TextView name)
{
    if (IsPlainName(name))
        return platform::LowBytes(name);
    std::string utf8 = ToUtf8(name);
    if (!IsValidText(name) || xmlValidateQName(AsXml(utf8), 0) != 0)
        throw ComError(E_INVALIDARG, u"This is not a valid XML name: " + std::u16string(name));
    return utf8;
}

bool IsPrintableAscii(TextView text)
{
    return std::ranges::all_of(text, [](char16_t c) { return c >= u' ' && c <= u'~'; });
}

// The reason does not repeat the text, which may be a secret.
std::string CheckedText(TextView text)
{
    // Most texts are printable ASCII, which XML allows and which is the same in UTF-8.
    if (IsPrintableAscii(text))
        return platform::LowBytes(text);
    if (!IsValidText(text))
        throw ComError(E_INVALIDARG, u"The text holds a character that XML does not allow.");
    return ToUtf8(text);
}

// Most names and values are short and printable ASCII. They are narrowed on the stack, with an end, and need no copy
// on the heap on their way into a node.
class ShortAscii
{
public:
    // Empty for any other text.
    explicit ShortAscii(TextView text)
    {
        if (text.size() < m_bytes.size() && IsPrintableAscii(text)) {
            std::ranges::transform(text, m_bytes.begin(), [](char16_t c) { return static_cast<char>(c); });
            m_bytes[text.size()] = '\0';
            m_size = text.size();
        }
    }

    explicit operator bool() const { return m_size > 0; }
    std::string_view View() const { return {m_bytes.data(), m_size}; }

private:
    std::array<char, 64> m_bytes;
    size_t m_size = 0;
};

// A text node has no attributes and declares no namespaces. Like libxml2's parser in its compact form, a short text
// is kept in the room of those two pointers, which saves an allocation for most values of a document; libxml2 frees,
// copies and replaces such a text as its own.
constexpr size_t kInlineTextRoom = offsetof(xmlNode, psvi) - offsetof(xmlNode, properties);
static_assert(offsetof(xmlNode, nsDef) == offsetof(xmlNode, properties) + sizeof(void*));

xmlNode* NewText(xmlDoc* document, TextView text)
{
    const ShortAscii ascii(text);
    const std::string utf8 = ascii ? std::string() : CheckedText(text);
    const std::string_view bytes = ascii ? ascii.View() : utf8; // Either way with a NUL behind.
    if (bytes.size() >= kInlineTextRoom)
        return Allocated(xmlNewDocText(document, reinterpret_cast<const xmlChar*>(bytes.data())));
    xmlNode* node = Allocated(xmlNewDocText(document, nullptr));
    auto* room = reinterpret_cast<xmlChar*>(node) + offsetof(xmlNode, properties);
    std::memcpy(room, bytes.data(), bytes.size() + 1);
    node->content = room;
    return node;
}

bool HasName(const xmlNode* node)
{
    return node->type == XML_ELEMENT_NODE || node->type == XML_ATTRIBUTE_NODE;
}

// Names and namespaces are mostly ASCII, which needs no conversion.
bool IsSameText(std::string_view utf8, TextView text)
{
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] >= 0x80)
            return utf8.substr(std::min(i, utf8.size())) == ToUtf8(text.substr(i));
        if (i == utf8.size() || static_cast<BYTE>(utf8[i]) != text[i])
            return false;
    }
    return utf8.size() == text.size();
}

// The standard comparison of UTF-16 goes by code unit, where equality needs only the bytes.
bool HasSameBytes(TextView a, TextView b)
{
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(char16_t)) == 0;
}

bool IsInNamespace(const xmlNode* node, TextView uri)
{
    const std::string_view href = AsView(node->ns ? node->ns->href : nullptr);
    DocumentState& state = StateOf(node);
    if (href == state.knownUri && HasSameBytes(uri, state.knownUriText))
        return true;
    if (!IsSameText(href, uri))
        return false;
    state.knownUri = href;
    state.knownUriText = uri;
    return true;
}

bool IsElementNamed(const xmlNode* node, TextView localName, TextView namespaceUri)
{
    return node->type == XML_ELEMENT_NODE && IsSameText(AsView(node->name), localName) &&
           IsInNamespace(node, namespaceUri);
}

template <class ElementOrAttribute>
ElementOrAttribute* FindNamed(ElementOrAttribute* first, TextView name)
{
    const std::string utf8 = ToUtf8(name);
    const QualifiedName wanted(utf8);
    for (auto* node = first; node; node = node->next) {
        if (HasName(reinterpret_cast<const xmlNode*>(node)) && AsView(node->name) == wanted.local &&
            AsView(node->ns ? node->ns->prefix : nullptr) == wanted.prefix)
            return node;
    }
    return nullptr;
}

xmlNode* FindAttribute(const Node& node, TextView name)
{
    return node.IsElement() ? reinterpret_cast<xmlNode*>(FindNamed(Unwrap(node)->properties, name)) : nullptr;
}

// Most new elements are in the default namespace that their parent is in, which then needs no search.
bool IsDefaultNamespace(const xmlNode* element, TextView uri)
{
    return element->type == XML_ELEMENT_NODE && element->ns && !element->ns->prefix && IsInNamespace(element, uri);
}

// Without a URI, a prefix must be in scope already.
xmlNs* NamespaceOfName(xmlNode* element, std::string_view prefix, TextView uri)
{
    if (prefix.empty())
        return NamespaceFor(element, nullptr, AsXml(CheckedText(uri)));
    const std::string terminated(prefix);
    xmlNs* found = uri.empty() ? xmlSearchNs(element->doc, element, AsXml(terminated))
                               : NamespaceFor(element, AsXml(terminated), AsXml(CheckedText(uri)));
    if (!found)
        throw ComError(E_INVALIDARG, u"This XML prefix is not declared: " + FromUtf8(prefix));
    return found;
}

constexpr std::pair<char, std::string_view> kUriEscapes[] = {{'&', "&amp;"}, {'<', "&lt;"},   {'"', "&quot;"},
                                                             {'\t', "&#9;"}, {'\n', "&#10;"}, {'\r', "&#13;"}};

const std::string_view* UriEscapeOf(char c)
{
    const auto* found = std::ranges::find(kUriEscapes, c, &std::pair<char, std::string_view>::first);
    return found != std::end(kUriEscapes) ? &found->second : nullptr;
}

// libxml2 writes a namespace declaration as its URI stands, where it escapes every other attribute. A URI with "&" or
// "<" would give markup that cannot be loaded, and one with a line break would load as another URI. While a tree is
// written, its namespaces carry the escaped form instead.
class EscapedNamespaces
{
public:
    explicit EscapedNamespaces(xmlNode* top)
    {
        if (!StateOf(top).mayHoldEscapedUris)
            return;
        try {
            for (xmlNode* node = top; node; node = Next(top, node)) {
                for (xmlNs* space = node->type == XML_ELEMENT_NODE ? node->nsDef : nullptr; space; space = space->next)
                    Escape(*space);
            }
        } catch (...) {
            Restore();
            throw;
        }
    }
    EscapedNamespaces(const EscapedNamespaces&) = delete;
    EscapedNamespaces& operator=(const EscapedNamespaces&) = delete;
    ~EscapedNamespaces() { Restore(); }

private:
    // The nodes below `top` in document order; attributes hold no declarations.
    static xmlNode* Next(const xmlNode* top, xmlNode* node)
    {
        if (node->type == XML_ELEMENT_NODE && node->children)
            return node->children;
        for (; node != top; node = node->parent) {
            if (node->next)
                return node->next;
        }
        return nullptr;
    }

    void Escape(xmlNs& space)
    {
        const std::string_view uri = AsView(space.href);
        if (!IsEscapedInMarkup(uri))
            return;
        std::string escaped;
        for (const char c : uri) {
            const std::string_view* escape = UriEscapeOf(c);
            escaped += escape ? *escape : std::string_view(&c, 1);
        }
        std::unique_ptr<xmlChar, xmlFreeFunc> copy(Allocated(xmlStrdup(AsXml(escaped))), xmlFree);
        m_originals.emplace_back(&space, space.href);
        space.href = copy.release();
    }

    void Restore()
    {
        for (const auto& [space, original] : m_originals) {
            xmlFree(const_cast<xmlChar*>(space->href));
            space->href = original;
        }
        m_originals.clear();
    }

    std::vector<std::pair<xmlNs*, const xmlChar*>> m_originals;
};

void WriteTree(xmlOutputBuffer* output, xmlNode* node)
{
    const EscapedNamespaces escaped(node);
    xmlNodeDumpOutput(output, node->doc, node, 0, 0, "UTF-8");
}

// libxml2 hands its output on in pieces of a few kilobytes to a sink, so that a document of many megabytes is never
// held twice. A sink that throws stops the writing, and its exception comes out of WriteMarkup.
template <class Sink>
class MarkupSink
{
public:
    explicit MarkupSink(Sink& sink)
        : m_sink(sink), m_output(Allocated(xmlOutputBufferCreateIO(Take, nullptr, this, nullptr)))
    {}

    xmlOutputBuffer* Output() const { return m_output.get(); }

    void Finish()
    {
        xmlOutputBufferFlush(m_output.get());
        if (m_failure)
            std::rethrow_exception(m_failure);
        if (m_output->error != 0)
            throw std::bad_alloc();
    }

private:
    static int Take(void* context, const char* bytes, int count)
    {
        auto& self = *static_cast<MarkupSink*>(context);
        try {
            self.m_sink(std::string_view(bytes, static_cast<size_t>(count)));
            return count;
        } catch (...) {
            self.m_failure = std::current_exception();
            return -1;
        }
    }

    Sink& m_sink;
    Owned<xmlOutputBuffer, xmlOutputBufferClose> m_output;
    std::exception_ptr m_failure;
};

// The markup of a node, with the namespace declarations that it needs, and for a document with its declaration.
template <class Sink>
void WriteMarkup(const Node& of, Sink sink)
{
    const Silence silence; // libxml2 would report a failure of the sink on the host's terminal.
    MarkupSink<Sink> markup(sink);
    xmlOutputBuffer* output = markup.Output();
    xmlNode* node = Unwrap(of);
    if (node->type == XML_DOCUMENT_NODE) {
        if (const std::string& declaration = StateOf(node).declaration; !declaration.empty()) {
            const std::string line = "<?xml " + declaration + "?>\r\n";
            xmlOutputBufferWrite(output, static_cast<int>(line.size()), line.c_str());
        }
        for (xmlNode* child = node->children; child; child = child->next)
            WriteTree(output, child);
    } else {
        // A copy declares the namespaces that the node itself inherits.
        const bool inherits = node->parent && node->parent->type == XML_ELEMENT_NODE;
        WriteTree(output, Unwrap(inherits ? of.Clone() : of));
    }
    markup.Finish();
}

// The node in front of which a new child goes, once it is clear that `parent` can take one.
xmlNode* InsertionPoint(xmlNode* parent, const Node& reference, const xmlNode* movedChild, xmlElementType type)
{
    xmlNode* before = reference ? Unwrap(reference) : nullptr;
    bool allowed = (!before || before->parent == parent) && type != XML_DOCUMENT_NODE && type != XML_ATTRIBUTE_NODE;
    if (parent->type == XML_DOCUMENT_NODE) {
        const xmlNode* root = xmlFirstElementChild(parent);
        allowed = allowed && type != XML_TEXT_NODE && (type != XML_ELEMENT_NODE || !root || root == movedChild);
    } else {
        allowed = allowed && parent->type == XML_ELEMENT_NODE;
    }
    for (const xmlNode* ancestor = parent; ancestor && movedChild; ancestor = ancestor->parent)
        allowed = allowed && ancestor != movedChild;
    if (!allowed)
        throw ComError(E_FAIL, u"The XML node cannot go there.");
    return before;
}

} // namespace

bool IsEscapedInMarkup(std::string_view uri)
{
    return std::ranges::any_of(uri, UriEscapeOf);
}

bool IsValidText(TextView text)
{
    return std::ranges::all_of(
        text, [](char16_t c) { return c >= u' ' ? c <= 0xFFFD : c == u'\t' || c == u'\n' || c == u'\r'; });
}

bool IsValidName(TextView name)
{
    return IsValidText(name) && xmlValidateQName(AsXml(ToUtf8(name)), 0) == 0;
}

bool Node::IsElement() const
{
    return Unwrap(*this)->type == XML_ELEMENT_NODE;
}

bool Node::IsElement(TextView localName, TextView namespaceUri) const
{
    return IsElementNamed(Unwrap(*this), localName, namespaceUri);
}

std::u16string Node::Name() const
{
    const xmlNode* node = Unwrap(*this);
    if (!HasName(node))
        return node->type == XML_DOCUMENT_NODE ? u"#document" : u'#' + FromUtf8(AsView(node->name));
    return node->ns && node->ns->prefix ? FromUtf8(AsView(node->ns->prefix)) + u':' + LocalName() : LocalName();
}

std::u16string Node::LocalName() const
{
    const xmlNode* node = Unwrap(*this);
    return HasName(node) ? FromUtf8(AsView(node->name)) : std::u16string();
}

std::string_view Node::LocalNameUtf8() const
{
    const xmlNode* node = Unwrap(*this);
    return HasName(node) ? AsView(node->name) : std::string_view();
}

std::u16string Node::NamespaceUri() const
{
    const xmlNode* node = Unwrap(*this);
    return HasName(node) && node->ns ? FromUtf8(AsView(node->ns->href)) : std::u16string();
}

std::u16string Node::Text() const
{
    const xmlNode* node = Unwrap(*this);
    // libxml2 would set up a buffer even for an element that holds just one text.
    if (node->type == XML_ELEMENT_NODE && node->children == node->last && xmlNodeIsText(node->children))
        return FromUtf8(AsView(node->children->content));
    const std::unique_ptr<xmlChar, xmlFreeFunc> text(xmlNodeGetContent(node), xmlFree);
    return FromUtf8(AsView(text.get()));
}

std::u16string Node::Xml() const
{
    return FromUtf8(XmlUtf8());
}

std::string Node::XmlUtf8() const
{
    std::string markup;
    WriteMarkup(*this, [&](std::string_view bytes) { markup += bytes; });
    return markup;
}

void Node::WriteXmlUtf8(std::ostream& stream) const
{
    WriteMarkup(
        *this, [&](std::string_view bytes) { stream.write(bytes.data(), static_cast<std::streamsize>(bytes.size())); });
}

std::optional<std::u16string> Node::Attribute(TextView name) const
{
    const Node attribute = Wrap(FindAttribute(*this, name));
    return attribute ? std::optional(attribute.Text()) : std::nullopt;
}

Document Node::OwnerDocument() const
{
    return Document(Wrap(Unwrap(*this)->doc));
}

Node Node::Parent() const
{
    return Wrap(Unwrap(*this)->parent);
}

Node Node::FirstChild() const
{
    const xmlNode* node = Unwrap(*this);
    return Wrap(node->type == XML_ATTRIBUTE_NODE ? nullptr : node->children);
}

Node Node::FirstElement() const
{
    return Wrap(xmlFirstElementChild(Unwrap(*this)));
}

Node Node::LastElement() const
{
    return Wrap(xmlLastElementChild(Unwrap(*this)));
}

Node Node::NextElement() const
{
    return Wrap(xmlNextElementSibling(Unwrap(*this)));
}

Node Node::PreviousElement() const
{
    return Wrap(xmlPreviousElementSibling(Unwrap(*this)));
}

std::vector<Node> Node::Elements() const
{
    std::vector<Node> elements;
    for (Node element = FirstElement(); element; element = element.NextElement())
        elements.push_back(element);
    return elements;
}

Node Node::Child(TextView name) const
{
    return Wrap(FindNamed(Unwrap(*this)->children, name));
}

Node Node::Child(TextView localName, TextView namespaceUri) const
{
    xmlNode* child = Unwrap(*this)->children;
    while (child && !IsElementNamed(child, localName, namespaceUri))
        child = child->next;
    return Wrap(child);
}

void Node::SetText(TextView text) const
{
    xmlNode* element = UnwrapElement(*this);
    xmlNode* content = text.empty() ? nullptr : NewText(element->doc, text);
    DetachChildren(element);
    if (content)
        Link(content, element, nullptr);
}

void Node::SetAttribute(TextView name, TextView value, TextView namespaceUri) const
{
    xmlNode* element = UnwrapElement(*this);
    const std::string utf8 = CheckedName(name);
    const std::string content = CheckedText(value);
    const QualifiedName parts(utf8);
    if (parts.prefix == "xmlns") {
        NamespaceOfName(element, parts.local, value);
        return;
    }
    xmlNs* space = parts.prefix.empty() ? nullptr : NamespaceOfName(element, parts.prefix, namespaceUri);
    Allocated(xmlSetNsProp(element, space, AsXml(std::string(parts.local)), AsXml(content)));
}

Node Node::InsertBefore(const Node& child, const Node& reference) const
{
    xmlNode* node = Unwrap(child);
    xmlNode* before = InsertionPoint(Unwrap(*this), reference, node, node->type);
    if (node != before) {
        child.Remove();
        Attach(node, Unwrap(*this), before);
    }
    return child;
}

Node Node::InsertElement(TextView name, TextView namespaceUri, const Node& reference) const
{
    xmlNode* parent = Unwrap(*this);
    xmlNode* before = InsertionPoint(parent, reference, nullptr, XML_ELEMENT_NODE);
    // A plain name has no prefix.
    const ShortAscii plain(IsPlainName(name) ? name : TextView());
    const std::string utf8 = plain ? std::string() : CheckedName(name);
    const QualifiedName parts(plain ? plain.View() : std::string_view(utf8));
    xmlDoc* document = WithDictionary(parent->doc);
    const xmlChar* local = Allocated(xmlDictLookup(document->dict, reinterpret_cast<const xmlChar*>(parts.local.data()),
                                                   static_cast<int>(parts.local.size())));
    // The dictionary keeps the name, so the node does not free it.
    xmlNode* element = Allocated(xmlNewDocNodeEatName(document, nullptr, const_cast<xmlChar*>(local), nullptr));
    Link(element, parent, before);
    try {
        const bool inherits = parts.prefix.empty() && IsDefaultNamespace(parent, namespaceUri);
        element->ns = inherits ? parent->ns : NamespaceOfName(element, parts.prefix, namespaceUri);
    } catch (...) {
        Detach(element);
        throw;
    }
    return Wrap(element);
}

void Node::Remove() const
{
    xmlNode* node = Unwrap(*this);
    if (!node->parent)
        return;
    // This handle may be the last one into the tree that the node leaves; the parent's then frees that tree.
    const Node parent = Parent();
    Detach(node);
}

Node Node::Clone() const
{
    xmlNode* node = Unwrap(*this);
    if (node->type == XML_DOCUMENT_NODE)
        throw ComError(E_INVALIDARG, u"Only the nodes of an XML document can be copied.");
    return Wrap(Allocated(xmlDocCopyNode(node, node->doc, 1)));
}

} // namespace xml
