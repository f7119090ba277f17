// The schema of a pain version: which children an element may have and in what order, and the validator. Each is read
// once and shared by all threads.
#pragma once

#include "platform/xml/Dom.h"
#include "sepa/PainVersion.h"

#include <map>
#include <mutex>

struct SchemaType
{
    struct Child
    {
        std::u16string name;
        std::string utf8Name; // To compare with the names in a document.
        const SchemaType* type;
        bool isOptional; // Also one of the alternatives of a choice.
    };

    // Children that are declared later have a greater address. Null for a name that is not declared.
    const Child* Find(TextView name) const;
    const Child* Find(std::string_view utf8Name) const;
    // For a leaf, and for a name that is not declared, this is a type without children.
    const SchemaType& TypeOf(TextView name) const;

    // In the order of the schema, with the alternatives of a choice one after the other.
    std::vector<Child> children;
};

class PainSchema
{
public:
    static const PainSchema& Of(const PainVersion& version);

    explicit PainSchema(const PainVersion& version);

    const SchemaType& DocumentType() const { return m_types.at(u"Document"); }
    // The first reason why the document is invalid; nothing when it is valid.
    std::optional<std::u16string> Validate(const xml::Document& document) const;

private:
    void AddChildren(SchemaType& type, const xml::Node& group, bool isOptional);

    std::string m_resource;
    std::map<std::u16string, SchemaType> m_types;
    // Compiling takes longer than building a payment, and not every host verifies.
    mutable std::once_flag m_compiled;
    mutable std::optional<xml::Schema> m_validator;
};
