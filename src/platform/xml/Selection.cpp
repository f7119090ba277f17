/*
 * Finds nodes by path. Select splits a path of plain child names into steps and walks the child
 * lists directly; a path for which PlainSteps returns no steps goes to libxml2's XPath engine
 * instead. Both ways take prefixes from the document's selectionNamespaces and append handles to
 * one result until the limit is reached.
 */
#include "platform/automation/ComError.h"
#include "platform/system/CodePage.h"
#include "platform/xml/Tree.h"

#include <limits>
#include <span>

#include <libxml/xpathInternals.h>

namespace xml {
namespace {

// Both views borrow, from the path text and from the document's namespace map, so a step must not
// outlive either.
struct Step
{
    std::string_view namespaceUri;
    std::string_view name;
};

// ASCII only, and stricter than XML: "*", "..", "@id" and even "my-name" fail here, which sends
// the whole path to XPath.
bool IsPlainName(std::string_view name)
{
    const auto isLetter = [](char c) {
        return c == '_' || (platform::ToLower(c) >= 'a' && platform::ToLower(c) <= 'z');
    };
    return !name.empty() && isLetter(name.front()) &&
           std::ranges::all_of(name, [&](char c) { return isLetter(c) || platform::IsDigit(c); });
}

// The steps of a path such as "a/p:b"; none for anything that needs XPath.
std::vector<Step> PlainSteps(std::string_view path, const DocumentState& state)
{
    std::vector<Step> steps;
    if (path.ends_with('/'))
        return steps;
    while (!path.empty()) {
        const QualifiedName step(platform::TakeUntil(path, '/'));
        const auto binding = state.selectionNamespaces.find(step.prefix);
        const bool isBound = binding != state.selectionNamespaces.end();
        if (!IsPlainName(step.local) || (!step.prefix.empty() && !isBound))
            return {};
        steps.push_back({isBound ? binding->second : std::string_view(), step.local});
    }
    return steps;
}

// Matches come in document order, and the recursion is as deep as the path has steps, not as the
// tree. For "a/b", each child a is searched for its b children. `steps` must not be empty.
void Walk(const xmlNode* parent, std::span<const Step> steps, size_t limit, std::vector<Node>& found)
{
    const Step& step = steps.front();
    for (xmlNode* child = parent->children; child && found.size() < limit; child = child->next) {
        if (child->type != XML_ELEMENT_NODE || AsView(child->name) != step.name ||
            AsView(child->ns ? child->ns->href : nullptr) != step.namespaceUri)
            continue;
        if (steps.size() == 1)
            found.push_back(NodeAccess::Wrap(child));
        else
            Walk(child, steps.subspan(1), limit, found);
    }
}

void Evaluate(xmlNode* start, const std::string& path, size_t limit, std::vector<Node>& found)
{
    const Silence silence;
    const Owned<xmlXPathContext, xmlXPathFreeContext> context(Allocated(xmlXPathNewContext(start->doc)));
    for (const auto& [prefix, uri] : StateOf(start).selectionNamespaces)
        xmlXPathRegisterNs(context.get(), AsXml(prefix), AsXml(uri));
    const Owned<xmlXPathObject, xmlXPathFreeObject> result(xmlXPathNodeEval(start, AsXml(path), context.get()));
    // libxml2 stops reading at a zero character, so without the last test "a\0b" would select a. A
    // path that yields a number, such as "count(a)", is refused too.
    if (!result || result->type != XPATH_NODESET || path.find('\0') != std::string::npos)
        throw platform::ComError(E_FAIL, u"This is not a valid XML path: " + platform::FromUtf8(path));

    for (int i = 0; i < xmlXPathNodeSetGetLength(result->nodesetval) && found.size() < limit; ++i) {
        // XPath returns namespace nodes as xmlNs structures, which have a type where xmlNode has
        // it but no document to count a handle in.
        if (xmlNode* node = result->nodesetval->nodeTab[i]; node->type != XML_NAMESPACE_DECL)
            found.push_back(NodeAccess::Wrap(node));
    }
}

std::vector<Node> Select(const Node& from, TextView path, size_t limit)
{
    xmlNode* start = NodeAccess::Unwrap(from);
    const std::string utf8 = platform::ToUtf8(path);
    const bool isAbsolute = utf8.starts_with('/');
    // Only one slash is removed: "/a/b" is walked from the document, while "//a" keeps an empty
    // first step and is evaluated in full.
    const auto steps = PlainSteps(std::string_view(utf8).substr(isAbsolute ? 1 : 0), StateOf(start));
    std::vector<Node> found;
    if (steps.empty())
        Evaluate(start, utf8, limit, found);
    else
        Walk(isAbsolute ? reinterpret_cast<const xmlNode*>(start->doc) : start, steps, limit, found);
    return found;
}

} // namespace

Node Node::SelectSingleNode(TextView path) const
{
    std::vector<Node> found = Select(*this, path, 1);
    return found.empty() ? Node() : std::move(found.front());
}

std::vector<Node> Node::SelectNodes(TextView path) const
{
    return Select(*this, path, std::numeric_limits<size_t>::max());
}

} // namespace xml
