// The XML record of a customer, and its way to and from the user store. The record is a Customer element with one child
// for each field, or only the CustomerHeader of a list until more is needed. It never holds a PIN or a TAN.
#pragma once

#include "platform/xml/Dom.h"
#include "qvcom/qvCOM.h"

#include <unordered_map>

class CustomerRecord
{
public:
    // An empty record that the store does not have.
    CustomerRecord() = default;
    // A record that the store has. It is parsed when it is first used, since most entries of a list never are.
    explicit CustomerRecord(TextView xml) : m_unparsed(xml), m_isStored(true) {}

    bool IsStored() const { return m_isStored; }
    void MarkStored() { m_isStored = true; }
    void MarkChanged() { m_isChanged = true; }
    void MarkUnchanged() { m_isChanged = false; }
    bool HasUnsavedChanges() const;

    // These read the full record from the store when the header does not suffice. A field is found by a path below
    // the record element.
    xml::Node FindField(TextView path);
    // Sets the text of the field, which is added as the last child when it is missing, or removes it for an empty text.
    // Throws E_INVALIDARG for a path that selects the record element itself, or a text that XML cannot hold.
    void SetField(TextView path, TextView value);
    // For any other change. The element is the caller's to change until the record is next used.
    xml::Node FullRecord();
    BString Xml();

    // A text that does not parse leaves the old record in place.
    void Replace(TextView xml);

    // Creates or updates the record in the store, and takes over what the store made of it. After a failure the record
    // is as it was.
    void Save();

private:
    xml::Document Document();
    xml::Node Element();
    xml::Node WholeRecord();
    void ReadCustomer();
    void TakeFromAnswer(TextView answer);

    // Most fields are read by their plain name, many times for each message, so the children are indexed by name.
    // The index is made when a field is next read after any change but those of SetField.
    const xml::Node* IndexedField(TextView name);
    void IndexFields();
    void DropIndex() { m_isIndexed = false; }

    // Looks a name up as it is given, without making a string of it.
    struct NameHash
    {
        using is_transparent = void;

        size_t operator()(std::u16string_view name) const { return std::hash<std::u16string_view>{}(name); }
    };

    BString m_unparsed;
    xml::Document m_document;
    std::unordered_map<std::u16string, xml::Node, NameHash, std::equal_to<>> m_fields; // The first child of each name.
    bool m_isIndexed = false;
    bool m_isIndexOfFullRecord = false;
    bool m_isStored = false;
    bool m_isChanged = false;
};
