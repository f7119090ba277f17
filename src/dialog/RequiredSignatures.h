// How many people must confirm an order with a TAN.
#pragma once

#include "foundation/qvFNXCustomerWrapper.h"
#include "hbci/qvFNXSegmentWrapper.h"

// A customer without PIN/TAN parameters cannot tell, and needs none.
bool NeedsTan(const BString& orderType, const qvFNXCustomerWrapper& customer);

// 0 for an order that needs no TAN. Else what the UPD say for the order's account, or failing that the customer field
// "MinimumNumberOfSignatures", or failing that 1.
LONG DetermineNumberOfRequiredSignatures(const qvFNXSegmentWrapper& order, const qvFNXCustomerWrapper& customer);
