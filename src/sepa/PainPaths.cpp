// The paths of a pain document.
#include "foundation/MessageText.h"
#include "platform/system/CodePage.h"
#include "sepa/PainDocument.h"

namespace {

// Takes "/Name" off the front of a path, and gives the name.
TextView TakeStep(TextView& path)
{
    path.remove_prefix(path.empty() ? 0 : 1);
    const TextView step = path.substr(0, path.find(u'/'));
    path.remove_prefix(step.size());
    return step;
}

bool IsPlainName(TextView step)
{
    return !step.empty() && std::ranges::all_of(step, [](char16_t c) {
        return (platform::ToLower(c) >= u'a' && platform::ToLower(c) <= u'z') || platform::IsDigit(c) || c == u'.';
    });
}

bool IsPrintableAscii(TextView text)
{
    return std::ranges::all_of(text, [](char16_t c) { return c >= u' ' && c <= u'~'; });
}

// The first child that the schema wants behind an element of this declaration.
xml::Node FirstLaterChild(const PainElement& parent, const SchemaType::Child& declaration)
{
    for (xml::Node child = parent.node.FirstElement(); child; child = child.NextElement()) {
        if (const auto* other = parent.type->Find(child.LocalNameUtf8()); other && other > &declaration)
            return child;
    }
    return {};
}

} // namespace

bool PainElement::Declares(TextView path) const
{
    for (const SchemaType* current = type; !path.empty();) {
        const SchemaType::Child* child = current->Find(TakeStep(path));
        if (!child)
            return false;
        current = child->type;
    }
    return true;
}

bool PainElement::Requires(TextView name) const
{
    const SchemaType::Child* child = type->Find(name);
    return child && !child->isOptional;
}

xml::Node PainDocument::FindNode(const PainElement& parent, TextView path) const
{
    PainElement element = FindChild(parent, TakeStep(path));
    while (element.node && !path.empty())
        element = FindChild(element, TakeStep(path));
    return element.node;
}

PainElement PainDocument::GetOrCreateNode(const PainElement& parent, TextView path) const
{
    TextView rest = path;
    PainElement child = FindChild(parent, TakeStep(rest));
    if (!child.node)
        return CreatePath(parent, path);
    return rest.empty() ? child : GetOrCreateNode(child, rest);
}

std::u16string PainDocument::GetNodeValue(const PainElement& parent, TextView path) const
{
    const xml::Node node = FindNode(parent, path);
    return node ? node.Text() : std::u16string();
}

void PainDocument::SetNodeValue(const PainElement& parent, TextView path, TextView value) const
{
    if (IsPrintableAscii(value))
        return GetOrCreateNode(parent, path).node.SetText(value);

    const std::u16string narrowed = platform::FromAnsi(platform::ToAnsi(value));
    if (!xml::IsValidText(narrowed))
        throw qvCOM::Error(E_INVALIDARG, u"The text holds a character that XML does not allow.");
    GetOrCreateNode(parent, path).node.SetText(narrowed);
}

void PainDocument::RemoveNode(const PainElement& parent, TextView path) const
{
    const PainElement child = FindChild(parent, TakeStep(path));
    if (!child.node)
        return;
    if (!path.empty())
        RemoveNode(child, path);
    if (path.empty() || !child.node.FirstElement())
        child.node.Remove();
}

TextView PainDocument::PathOf(const PainProperty& property, const PainElement& parent) const
{
    if (property.isOnlyForDebits && !IsDebit())
        throw qvCOM::Error(E_FAIL, LoadMessageText("OnlyForDebitSepaOrder"));
    const bool isOlder =
        !property.olderPath.empty() && !parent.Declares(property.path) && parent.Declares(property.olderPath);
    return isOlder ? property.olderPath : property.path;
}

PainElement PainDocument::FindChild(const PainElement& parent, TextView step) const
{
    if (IsPlainName(step))
        return {FindNamedChild(parent.node, step), &parent.type->TypeOf(step)};
    const xml::Node found = parent.node.SelectSingleNode(Format(u"sepa:{}", step));
    return {found, found ? &parent.type->TypeOf(found.LocalName()) : nullptr};
}

// The transactions of a block stand together and may be very many, so the search looks before and behind them only.
xml::Node PainDocument::FindNamedChild(const xml::Node& parent, TextView name) const
{
    if (!HasLocalName(parent, u"PmtInf"))
        return parent.Child(name, m_namespace);
    for (const bool fromFront : {true, false}) {
        xml::Node child = fromFront ? parent.FirstElement() : parent.LastElement();
        for (; child; child = fromFront ? child.NextElement() : child.PreviousElement()) {
            if (child.IsElement(name, m_namespace))
                return child;
            if (HasLocalName(child, TransactionName()))
                break;
        }
        if (!child)
            break;
    }
    return {};
}

// Leaves nothing behind when a step is no name.
PainElement PainDocument::CreatePath(const PainElement& parent, TextView path) const
{
    const PainElement first = CreateChild(parent, TakeStep(path));
    try {
        PainElement last = first;
        while (!path.empty())
            last = CreateChild(last, TakeStep(path));
        return last;
    } catch (...) {
        first.node.Remove();
        throw;
    }
}

PainElement PainDocument::CreateChild(const PainElement& parent, TextView name) const
{
    const SchemaType::Child* declaration = parent.type->Find(name);
    if (!declaration)
        return {parent.node.AppendElement(name, m_namespace), &parent.type->TypeOf(name)};
    return {parent.node.InsertElement(name, m_namespace, FirstLaterChild(parent, *declaration)), declaration->type};
}
