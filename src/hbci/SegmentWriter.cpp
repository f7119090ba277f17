#include "hbci/DataElement.h"
#include "hbci/Occurrence.h"
#include "hbci/SegmentText.h"
#include "hbci/Tokens.h"

namespace qvHBCI {
namespace {

// The number of positions that one occurrence takes at its own level.
LONG WidthOf(const SyntaxNode& node)
{
    return node.format.type == fnxFormatGDG ? static_cast<LONG>(node.members.size()) : 1;
}

// The number that follows the element's name in a stored name; 0 for any other name.
LONGLONG OccurrenceInName(TextView name, const SyntaxNode& node)
{
    if (!platform::EqualsNoCase(name.substr(0, node.name.size()), node.name))
        return 0;
    LONGLONG number = 0;
    for (const char16_t c : name.substr(node.name.size())) {
        if (!platform::IsDigit(c) || number > kUnbounded)
            return 0;
        number = number * 10 + (c - u'0');
    }
    return number;
}

// Found from the keys, because trying every occurrence that the description allows can take millions of lookups.
LONG LastStoredOccurrence(const SyntaxNode& node, const KeyList& keys, LONG firstPosition)
{
    LONG last = 0;
    const auto consider = [&](LONGLONG number) {
        if (number <= node.count.max)
            last = std::max(last, static_cast<LONG>(number));
    };
    const auto named = node.format.type == fnxFormatGDG ? std::span(node.members) : std::span(&node, 1);
    for (size_t place = 0; place < keys.Size(); ++place) {
        const Key key = keys.At(place);
        if (key.position >= firstPosition)
            consider((key.position - firstPosition) / WidthOf(node) + 1);
        for (const SyntaxNode& candidate : named)
            consider(OccurrenceInName(key.name, candidate));
    }
    return last;
}

// The occurrences up to this number may hold a value or miss one. Those after it only take up positions.
LONG OccurrencesToVisit(const SyntaxNode& node, LONG minCount, const KeyList& keys, LONG firstPosition)
{
    if (node.count.max <= 1 || (!node.defaultValue.IsEmpty() && node.count.max != kUnbounded))
        return node.count.max;
    return std::min(std::max({1, minCount, LastStoredOccurrence(node, keys, firstPosition)}), node.count.max);
}

// The reader counts a position for every occurrence that the description allows, whether it is used or not.
LONGLONG UnusedPositions(const SyntaxNode& node, LONG visited)
{
    return LONGLONG{node.count.max - visited} * WidthOf(node);
}

class SegmentWriter
{
public:
    explicit SegmentWriter(const ValueStore& values) : m_values(values) {}

    std::string Write(const SegmentHead& head, const Syntax& syntax) &&
    {
        const TextView type = head.type ? head.type->View() : TextView();
        WriteHead(head);
        for (const SyntaxNode& element : syntax.elements) {
            m_tokens.NextElement();
            const bool isRequired = element.count.min > 0 && !IsExemptFromMinCount(type, element);
            WriteElement(element, isRequired ? element.count.min : 0);
        }
        return std::move(m_tokens).End();
    }

private:
    void WriteHead(const SegmentHead& head)
    {
        Insert(head.type ? Variant(*head.type) : Variant(), kSegmentTypeFormat, false);
        for (const auto& number : {head.seqNo, head.version, head.refSeqNo}) {
            m_tokens.NextMember();
            if (number)
                Insert(*number, kHeadNumberFormat, false);
        }
    }

    void WriteElement(const SyntaxNode& node, LONG minCount)
    {
        const LONG count = OccurrencesToVisit(node, minCount, m_values.Keys(), m_tokens.Where().dataElement);
        for (LONG number = 1; number <= count; ++number) {
            if (number > 1)
                m_tokens.NextElement();
            m_element = {&node, number};
            m_member = {};
            m_group = m_values.Find(KeyOf(m_element, m_tokens.Where().dataElement, m_values.Keys()));

            const bool isPresent = node.format.IsGroup() ? WriteGroup(node) : WritePlainElement(node);
            if (!isPresent && number <= minCount)
                throw ErrorAt(kMissing, Detail::ElementMissing, m_tokens.Where(), m_element);
        }
        m_tokens.NextElement(UnusedPositions(node, count));
    }

    bool WritePlainElement(const SyntaxNode& node)
    {
        const Variant* stored = m_group ? m_group->Find(kOnlyValue) : nullptr;
        return Insert(stored ? *stored : node.defaultValue, node.format, m_element.number <= node.count.min);
    }

