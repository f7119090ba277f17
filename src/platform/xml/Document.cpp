/*
 * Fills documents from text or bytes under tight limits, and checks documents against XML schemas.
 * Both ways of loading meet in Load, where a Parser builds a separate libxml2 document; its nodes
 * move into the target only when no error was recorded, so a failed load leaves the old content
 * alone. Options, declaration and selection namespaces live in a state that hangs on the document
 * and is shared by its handles. A Schema is compiled under a lock, and each validation then runs
 * in a context of its own.
 */
#include "platform/automation/ComError.h"
#include "platform/system/CodePage.h"
#include "platform/xml/Tree.h"

#include <limits>
#include <mutex>

#include <libxml/SAX2.h>
#include <libxml/parser.h>
#include <libxml/valid.h>
#include <libxml/xmlschemas.h>

using platform::FromUtf8;
using platform::ToUtf8;

namespace xml {
namespace {

// Parse errors are HRESULTs of the XML facility, with libxml2's number as their code.
constexpr DWORD kParseErrorBase = 0xC00CE000;
// Counted in bytes of UTF-8 over the whole document. An entity of 1024 bytes can be fetched 1024
// times, which makes exactly 1048576; the next fetch is refused.
constexpr size_t kMaxEntityExpansion = size_t{1} << 20;

using OwnedDocument = Owned<xmlDoc, xmlFreeDoc>;

// libxml2 ends its messages in a line break, hence the trimming.
std::u16string ReasonOf(const xmlError* error)
{
    return FromUtf8(platform::Trimmed(std::string_view(error->message ? error->message : "")));
}

// One run of the parser, with the hooks that keep it from leaving the text that it was given.
class Parser
{
public:
    // The view must outlive the parser, since Fail goes back to the bytes for the source line.
    explicit Parser(std::string_view bytes) : m_bytes(bytes), m_context(Allocated(xmlNewParserCtxt()))
    {
        // The hooks are static and find their way back through this pointer, so a Parser must stay
        // where it was made.
        m_context->_private = this;
        // This handler table belongs to the context, so other users of libxml2 keep their own
        // hooks.
        xmlSAXHandler& hooks = *m_context->sax;
        hooks.serror = OnError;
        hooks.entityDecl = OnEntityDeclaration;
        hooks.attributeDecl = OnAttributeDeclaration;
        hooks.getEntity = OnEntityReference;
        hooks.startElementNs = OnElementStart;
        // With these two hooks empty, an external subset that the document type names is never
        // fetched.
        hooks.externalSubset = nullptr;
        hooks.resolveEntity = nullptr;
    }

    // Null after an error.
    OwnedDocument Parse(ParseOptions options, bool isUtf8)
    {
        // libxml2 takes the length as an int, so a longer input must be turned away before the
        // cast below.
        if (m_bytes.empty() || m_bytes.size() > std::numeric_limits<int>::max()) {
            Fail(XML_ERR_DOCUMENT_EMPTY, u"The document is empty or too large");
            return nullptr;
        }
        // Without a dictionary each node owns its name, and can move to another document.
        const int flags = XML_PARSE_NONET | XML_PARSE_NOENT | XML_PARSE_NODICT | XML_PARSE_NOCDATA |
                          (isUtf8 ? XML_PARSE_IGNORE_ENC : 0) | (options.preserveWhiteSpace ? 0 : XML_PARSE_NOBLANKS);
        OwnedDocument document(xmlCtxtReadMemory(m_context.get(), m_bytes.data(), static_cast<int>(m_bytes.size()),
                                                 nullptr, nullptr, flags));
        // This general error only counts when OnError has recorded nothing more exact. Once there
        // is no document, some error is set, and Load relies on that.
        if (!document || !xmlDocGetRootElement(document.get()))
            Fail(XML_ERR_INTERNAL_ERROR, u"The document cannot be read");
        else if (options.validateOnParse && document->intSubset && document->intSubset->elements)
            Validate(document.get());
        // libxml2 can return a tree despite an error, for example after an undeclared prefix. The
        // recorded error decides, not the pointer.
        return m_error ? nullptr : std::move(document);
    }

    const std::optional<ParseError>& Error() const { return m_error; }
    bool HasEscapedUris() const { return m_hasEscapedUris; }

private:
    static Parser& Of(void* context) { return *static_cast<Parser*>(static_cast<xmlParserCtxt*>(context)->_private); }

    static void OnError(void* context, xmlError* error)
    {
        // Warnings do not fail a load. A namespace name that is no valid URI is let through too,
        // although libxml2 may report it at the level of an error. The column is in int2.
        if (error->level >= XML_ERR_ERROR && error->code != XML_WAR_NS_URI)
            Of(context).Fail(error->code, ReasonOf(error), error->line, error->int2);
    }

