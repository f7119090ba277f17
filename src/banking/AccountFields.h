// The fields of an account that its HIUPD segment has no place for: the BIC, the SEPA flag, and whatever a host adds.
// They are the children of an XML element.
#pragma once

#include "platform/xml/Dom.h"
#include "qvcom/qvCOM.h"

class AccountFields
{
public:
    static constexpr TextView kBIC = u"BIC";

    AccountFields() = default;
    // Throws when a text is given that does not parse.
    explicit AccountFields(TextView xml);

    BString Get(TextView name) const;
    // The text of the first node that an XPath selects.
    BString Select(TextView path);
    // Throws E_INVALIDARG, and changes nothing, for a name or a value that XML cannot hold.
    void Set(TextView name, TextView value);

private:
    const xml::Node& Element();

    xml::Node m_element;
    // Most accounts are the other party of a payment and have no other field, so a BIC alone needs no document.
    BString m_loneBIC;
};
