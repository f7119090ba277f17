// Reading what the user store answers to customers and contacts.
#pragma once

#include "platform/xml/Dom.h"
#include "qvcom/qvCOM.h"

// The node that holds the status and the results. A failing status is thrown, also when it is the whole answer.
xml::Node LoadStoreAnswer(TextView answer);

// The texts of the headers, and then of the whole records, in the answer to a list request.
std::vector<BString> ListedRecords(TextView answer);
