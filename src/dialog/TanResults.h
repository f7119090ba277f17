// An order that needs a TAN is answered in a later message than its own. The host knows only the order's message, so
// the answer is moved there.
#pragma once

#include "qvcom/qvCOM.h"

// Replaces the acknowledgements and response segments of the order's message. An HITAN goes to its HKTAN, and every
// other response segment to the other orders.
void MergeTanResults(const IPtr<IFNXMessage>& tanMessage, const IPtr<IFNXMessage>& orderMessage);

// For an order that was never sent, because the bank has refused the message that announced it.
void CopyAcknowledgements(const IPtr<IFNXMessage>& tanMessage, const IPtr<IFNXMessage>& orderMessage);
