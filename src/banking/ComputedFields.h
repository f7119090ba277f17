// The fields of a customer that follow from its other fields, the bank parameter data and the kind of its security
// medium. They keep nothing: every read applies the rule again.
#pragma once

#include "qvcom/qvCOM.h"

class FNXCustomer;

using FieldRule = BString (*)(FNXCustomer& customer);

// The rule for a name in any case; null when the field is not computed.
FieldRule FindComputedField(TextView name);
