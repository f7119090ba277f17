// Which version of an order an account can use, going by the parameter data of its customer.
#pragma once

#include "qvcom/qvCOM.h"

// Whether the bank takes an account number and a bank code where an order asks for IBAN and BIC.
bool GetNationalAccountAllowed(IFNXCustomer& customer);

// The bank's parameter segment of the highest version that the UPD allow and whose ordering account `account` can fill;
// empty when there is none. `type` is that of the order ("HKCCS") or of its parameters ("HICCSS"). A `maxVersion` of 0
// or less is no limit.
IPtr<IFNXSegment> FindOptimalBPDSegment(IFNXAccount1& account, TextView type, LONG maxVersion);
