#include "sepa/PainSchema.h"

#include "foundation/XmlTools.h"
#include "frame/Resources.h"
#include "platform/system/CodePage.h"
#include "platform/system/Lasting.h"

const SchemaType::Child* SchemaType::Find(TextView name) const
{
    const auto found = std::ranges::find_if(children, [&](const Child& child) { return name == child.name; });
    return found != children.end() ? &*found : nullptr;
}

const SchemaType::Child* SchemaType::Find(std::string_view utf8Name) const
{
    const auto found = std::ranges::find(children, utf8Name, &Child::utf8Name);
    return found != children.end() ? &*found : nullptr;
}

const SchemaType& SchemaType::TypeOf(TextView name) const
{
    static const platform::Lasting<SchemaType> undeclared;
    const Child* child = Find(name);
    return child ? *child->type : *undeclared;
}

const PainSchema& PainSchema::Of(const PainVersion& version)
{
    struct Schemas
    {
        std::mutex mutex;
        std::map<const PainVersion*, PainSchema> byVersion;
    };
    static platform::Lasting<Schemas> schemas;
    const std::lock_guard lock(schemas->mutex);
    return schemas->byVersion.try_emplace(&version, version).first->second;
}

PainSchema::PainSchema(const PainVersion& version) : m_resource(platform::ToUtf8(version.name) + ".xsd")
{
    for (const xml::Node& definition : LoadXmlResource(m_resource).Root().Elements()) {
        if (definition.LocalName() == u"complexType")
            AddChildren(m_types[definition.Attribute(u"name").value()], definition, false);
    }
}

void PainSchema::AddChildren(SchemaType& type, const xml::Node& group, bool isOptional)
{
    isOptional = isOptional || group.LocalName() == u"choice";
    for (const xml::Node& part : group.Elements()) {
        const bool isPartOptional = isOptional || part.Attribute(u"minOccurs") == u"0";
        if (part.LocalName() == u"element") {
            std::u16string name = part.Attribute(u"name").value();
            std::string utf8Name = platform::ToUtf8(name);
            type.children.push_back(
                {std::move(name), std::move(utf8Name), &m_types[part.Attribute(u"type").value()], isPartOptional});
        } else {
            AddChildren(type, part, isPartOptional);
        }
    }
}

std::optional<std::u16string> PainSchema::Validate(const xml::Document& document) const
{
    std::call_once(m_compiled, [&] { m_validator.emplace(frame::FindResource(m_resource).value()); });
    return m_validator->Validate(document);
}
