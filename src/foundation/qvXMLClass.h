// Owns one document of the kind that segments are converted to and from: it declares UTF-16, and it is validated
// against its internal subset when it is loaded. Paths start at the root element.
#pragma once

#include "platform/xml/Dom.h"
#include "qvcom/qvCOM.h"

class qvXMLClass
{
public:
    qvXMLClass() = default;
    explicit qvXMLClass(TextView text) { Load(text); }

    // These replace the document. A parse error throws qvCOM::Error with its reason, source line and position.
    void Load(TextView text);
    void Create(TextView rootName);

    BString GetXml() const;

    // An empty handle when there is no document or no such node.
    xml::Node Root() const;
    xml::Node SelectNode(TextView path) const;
    bool Exists(TextView path) const { return static_cast<bool>(SelectNode(path)); }

    // These throw E_INVALIDARG when there is no such node. An empty value sets nothing.
    BString GetText(TextView path) const;
    void SetAttribute(TextView path, TextView name, TextView value);
    void SetAttributeLong(TextView path, TextView name, LONG value);

private:
    static xml::Document CreateDocument();
    xml::Node RequireNode(TextView path) const;

    xml::Document m_document;
};
