#include "platform/xml/Tree.h"

#include "platform/automation/ComError.h"

#include <bit>
#include <mutex>

#include <libxml/parser.h>

namespace xml {
namespace {

bool IsDocument(const xmlNode* node)
{
    return node->type == XML_DOCUMENT_NODE;
}

size_t HandlesOf(const xmlNode* node)
{
    return std::bit_cast<size_t>(node->_private);
}

void SetHandles(xmlNode* node, size_t handles)
{
    node->_private = std::bit_cast<void*>(handles);
}

// Visits a subtree with its attributes, parents first, until `visit` returns true. The depth does not use the stack.
template <class Visit>
bool AnyIn(xmlNode* root, Visit visit)
{
    for (xmlNode* node = root;;) {
        if (visit(node))
            return true;
        const bool isElement = node->type == XML_ELEMENT_NODE;
        for (xmlAttr* attribute = isElement ? node->properties : nullptr; attribute; attribute = attribute->next) {
            if (visit(reinterpret_cast<xmlNode*>(attribute)))
                return true;
        }
        if (isElement && node->children) {
            node = node->children;
            continue;
        }
        while (node != root && !node->next)
            node = node->parent;
        if (node == root)
            return false;
        node = node->next;
    }
}

template <class Visit>
void ForEachIn(xmlNode* root, Visit visit)
{
    AnyIn(root, [&](xmlNode* node) {
        visit(node);
        return false;
    });
}

bool IsHeld(xmlNode* root)
{
    return AnyIn(root, [](const xmlNode* node) { return HandlesOf(node) > 0; });
}

void ReleaseDocument(xmlDoc* document, size_t handles)
{
    auto* state = static_cast<DocumentState*>(document->_private);
    state->handles -= handles;
    if (state->handles == 0) {
        delete state;
        xmlFreeDoc(document);
    }
}

// The names that the old document's dictionary holds would be freed with it, or freed by the new one as if they were
// copies. Each copy is right in either document, so a failure half way leaves a sound tree.
void CopyNames(xmlNode* root, xmlDict* dictionary)
{
    ForEachIn(root, [&](xmlNode* node) {
        if (node->name && xmlDictOwns(dictionary, node->name) == 1)
            node->name = Allocated(xmlStrdup(node->name));
    });
}

// A node points at the declaration of its namespace, which may be on an ancestor that it has just left.
void RebindNamespaces(xmlNode* root)
{
    ForEachIn(root, [](xmlNode* node) {
        xmlNode* element = node->type == XML_ATTRIBUTE_NODE ? node->parent : node;
        if (!element)
            node->ns = nullptr;
        else if (element->type == XML_ELEMENT_NODE && node->ns)
            node->ns = NamespaceFor(element, node->ns->prefix, node->ns->href);
        else if (node->type == XML_ELEMENT_NODE)
            NamespaceFor(node, nullptr, nullptr);
    });
}

// Takes the declarations off `element` that its parent makes too, and returns them.
xmlNs* TakeRepeatedDeclarations(xmlNode* element)
{
    xmlNs* repeated = nullptr;
    for (xmlNs** link = &element->nsDef; *link;) {
        xmlNs* declaration = *link;
        const xmlNs* outer = xmlSearchNs(element->doc, element->parent, declaration->prefix);
        if (AsView(outer ? outer->href : nullptr) == AsView(declaration->href))
            *link = std::exchange(declaration->next, std::exchange(repeated, declaration));
        else
            link = &declaration->next;
    }
    return repeated;
}

} // namespace

Node::Node(void* node) : m_node(node)
{
    if (auto* raw = static_cast<xmlNode*>(node)) {
        ++StateOf(raw).handles;
        if (!IsDocument(raw))
            SetHandles(raw, HandlesOf(raw) + 1);
    }
}

Node::~Node()
{
    auto* node = static_cast<xmlNode*>(m_node);
    if (!node)
        return;
    xmlDoc* document = node->doc;
    if (!IsDocument(node)) {
        SetHandles(node, HandlesOf(node) - 1);
        // A tree that hangs in its document, or that another handle holds on the way up, stays.
        while (HandlesOf(node) == 0 && node->parent && !IsDocument(node->parent))
            node = node->parent;
        if (HandlesOf(node) == 0 && !node->parent && !IsHeld(node))
            xmlFreeNode(node);
    }
    ReleaseDocument(document, 1);
}

void NodeAccess::ThrowEmptyHandle()
{
    throw platform::ComError(E_POINTER);
}

void Initialize()
{
    static std::once_flag once;
    std::call_once(once, xmlInitParser);
}

DocumentState& StateOf(const xmlNode* node)
{
    return *static_cast<DocumentState*>(node->doc->_private);
}

xmlDoc* WithDictionary(xmlDoc* document)
{
    if (!document->dict)
        document->dict = Allocated(xmlDictCreate());
    return document;
}

// By hand, because libxml2 would merge neighbouring texts and free one that may be held.
void Link(xmlNode* node, xmlNode* parent, xmlNode* before)
{
    node->parent = parent;
    node->next = before;
    node->prev = std::exchange(before ? before->prev : parent->last, node);
    (node->prev ? node->prev->next : parent->children) = node;
}

void Attach(xmlNode* node, xmlNode* parent, xmlNode* before)
{
    xmlDoc* const oldDocument = node->doc;
    size_t movedHandles = 0;
    if (oldDocument != parent->doc) {
        if (oldDocument->dict)
            CopyNames(node, oldDocument->dict);
        ForEachIn(node, [&](const xmlNode* each) { movedHandles += HandlesOf(each); });
        xmlSetTreeDoc(node, parent->doc);
        StateOf(parent).handles += movedHandles;
        // A parsed document has no state: what it declares is marked where it is loaded.
        if (const auto* oldState = static_cast<const DocumentState*>(oldDocument->_private))
            StateOf(parent).mayHoldEscapedUris |= oldState->mayHoldEscapedUris;
    }
    Link(node, parent, before);
    if (node->type == XML_ELEMENT_NODE) {
        const Owned<xmlNs, xmlFreeNsList> repeated(TakeRepeatedDeclarations(node));
        RebindNamespaces(node);
    }
    if (movedHandles > 0)
        ReleaseDocument(oldDocument, movedHandles);
}

void Detach(xmlNode* node)
{
    xmlUnlinkNode(node);
    if (IsHeld(node))
        RebindNamespaces(node);
    else
        xmlFreeNode(node);
}

void DetachChildren(xmlNode* parent)
{
    while (parent->children)
        Detach(parent->children);
}

xmlNs* NamespaceFor(xmlNode* element, const xmlChar* prefix, const xmlChar* uri)
{
    // The search would trust the element's own pointer, which is the one in question.
    xmlNs* const own = std::exchange(element->ns, nullptr);
    xmlNs* found = xmlSearchNs(element->doc, element, prefix);
    element->ns = own;
    if (AsView(found ? found->href : nullptr) != AsView(uri)) {
        // For an element without a namespace this is xmlns="", which undoes the default of its parent.
        found = xmlNewNs(element, uri ? uri : reinterpret_cast<const xmlChar*>(""), prefix);
        if (!found)
            throw platform::ComError(E_INVALIDARG, u"The prefix stands for another namespace.");
        StateOf(element).mayHoldEscapedUris |= IsEscapedInMarkup(AsView(uri));
    }
    return AsView(uri).empty() ? nullptr : found;
}

} // namespace xml
