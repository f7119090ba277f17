#include "hbci/DataElement.h"
#include "hbci/Occurrence.h"
#include "hbci/SegmentText.h"
#include "hbci/Tokens.h"

namespace qvHBCI {
namespace {

// The head is the first data element.
constexpr Position kFirstBodyPosition = {2, 1};

// Makes room in a group for the first occurrence of each member. A plain element keeps its one value in a group of its
// own, which takes room for it with the value. The names are written only when they are asked for, so they get no room.
void ReserveFor(std::span<const SyntaxNode> members, ValueGroup& group)
{
    if (!members.empty())
        group.Reserve(members.size(), 0);
}

// The elements in front of the first binary block, at most: a separator may be escaped. Inside a block a separator is
// data, and a block of megabytes may hold a great many. Searches as memchr does, many bytes at a step.
size_t ElementCount(std::string_view text)
{
    text = text.substr(0, text.find(kBinaryMark));
    size_t count = 1;
    for (size_t place = text.find(kElementSeparator); place != std::string_view::npos;
         place = text.find(kElementSeparator, place + 1))
        ++count;
    return count;
}

class SegmentReader
{
public:
    explicit SegmentReader(std::string_view text, Position position = {1, 1}) : m_tokens(text, position) {}

    size_t Consumed(std::string_view text) { return text.size() - m_tokens.Rest().size(); }

    SegmentHead ReadHead()
    {
        SegmentHead head;
        if (Variant type = Read(kSegmentTypeFormat); !type.IsEmpty())
            head.type = type.DetachBString();
        for (auto* field : {&head.seqNo, &head.version, &head.refSeqNo}) {
            m_tokens.NextMember();
            if (const Variant number = Read(kHeadNumberFormat); !number.IsEmpty())
                *field = number.lVal;
        }
        if (!m_tokens.NextElement())
            throw Error(kInvalidSyntax, m_tokens.Where());
        return head;
    }

    ValueStore ReadBody(const Syntax& syntax, TextView segmentType) &&
    {
        // Texts are kept in the store's copy of the body, unless it holds a binary block: that may be megabytes, which
        // the store would hold a second time, so the texts of such a segment are made values as they are read.
        std::string_view body = m_tokens.Rest();
        m_keepsTexts = body.find(kBinaryMark) == std::string_view::npos;
        if (m_keepsTexts) {
            body = m_values.KeepText(body);
            m_tokens = TokenReader(body, m_tokens.Where());
        }
        // An element that repeats gives a group for each occurrence. There are no more of them than elements in the
        // text, and counting those is cheaper than growing the list.
        m_values.Reserve(ElementCount(body), 0);
        for (const SyntaxNode& element : syntax.elements) {
            if (&element != &syntax.elements.front())
                NextElement();
            ReadElement(element, segmentType);
        }
        if (!m_tokens.AtSegmentEnd())
            throw ErrorAt(kInvalidSyntax, Detail::ElementSeparator, m_tokens.Where(), m_element);
        return std::move(m_values);
    }

private:
    void ReadElement(const SyntaxNode& node, TextView segmentType)
    {
        m_element = {&node};
        for (LONG number = 1; number <= node.count.max; ++number) {
            if (number > 1)
                NextElement();
            m_element.number = number;
            m_member = {};
            m_group = nullptr;

            if (!m_tokens.AtElementEnd()) {
                if (node.format.IsGroup())
                    ReadGroup(node);
                else
                    ReadPlain(node);
            } else if (number <= node.count.min && !IsExemptFromMinCount(segmentType, node)) {
                throw ErrorAt(kMissing, Detail::ElementMissingInText, m_tokens.Where(), m_element);
            } else if (m_tokens.AtSegmentEnd()) {
                break;
            } else {
                StorePlaceholder(m_element);
            }
        }
    }

    void ReadGroup(const SyntaxNode& group)
    {
        for (const SyntaxNode& member : group.members) {
            if (&member != &group.members.front())
                NextMember();
            ReadMember(member);
        }
    }

    void ReadMember(const SyntaxNode& node)
    {
        for (LONG number = 1; number <= node.count.max; ++number) {
            if (number > 1)
                NextMember();
            const Occurrence occurrence = {&node, number};
            const bool isEmpty = m_tokens.AtMemberEnd();
            if (node.format.IsGroup())
                ReadInnerGroup(occurrence);
            else
                ReadPlainMember(occurrence);

            if (!isEmpty)
                continue;
            if (number == 1 && node.count.min == 1)
                throw ErrorAt(kMissing, Detail::MemberMissing, m_tokens.Where(), m_element, occurrence);
            if (m_tokens.AtElementEnd())
                break;
            StorePlaceholder(occurrence);
        }
    }

    void ReadInnerGroup(Occurrence group)
    {
        for (const SyntaxNode& member : group.node->members) {
            if (&member != &group.node->members.front())
                NextMember();
            ReadPlainMember({&member, group.number});
        }
    }

    void ReadPlainMember(Occurrence member)
    {
        m_member = member;
        if (!m_tokens.AtMemberEnd())
            ReadPlain(*member.node);
    }

