// The phones, generators and lists with which a customer makes TANs, as the bank lists them in HITAB.
#pragma once

#include "banking/TanMethodParameters.h"
#include "foundation/qvFNXCustomerWrapper.h"

// The customer's choice, or else the first active medium. Empty when the method needs no name.
BString GetTanMediumName(const TanMethodParameters& method, const qvFNXCustomerWrapper& customer);
