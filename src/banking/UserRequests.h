// The requests that ask the user for a PIN or a TAN.
#pragma once

#include "banking/TanMethodParameters.h"

// Asks for the PIN; empty when none was given. A new PIN in the answer goes to the customer's field NewPIN.
BString QueryPin(IFNXCustomer* customer);

// The text of an OpenTanDialogRq, for the caller to send. The bank's HITAN and the parameters may each be null.
BString OpenTanDialog(IUnknown* customer, IFNXSegment* challenge, const TanMethodParameters* parameters,
                      TextView customerID, TextView warning);