    bool WriteGroup(const SyntaxNode& group)
    {
        if (!m_group)
            return false;
        for (const SyntaxNode& member : group.members) {
            if (&member != &group.members.front())
                m_tokens.NextMember();
            WriteMember(member);
        }
        return true;
    }

    void WriteMember(const SyntaxNode& node)
    {
        const LONG count = OccurrencesToVisit(node, 1, m_group->Keys(), m_tokens.Where().groupElement);
        for (LONG number = 1; number <= count; ++number) {
            if (number > 1)
                m_tokens.NextMember();
            const Occurrence occurrence = {&node, number};
            const bool isMandatory = number <= node.count.min;
            const bool isPresent =
                node.format.IsGroup() ? WriteInnerGroup(occurrence) : WritePlainMember(occurrence, isMandatory);
            if (!isPresent && isMandatory && number == 1)
                throw ErrorAt(kMissing, Detail::MemberMissing, m_tokens.Where(), m_element, occurrence);
        }
        m_tokens.NextMember(UnusedPositions(node, count));
    }

    bool WriteInnerGroup(Occurrence group)
    {
        const auto& members = group.node->members;
        if (!IsPresent(group)) {
            m_tokens.NextMember(WidthOf(*group.node) - 1);
            return false;
        }
        for (const SyntaxNode& member : members) {
            if (&member != &members.front())
                m_tokens.NextMember();
            const bool isMandatory = member.count.min > 0;
            if (!WritePlainMember({&member, group.number}, isMandatory) && isMandatory)
                throw ErrorAt(kMissing, Detail::InnerMemberMissing, m_tokens.Where(), m_element, m_member);
        }
        return true;
    }

    // Defaults alone make up an inner group only where it has to occur.
    bool IsPresent(Occurrence innerGroup)
    {
        const auto& members = innerGroup.node->members;
        if (innerGroup.number <= innerGroup.node->count.min && !members.front().defaultValue.IsEmpty())
            return true;
        LONGLONG position = m_tokens.Where().groupElement;
        return std::ranges::any_of(members, [&](const SyntaxNode& member) {
            const Occurrence occurrence = {&member, innerGroup.number};
            const Variant* stored = m_group->Find(KeyOf(occurrence, static_cast<LONG>(position++), m_group->Keys()));
            return stored && !stored->IsEmpty();
        });
    }

    // A member that was put counts as present even when its value is empty.
    bool WritePlainMember(Occurrence member, bool isMandatory)
    {
        m_member = member;
        const Variant* stored = m_group->Find(KeyOf(member, m_tokens.Where().groupElement, m_group->Keys()));
        return Insert(stored ? *stored : member.node->defaultValue, member.node->format, isMandatory) || stored;
    }

    // Values that were all put by their positions have no names to match, so none is formed for them.
    Key KeyOf(Occurrence occurrence, LONG position, const KeyList& keys)
    {
        return {keys.HasNames() ? occurrence.Name(m_name) : TextView(), position};
    }

    // False when there is no value.
    bool Insert(const Variant& value, const DEFormat& format, bool isMandatory)
    {
        if (value.IsEmpty())
            return false;
        // Most values have the type of their format already, or are numbers in a text, and are written without a copy.
        if (NeedsNoCoercion(value, format))
            return InsertReady(value, format, isMandatory);
        const Variant coerced = CoerceValue(value, format);
        return !coerced.IsEmpty() && InsertReady(coerced, format, isMandatory);
    }

    // For a value that has the type of its format.
    bool InsertReady(const Variant& value, const DEFormat& format, bool isMandatory)
    {
        try {
            WriteValue(m_tokens.Flush(), value, format);
        } catch (const Error& failure) {
            // The empty text is how an optional value with a minimum length is left out.
            if (failure.HbciCode() != kEmptyContent || isMandatory)
                throw ValueErrorAt(failure, m_tokens.Where(), m_element, m_member);
        }
        return true;
    }

    const ValueStore& m_values;
    TokenWriter m_tokens;
    Occurrence m_element;
    Occurrence m_member;
    const ValueGroup* m_group = nullptr; // Of the current element.
    std::u16string m_name;
};

} // namespace

std::string WriteSegment(const SegmentHead& head, const ValueStore& values, const Syntax& syntax)
{
    return SegmentWriter(values).Write(head, syntax);
}

} // namespace qvHBCI
