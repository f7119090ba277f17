// Descriptions that are parsed once and then shared by all threads, both as the list of elements that hosts see and as
// the tree that segments are read and written by. The tree is made from the list, not from the text again.
#pragma once

#include "hbci/Syntax.h"

#include <functional>
#include <mutex>
#include <optional>
#include <unordered_map>

namespace qvHBCI {

using DescriptionElements = std::vector<ElementDescription>;

class ParsedDescriptions
{
public:
    // Asked for the text of a key that is not known yet. Nothing when there is none.
    using TextOf = std::function<std::optional<std::u16string>(TextView key)>;

    // Null when there is no text. A malformed text throws at every call.
    std::shared_ptr<const DescriptionElements> Elements(TextView key, const TextOf& textOf);
    std::shared_ptr<const Syntax> Tree(TextView key, const TextOf& textOf);

private:
    struct Entry
    {
        std::shared_ptr<const DescriptionElements> elements;
        std::shared_ptr<const Syntax> tree;
    };

    // Copies only the pointer that is asked for: each copy is an atomic count up and down.
    template <class Field>
    Field Known(TextView key, Field Entry::* field);

    // Looks a key up as it stands, without a string of its own: every segment that is read asks.
    struct KeyHash
    {
        using is_transparent = void;

        size_t operator()(std::u16string_view key) const { return std::hash<std::u16string_view>()(key); }
    };

    std::mutex m_mutex;
    std::unordered_map<std::u16string, Entry, KeyHash, std::equal_to<>> m_byKey;
};

} // namespace qvHBCI
