// The requests that ask the user for a PIN or a TAN.
#pragma once

#include "banking/TanMethodParameters.h"
#include "qvcom/Upcalls.h" // Declares OpenTanDialog.

// Asks for the PIN; empty when none was given. A new PIN in the answer goes to the customer's field NewPIN.
BString QueryPin(IFNXCustomer* customer);
