// The XML record of a customer, and its way to and from the user store. The record is a Customer element with one child
// for each field, or only the CustomerHeader of a list until more is needed. It never holds a PIN or a TAN.
#pragma once

#include "platform/xml/Dom.h"
#include "qvcom/qvCOM.h"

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

    // These read the full record from the store when the header does not suffice.
    xml::Node FindField(TextView path);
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
    void ReadCustomer();
    void TakeFromAnswer(TextView answer);

    BString m_unparsed;
    xml::Document m_document;
    bool m_isStored = false;
    bool m_isChanged = false;
};