    // A text whose value is the text itself, and a plain number, become values only when they are asked for, where the
    // store keeps texts.
    void ReadPlain(const SyntaxNode& node)
    {
        if (m_keepsTexts && IsNumeric(node.format)) {
            if (const std::optional<WireText> number = TakeNumberText(m_tokens.Rest(), node.format))
                return Store(*number);
        }
        if (!m_keepsTexts || !IsVerbatim(node.format))
            return Store(Read(node.format, node.objectClass));
        WireText text;
        try {
            text = TakeVerbatimText(m_tokens.Rest(), node.format);
        } catch (const Error& failure) {
            throw ValueErrorAt(failure, m_tokens.Where(), m_element, m_member);
        }
        if (text.bytes.empty())
            Store(Variant());
        else
            Store(text);
    }

    Variant Read(const DEFormat& format, TextView objectClass = {})
    {
        try {
            return ReadValue(m_tokens.Rest(), format, objectClass);
        } catch (const Error& failure) {
            throw ValueErrorAt(failure, m_tokens.Where(), m_element, m_member);
        }
    }

    // Hosts go through a list until they find no value, so a gap in it gets a blank one.
    void StorePlaceholder(Occurrence gap)
    {
        if (gap.number < gap.node->count.max && !gap.node->format.IsGroup())
            Store(BlankValue(gap.node->format, gap.node->objectClass));
    }

    template <class Value>
    void Store(Value&& value)
    {
        const Position position = m_tokens.Where();
        if (!m_group) {
            m_group = &m_values.AppendOccurrence(m_element.node->name, m_element.number, position.dataElement);
            ReserveFor(m_element.node->members, *m_group);
        }
        const TextView member = m_member.node ? TextView(m_member.node->name) : TextView();
        m_group->AppendOccurrence(member, m_member.number, position.groupElement, std::forward<Value>(value));
    }

    void NextElement()
    {
        if (!m_tokens.NextElement())
            throw ErrorAt(kInvalidSyntax, Detail::ElementSeparator, m_tokens.Where(), m_element);
    }

    void NextMember()
    {
        if (!m_tokens.NextMember())
            throw ErrorAt(kInvalidSyntax, Detail::MemberSeparator, m_tokens.Where(), m_element, m_member);
    }

    TokenReader m_tokens;
    ValueStore m_values;
    bool m_keepsTexts = false;
    Occurrence m_element;
    Occurrence m_member;
    ValueGroup* m_group = nullptr; // Of the current element, once it has a value.
};

bool IsTypeCharacter(char c)
{
    return platform::IsDigit(c) || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// Most heads are plain, as "HIUPD:12:6:3": a type of letters and digits, and numbers that fit their format. Such a head
// is read as the reader would read it, but without its general road, which every other head takes. Gives the place
// where the body starts, or nothing.
std::optional<size_t> ReadPlainHead(std::string_view text, SegmentHead& head)
{
    size_t place = 0;
    const auto take = [&](auto isPart) {
        const size_t start = place;
        while (place < text.size() && isPart(text[place]))
            ++place;
        return text.substr(start, place - start);
    };
    const std::string_view type = take(IsTypeCharacter);
    if (type.empty() || kSegmentTypeFormat.CheckLength(type.size()) != 0)
        return std::nullopt;
    for (auto* field : {&head.seqNo, &head.version, &head.refSeqNo}) {
        if (place == text.size() || text[place] != kGroupSeparator)
            break;
        ++place;
        const std::string_view digits = take(platform::IsDigit<char>);
        if (kHeadNumberFormat.CheckLength(digits.size()) != 0)
            return std::nullopt;
        if (!digits.empty())
            *field = ValueOfDigits(digits);
    }
    if (place == text.size() || (text[place] != kElementSeparator && text[place] != kSegmentEnd))
        return std::nullopt;
    head.type = BString(type);
    return text[place] == kElementSeparator ? place + 1 : place;
}

} // namespace

SegmentHead ReadSegmentHead(std::string_view text)
{
    size_t bodyStart = 0;
    return ReadSegmentHead(text, bodyStart);
}

SegmentHead ReadSegmentHead(std::string_view text, size_t& bodyStart)
{
    if (SegmentHead head; const auto plainBodyStart = ReadPlainHead(text, head)) {
        bodyStart = *plainBodyStart;
        return head;
    }
    SegmentReader reader(text);
    SegmentHead head = reader.ReadHead();
    bodyStart = reader.Consumed(text);
    return head;
}

ValueStore ReadSegmentBody(std::string_view text, const Syntax& syntax)
{
    SegmentReader reader(text);
    const BString type = reader.ReadHead().type.value_or(BString());
    return std::move(reader).ReadBody(syntax, type);
}

ValueStore ReadSegmentBody(std::string_view text, size_t bodyStart, TextView type, const Syntax& syntax)
{
    return SegmentReader(text.substr(bodyStart), kFirstBodyPosition).ReadBody(syntax, type);
}

} // namespace qvHBCI
