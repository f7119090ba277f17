// The XML form of one value of a segment, by the format of its data element.
#pragma once

#include "platform/xml/Dom.h"
#include "qvcom/qvCOM.h"

// Gives a new element its content and the attribute "Format".
void ValueToXmlNode(const Variant& value, FNXFormatType format, const xml::Node& element);

// The attribute is not read. An object is made from the ProgID `objectClass`.
Variant XmlNodeToValue(const xml::Node& element, FNXFormatType format, TextView objectClass);
