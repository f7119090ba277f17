// The INI user store, which is the default. A customer's ID is "CountryCode:BankCode:UserID". The store keeps nothing
// in memory, and a change holds a lock from reading the file to replacing it.
#pragma once

#include "platform/xml/Dom.h"
#include "qvcom/qvCOM.h"

// Each takes the root of a request and gives the answer, whose status reports any failure.
BString ListCustomersIni(const xml::Node& request);
BString ReadCustomerIni(const xml::Node& request);
BString SaveCustomerIni(const xml::Node& request);
BString DeleteCustomerIni(const xml::Node& request);
BString IsValidCustomerIni(const xml::Node& request);

// Appends the record of every listed customer. Throws unless each can be read whole.
void ExportCustomersIni(const xml::Node& parent);
