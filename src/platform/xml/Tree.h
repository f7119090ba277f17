// What the DOM's own files share: libxml2's nodes behind the handles, and who frees them when.
//
// Each node counts its handles in `_private`, and each document counts the handles of all its nodes. A document is
// freed with its last handle; a subtree without a parent is freed when no handle points into it.
#pragma once

#include "platform/xml/Dom.h"

#include <map>

#include <libxml/globals.h>
#include <libxml/tree.h>

namespace xml {

struct DocumentState
{
    size_t handles = 0;
    ParseOptions options;
    std::string declaration;
    std::map<std::string, std::string, std::less<>> selectionNamespaces;
    // The namespace that was last found to be the one asked for, in both encodings. Elements are asked for their
    // namespace again and again, and a long URI compares much faster with itself than with its other encoding.
    std::string knownUri;
    std::u16string knownUriText;
    // Set once a namespace declaration that must be escaped to be written may be in the document. Only then is the
    // tree searched for such declarations before it is written: on a large tree that search costs a third of the
    // writing, and most documents never have one.
    bool mayHoldEscapedUris = false;
};

struct NodeAccess
{
    static Node Wrap(void* node) { return Node(node); }
    // Throws for an empty handle. Every use of a node starts here, so it is inline.
    static xmlNode* Unwrap(const Node& node)
    {
        if (!node)
            ThrowEmptyHandle();
        return static_cast<xmlNode*>(node.m_node);
    }

    [[noreturn]] static void ThrowEmptyHandle();
};

template <class T, auto Free>
using Owned = std::unique_ptr<T, std::integral_constant<decltype(Free), Free>>;

// Sets libxml2 up, once.
void Initialize();

// Keeps libxml2 from printing on the host's terminal.
class Silence
{
public:
    Silence() { xmlSetGenericErrorFunc(nullptr, Ignore); }
    Silence(const Silence&) = delete;
    Silence& operator=(const Silence&) = delete;
    ~Silence() { xmlSetGenericErrorFunc(m_context, m_handler); }

private:
    static void Ignore(void* /*context*/, const char* /*format*/, ...) {}

    xmlGenericErrorFunc m_handler = xmlGenericError;
    void* m_context = xmlGenericErrorContext;
};

DocumentState& StateOf(const xmlNode* node);

// Whether libxml2 would write this namespace URI as markup that does not load back as the same URI.
bool IsEscapedInMarkup(std::string_view uri);

// The document, with a dictionary that keeps each name of its new nodes once for all of them. A node that moves to
// another document takes copies of its names along.
xmlDoc* WithDictionary(xmlDoc* document);

// Puts a node that has no parent below `parent`, which may be in another document.
void Attach(xmlNode* node, xmlNode* parent, xmlNode* before);
// The same for a new element of the parent's own document, whose namespace is already right.
void Link(xmlNode* node, xmlNode* parent, xmlNode* before);
// Takes a node out of its parent, and frees it unless it is held.
void Detach(xmlNode* node);
void DetachChildren(xmlNode* parent);

// The namespace with this prefix and URI as `element` sees it, declared there when it is not in scope yet.
xmlNs* NamespaceFor(xmlNode* element, const xmlChar* prefix, const xmlChar* uri);

inline const xmlChar* AsXml(const std::string& text)
{
    return reinterpret_cast<const xmlChar*>(text.c_str());
}

inline std::string_view AsView(const xmlChar* text)
{
    return text ? reinterpret_cast<const char*>(text) : "";
}

template <class T>
T* Allocated(T* memory)
{
    if (!memory)
        throw std::bad_alloc();
    return memory;
}

struct QualifiedName
{
    explicit QualifiedName(std::string_view name)
        : prefix(name.substr(0, name.find(':') + 1)), local(name.substr(prefix.size()))
    {
        prefix.remove_suffix(prefix.empty() ? 0 : 1);
    }

    std::string_view prefix;
    std::string_view local;
};

} // namespace xml
