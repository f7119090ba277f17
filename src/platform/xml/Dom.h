// A reference-counted XML DOM. Node and Document are handles: copies share the node, a handle keeps its node and that
// node's document alive, and a node may be removed or moved to another document while it is held.
//
// Failures throw platform::ComError: E_POINTER from an empty handle, E_INVALIDARG for a name or text that XML cannot
// hold, E_FAIL for a malformed path. Handles count without atomics, so a document with all its handles belongs to one
// thread at a time, even for reading.
#pragma once

#include "platform/automation/Text.h"

#include <iosfwd>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace xml {

using platform::TextView;

class Document;

class Node
{
public:
    Node() = default;
    Node(const Node& other) : Node(other.m_node) {}
    Node(Node&& other) noexcept : m_node(std::exchange(other.m_node, nullptr)) {}
    Node& operator=(Node other) noexcept
    {
        std::swap(m_node, other.m_node);
        return *this;
    }
    ~Node();

    explicit operator bool() const { return m_node != nullptr; }
    bool operator==(const Node&) const = default;

    bool IsElement() const;
    // Whether it is an element of this name in this namespace. Unlike LocalName() and NamespaceUri(), this copies
    // nothing, for walks over many nodes.
    bool IsElement(TextView localName, TextView namespaceUri) const;
    // With its prefix; "#text" and the like for nodes without a name.
    std::u16string Name() const;
    std::u16string LocalName() const;
    // The same in UTF-8 and without a copy, valid as long as the node.
    std::string_view LocalNameUtf8() const;
    std::u16string NamespaceUri() const;
    // The text of the node and of everything below it.
    std::u16string Text() const;
    // The markup, with the namespace declarations that it needs.
    std::u16string Xml() const;
    std::string XmlUtf8() const;
    // The same markup, written to the stream without a copy in between: a document may be many megabytes.
    void WriteXmlUtf8(std::ostream& stream) const;
    std::optional<std::u16string> Attribute(TextView name) const;

    // These give an empty handle when there is no such node.
    Document OwnerDocument() const;
    Node Parent() const;
    Node FirstChild() const;
    Node FirstElement() const;
    Node LastElement() const;
    Node NextElement() const;
    Node PreviousElement() const;
    std::vector<Node> Elements() const;
    // The first child element of exactly this name. Unlike a path, the name may come from outside.
    Node Child(TextView name) const;
    // The first child element of this local name in this namespace.
    Node Child(TextView localName, TextView namespaceUri) const;

    // XPath, with the document's selection namespaces. A path of plain child names is walked directly.
    Node SelectSingleNode(TextView path) const;
    std::vector<Node> SelectNodes(TextView path) const;

    // Replaces the children of an element by the text.
    void SetText(TextView text) const;
    void SetAttribute(TextView name, TextView value, TextView namespaceUri = {}) const;

    // These move `child` from wherever it is, and return it. Without a `reference` it becomes the last child.
    Node AppendChild(const Node& child) const { return InsertBefore(child, {}); }
    Node InsertBefore(const Node& child, const Node& reference) const;

    // These make a new child element.
    Node AppendElement(TextView name, TextView namespaceUri = {}) const
    {
        return InsertElement(name, namespaceUri, {});
    }
    Node InsertElement(TextView name, TextView namespaceUri, const Node& reference) const;

    // Takes the node out of its parent. It lives on while it is held.
    void Remove() const;
    // A deep copy that has no parent.
    Node Clone() const;

private:
    friend struct NodeAccess;

    explicit Node(void* node);

    void* m_node = nullptr;
};

struct ParseError
{
    HRESULT code;
    std::u16string reason; // Ends in a line break.
    std::u16string sourceLine;
    int line;
    int column;
};

struct ParseOptions
{
    // Otherwise white space that only separates elements is dropped. Other text always stays as it is.
    bool preserveWhiteSpace = true;
    // Against the document's internal subset, when that declares elements.
    bool validateOnParse = false;
};

class Document : public Node
{
public:
    // An empty handle; New makes a document.
    Document() = default;
    static Document New();

    void SetOptions(ParseOptions options) const;
    void SetSelectionNamespace(TextView prefix, TextView uri) const;

    // These replace the content, or leave it alone and say why not. Parsing opens no file and no connection: only
    // internal entities of plain text are allowed, and they may expand to 1 MiB in all.
    [[nodiscard]] std::optional<ParseError> LoadXml(TextView text) const;
    // The bytes are in the encoding that they declare, else UTF-8.
    [[nodiscard]] std::optional<ParseError> LoadBytes(std::string_view bytes) const;

    Node Root() const { return FirstElement(); }

    // What stands between "<?xml " and "?>" in front of Xml(); empty for no declaration. The declaration is not a node.
    // Loading keeps only the version, and the encoding if it is UTF-16, since the text has no other.
    void SetDeclaration(TextView declaration) const;

private:
    friend class Node;

    explicit Document(Node node) : Node(std::move(node)) {}
};

// A compiled XML schema, which threads may share. It must be self-contained.
class Schema
{
public:
    explicit Schema(std::string_view bytes);

    // The first reason why the document is invalid, which names the element; nothing when it is valid.
    std::optional<std::u16string> Validate(const Document& document) const;

private:
    std::shared_ptr<void> m_schema;
};

// Whether XML can hold this text, or an element have this name.
bool IsValidText(TextView text);
bool IsValidName(TextView name);

} // namespace xml
