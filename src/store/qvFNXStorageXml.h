// The encrypted XML user store. It keeps every record whole in one document, under a GUID as its ID.
#pragma once

#include "platform/xml/Dom.h"
#include "qvcom/qvCOM.h"

// Each takes the root of a request and gives the answer, whose status reports any failure.
BString ListCustomersXml(const xml::Node& request);
BString ReadCustomerXml(const xml::Node& request);
BString SaveCustomerXml(const xml::Node& request);
BString DeleteCustomerXml(const xml::Node& request);
BString IsValidCustomerXml(const xml::Node& request);