    // libxml2 gives the elements inside an entity a broken namespace declaration, so an entity must be plain text.
    static void OnEntityDeclaration(void* context, const xmlChar* name, int type, const xmlChar* publicId,
                                    const xmlChar* systemId, xmlChar* content)
    {
        // Character references are already resolved here, so "&#60;" counts as "<". As "&" is shut
        // out, no entity can refer to another, and the expansion grows only with the number of
        // references.
        if (type == XML_INTERNAL_GENERAL_ENTITY && AsView(content).find_first_of("&<") == std::string_view::npos)
            xmlSAX2EntityDecl(context, name, type, publicId, systemId, content);
        else
            Refuse(context, u"Only internal entities of plain text are allowed");
    }

    // A default namespace declaration is copied into every element, which would get round the limit on entities.
    static void OnAttributeDeclaration(void* context, const xmlChar* element, const xmlChar* name, int type, int use,
                                       const xmlChar* defaultValue, xmlEnumeration* allowedValues)
    {
        // This comes first even for a declaration that is then refused, because it takes over
        // `allowedValues` and frees them.
        xmlSAX2AttributeDecl(context, element, name, type, use, defaultValue, allowedValues);
        // The prefix test covers both "xmlns" and "xmlns:p".
        if (defaultValue && AsView(name).starts_with("xmlns"))
            Refuse(context, u"A document type may not declare namespaces");
    }

    // The declarations come in pairs of prefix and URI.
    static void OnElementStart(void* context, const xmlChar* localName, const xmlChar* prefix, const xmlChar* uri,
                               int declarationCount, const xmlChar** declarations, int attributeCount,
                               int defaultedCount, const xmlChar** attributes)
    {
        // The first URI is at index 1, the next at 3. One URI that needs escaping is enough to
        // make later writing walk the tree for such declarations.
        for (int i = 0; i < declarationCount; ++i)
            Of(context).m_hasEscapedUris |= IsEscapedInMarkup(AsView(declarations[(2 * i) + 1]));
        xmlSAX2StartElementNs(context, localName, prefix, uri, declarationCount, declarations, attributeCount,
                              defaultedCount, attributes);
    }

    static xmlEntity* OnEntityReference(void* context, const xmlChar* name)
    {
        xmlEntity* entity = xmlSAX2GetEntity(context, name);
        // The size is added on each fetch, not once per entity, since every reference puts the
        // text into the document again. An unknown entity adds nothing.
        Of(context).m_expanded += entity ? AsView(entity->content).size() : 0;
        if (Of(context).m_expanded <= kMaxEntityExpansion)
            return entity;
        // The reason is recorded before null goes back, so a complaint of libxml2 about a missing
        // entity cannot take its place.
        Refuse(context, u"The entities expand to too much text");
        return nullptr;
    }

    static void Refuse(void* context, const std::u16string& reason)
    {
        // The position is read before the parser is stopped, because stopping discards its input.
        Of(context).Fail(XML_ERR_ENTITY_PROCESSING, reason, xmlSAX2GetLineNumber(context),
                         xmlSAX2GetColumnNumber(context));
        xmlStopParser(static_cast<xmlParserCtxt*>(context));
    }

    // The parser's own validation would load the external subset.
    void Validate(xmlDoc* document)
    {
        // Violations that OnError has recorded on the way stand, with their line. The text below
        // fills in when there were none.
        if (xmlValidateDtd(&m_context->vctxt, document, document->intSubset) != 1)
            Fail(XML_DTD_CONTENT_MODEL, u"The document does not follow its document type");
    }

    // The first error is the cause; the others follow from it.
    void Fail(int code, const std::u16string& reason, int line = 0, int column = 0)
    {
        if (m_error)
            return;
        std::string_view rest = m_bytes;
        std::string_view source;
        for (int i = 0; i < line; ++i)
            source = platform::TakeUntil(rest, '\n');
        // An empty document, libxml2's number 4, becomes 0xC00CE004.
        const auto hr = static_cast<HRESULT>(kParseErrorBase + static_cast<DWORD>(code));
        m_error = ParseError{hr, reason + u"\r\n", FromUtf8(platform::Trimmed(source)), line, column};
    }

