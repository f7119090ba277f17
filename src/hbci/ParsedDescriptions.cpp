#include "hbci/ParsedDescriptions.h"

namespace qvHBCI {

// Parsing runs unlocked, because the failure of a malformed text loads its message through an outside component. Two
// threads may then parse the same text, and the first to finish is remembered.
std::shared_ptr<const DescriptionElements> ParsedDescriptions::Elements(TextView key, const TextOf& textOf)
{
    if (auto known = Known(key, &Entry::elements))
        return known;
    const std::optional<std::u16string> text = textOf(key);
    if (!text)
        return nullptr;
    auto elements = std::make_shared<const DescriptionElements>(ParseDescription(*text));
    const std::lock_guard lock(m_mutex);
    auto& remembered = m_byKey[std::u16string(key)].elements;
    if (!remembered)
        remembered = std::move(elements);
    return remembered;
}

std::shared_ptr<const Syntax> ParsedDescriptions::Tree(TextView key, const TextOf& textOf)
{
    if (auto known = Known(key, &Entry::tree))
        return known;
    const auto elements = Elements(key, textOf);
    if (!elements)
        return nullptr;
    auto tree = std::make_shared<const Syntax>(*elements);
    const std::lock_guard lock(m_mutex);
    auto& remembered = m_byKey[std::u16string(key)].tree;
    if (!remembered)
        remembered = std::move(tree);
    return remembered;
}

template <class Field>
Field ParsedDescriptions::Known(TextView key, Field Entry::* field)
{
    const std::lock_guard lock(m_mutex);
    const auto found = m_byKey.find(std::u16string_view(key));
    return found != m_byKey.end() ? found->second.*field : nullptr;
}

} // namespace qvHBCI
