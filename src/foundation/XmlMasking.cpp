#include "foundation/XmlTools.h"

namespace {

constexpr size_t kNone = TextView::npos;
constexpr TextView kSecretElements[] = {u"PIN", u"NewPIN", u"TAN"};

// The name that starts at `position`, without its prefix.
TextView LocalNameAt(TextView text, size_t position)
{
    const TextView name = text.substr(position, text.find_first_of(u" \t\r\n/<>", position) - position);
    return name.substr(name.rfind(u':') + 1);
}

// Where the next tag of this kind, "<" or "</", and of this name starts.
size_t FindTag(TextView text, size_t position, TextView opening, TextView name)
{
    position = text.find(opening, position);
    while (position != kNone && !platform::EqualsNoCase(LocalNameAt(text, position + opening.size()), name))
        position = text.find(opening, position + 1);
    return position;
}

// A secret may hold "</" that nobody has escaped, so the element's own end tag is preferred to the next one.
void MaskElements(TextView text, TextView name, std::u16string& masked)
{
    bool hasEndTag = true;
    for (size_t position = FindTag(text, 0, u"<", name); position != kNone;
         position = FindTag(text, position, u"<", name)) {
        position = text.find(u'>', position);
        if (position == kNone || text[position - 1] == u'/')
            continue;
        const size_t start = position + 1;
        position = hasEndTag ? FindTag(text, start, u"</", name) : kNone;
        hasEndTag = position != kNone;
        if (!hasEndTag)
            position = std::min(text.find(u"</", start), text.size());
        masked.replace(start, position - start, position - start, u'*');
    }
}

} // namespace

std::u16string MaskXmlSecrets(TextView text)
{
    std::u16string masked(text);
    for (const TextView name : kSecretElements)
        MaskElements(text, name, masked);
    return masked;
}

std::u16string MaskXmlSecrets(const xml::Node& node)
{
    return MaskXmlSecrets(node.Xml());
}
