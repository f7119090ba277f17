// Which of the bank's TAN methods a customer uses. A method is named by its security function, such as "942".
#pragma once

#include "banking/TanMethodParameters.h"
#include "foundation/qvFNXCustomerWrapper.h"
#include "messages/SecurityCodes.h"

#include <optional>

// The values of TanMethodParameters::TanProcess.
inline constexpr LONG kTanBeforeOrder = 1;
inline constexpr LONG kTanAfterOrder = 2;

// Of a list with commas.
BString FirstSecurityFunction(TextView list);

// The customer's choice, which may be a list, or else the first that the bank allows. Empty while it allows none.
BString GetSecurityFunction(const qvFNXCustomerWrapper& customer);

// The first method of the newest HITANS that the customer's choice names, which then becomes that choice. None for the
// one-step procedure; throws when the bank has no such method.
std::optional<TanMethodParameters> GetTanMethodParameters(const qvFNXCustomerWrapper& customer);

[[noreturn]] void ThrowInvalidSecurityFunction(TextView function);
// For a user who has cancelled the request for a TAN or for a further signatory.
[[noreturn]] void ThrowTanAborted();
