// DATE values to and from text. Failures throw ComError.
#pragma once

#include "platform/automation/Text.h"

namespace platform {

SYSTEMTIME LocalTime();

bool IsValidDate(DATE date);

// Runs of Y, M, D, H, N and S, in either case, become year, month, day, hour, minute and second, padded with zeros to
// the length of the run; after the hour, M is the minute. Other characters are copied. The empty pattern gives the
// user's form: "24.12.2024", "18:30:00" or both.
std::u16string FormatDate(DATE date, TextView pattern = {});

// Reads the user's form, and also "2024-12-24".
DATE ParseDate(TextView text);

} // namespace platform
