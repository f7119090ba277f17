// What contacts ask of the user store. Each function throws unless the store has done what was asked.
#pragma once

#include "qvcom/qvCOM.h"

#include <vector>

// The headers, and then the whole records, that the store lists.
std::vector<BString> ListContactRecords(TextView filter);

// These give the record as the store now holds it. An unknown id is E_INVALIDARG.
BString ReadContactRecord(TextView id);
BString CreateContactRecord(TextView record);
BString UpdateContactRecord(TextView record);

// A record that is already gone is no failure.
void DeleteContactRecord(TextView record);
