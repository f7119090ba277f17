// Which ways of maintaining a bank access make sense for its security medium and its bank.
#pragma once

#include "qvcom/qvCOM.h"

#include <initializer_list>

bool IsPinTanMedia(IFNXCustomer& customer);

// Whether this is a PIN/TAN access whose BPD hold a segment of one of the types.
bool OffersForPinTan(IFNXCustomer& customer, std::initializer_list<TextView> parameterTypes);

bool CanChangePinOf(IFNXCustomer& customer);
bool CanChangeKeysOf(IFNXCustomer& customer);
bool CanUpgradeKeysOf(IFNXCustomer& customer);
