// What both user stores do alike with requests, records and answers.
#pragma once

#include "foundation/XmlTools.h"

#include <functional>

// The outcome that ends every answer.
struct Status
{
    LONG code = kStatusOK;
    BString text = u"OK";
    bool isBare = false; // It is the whole answer.
};

// Lets `fill` work on the root of a new answer, and appends the status. A failure becomes that status, and what the
// answer holds by then stays in it.
BString BuildAnswer(TextView rootName, const std::function<Status(const xml::Node& answer)>& fill);

// Only inside a catch block: the text that the failure brings itself, if any.
std::optional<BString> CaughtDescription();

// "CreateCustomerRs" for "CreateCustomerRq".
std::u16string AnswerNameOf(const xml::Node& request);

// Throws when the request names no customer.
std::u16string RequestedID(const xml::Node& request);

// The first Customer element at any depth. Without one, the status is MissingRecord.
xml::Node RecordOf(const xml::Node& request);
Status MissingRecord();

// PIN, TAN and NewPIN, in any case. They live in memory only.
bool IsSecretField(TextView name);
void DropSecrets(const xml::Node& record);