    std::string_view m_bytes;
    Owned<xmlParserCtxt, xmlFreeParserCtxt> m_context;
    size_t m_expanded = 0;
    bool m_hasEscapedUris = false;
    std::optional<ParseError> m_error;
};

std::string DeclarationOf(std::string_view bytes, const xmlDoc& document)
{
    if (document.standalone == -1) // libxml2's mark for a document without a declaration.
        return {};
    // A declaration with version 1.0 and ISO-8859-1 is kept as version="1.0" alone, while one with
    // UTF-16 keeps its encoding as well.
    const bool isUtf16 = bytes.substr(0, bytes.find("?>")).find("UTF-16") != std::string_view::npos;
    return "version=\"" + std::string(AsView(document.version)) + (isUtf16 ? "\" encoding=\"UTF-16\"" : "\"");
}

// Nothing in `target` changes until parsing has succeeded.
std::optional<ParseError> Load(xmlNode* target, std::string_view bytes, bool isUtf8)
{
    const Silence silence; // Bytes that do not fit their encoding are reported past the parser's hooks.
    Parser parser(bytes);
    const OwnedDocument parsed = parser.Parse(StateOf(target).options, isUtf8);
    if (!parsed)
        return parser.Error();

    StateOf(target).declaration = DeclarationOf(bytes, *parsed);
    // The flag is only ever raised. A needless one costs a walk through the tree when writing,
    // while a missing one would give wrong markup.
    StateOf(target).mayHoldEscapedUris |= parser.HasEscapedUris();
    DetachChildren(target);
    for (xmlNode* child = parsed->children; child;) {
        // Steps on before the node is unlinked, which clears its `next`. What stays behind is
        // freed with `parsed`.
        xmlNode* node = std::exchange(child, child->next);
        // The document type has done its work once the entities are replaced.
        if (node->type != XML_DTD_NODE) {
            xmlUnlinkNode(node);
            Attach(node, target, nullptr);
        }
    }
    return std::nullopt;
}

void KeepFirstReason(void* target, xmlError* error)
{
    // `target` is the address of the caller's optional, which must outlive the parsing or
    // validation that reports to it.
    auto& reason = *static_cast<std::optional<std::u16string>*>(target);
    if (!reason && error->level >= XML_ERR_ERROR)
        reason = ReasonOf(error);
}

} // namespace

Document Document::New()
{
    Initialize();
    auto state = std::make_unique<DocumentState>();
    OwnedDocument document(Allocated(xmlNewDoc(nullptr)));
    // Without an encoding, umlauts in attributes would be written as character references.
    document->encoding = Allocated(xmlCharStrdup("UTF-8"));
    // xmlFreeDoc does not free what `_private` points to, so the state is handed over only after
    // the allocations that may fail.
    document->_private = state.release();
    return Document(NodeAccess::Wrap(document.release()));
}

void Document::SetOptions(ParseOptions options) const
{
    // Takes effect with the next load; content that is already there stays as it is.
    StateOf(NodeAccess::Unwrap(*this)).options = options;
}

void Document::SetSelectionNamespace(TextView prefix, TextView uri) const
{
    // A second call with the same prefix replaces its URI.
    StateOf(NodeAccess::Unwrap(*this)).selectionNamespaces[ToUtf8(prefix)] = ToUtf8(uri);
}

void Document::SetDeclaration(TextView declaration) const
{
    StateOf(NodeAccess::Unwrap(*this)).declaration = ToUtf8(declaration);
}

std::optional<ParseError> Document::LoadXml(TextView text) const
{
    // The text becomes UTF-8 here, so an encoding that its declaration names no longer fits and is
    // ignored.
    return Load(NodeAccess::Unwrap(*this), ToUtf8(text), true);
}

std::optional<ParseError> Document::LoadBytes(std::string_view bytes) const
{
    return Load(NodeAccess::Unwrap(*this), bytes, false);
}

Schema::Schema(std::string_view bytes)
{
    Initialize();
    // libxml2 sets up the built-in types with the first schema, without a lock.
    static std::mutex mutex;
    // Held to the end of the constructor, so schemas are compiled one at a time.
    const std::lock_guard lock(mutex);
    const Owned<xmlSchemaParserCtxt, xmlSchemaFreeParserCtxt> parser(
        Allocated(xmlSchemaNewMemParserCtxt(bytes.data(), static_cast<int>(bytes.size()))));
    std::optional<std::u16string> reason;
    xmlSchemaSetParserStructuredErrors(parser.get(), KeepFirstReason, &reason);
    xmlSchema* schema = xmlSchemaParse(parser.get());
    if (!schema)
        throw platform::ComError(E_FAIL, reason.value_or(u"The schema cannot be read."));
    // The deleter is stored with the pointer, so the schema is freed properly although the member
    // is a pointer to void. Copies of a Schema share it.
    m_schema = std::shared_ptr<xmlSchema>(schema, xmlSchemaFree);
}

std::optional<std::u16string> Schema::Validate(const Document& document) const
{
    const Owned<xmlSchemaValidCtxt, xmlSchemaFreeValidCtxt> validator(
        Allocated(xmlSchemaNewValidCtxt(static_cast<xmlSchema*>(m_schema.get()))));
    std::optional<std::u16string> reason;
    xmlSchemaSetValidStructuredErrors(validator.get(), KeepFirstReason, &reason);
    // Zero means valid. A positive result is a violation and a negative one a failure of libxml2
    // itself; both give a reason.
    if (xmlSchemaValidateDoc(validator.get(), NodeAccess::Unwrap(document)->doc) == 0)
        return std::nullopt;
    return reason.value_or(u"The document cannot be validated.");
}

} // namespace xml
