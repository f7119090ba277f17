#include "banking/AccountFields.h"

#include "foundation/XmlTools.h"

AccountFields::AccountFields(TextView xml) : m_element(xml.empty() ? xml::Node() : LoadXML(xml).Root()) {}

BString AccountFields::Get(TextView name) const
{
    if (!m_element)
        return name == kBIC ? m_loneBIC : BString();
    const xml::Node field = m_element.Child(name);
    return field ? BString(field.Text()) : BString();
}

BString AccountFields::Select(TextView path)
{
    if (!m_element && (m_loneBIC.IsEmpty() || xml::IsValidName(path)))
        return Get(path);
    return GetNodeText(Element(), path);
}

void AccountFields::Set(TextView name, TextView value)
{
    if (!xml::IsValidText(value))
        throw qvCOM::Exception(E_INVALIDARG);
    if (!m_element && name == kBIC)
        m_loneBIC = value;
    else if (xml::IsValidName(name))
        SetElementText(Element(), name, value);
    else
        throw qvCOM::Exception(E_INVALIDARG);
}

const xml::Node& AccountFields::Element()
{
    if (!m_element) {
        m_element = LoadXML(u"<Account/>").Root();
        if (!m_loneBIC.IsEmpty())
            SetElementText(m_element, kBIC, std::exchange(m_loneBIC, {}));
    }
    return m_element;
}
