// One bank access of one user. Everything that is known of it is a named field.
#pragma once

#include "frame/Object.h"

// A customer that is not in the user store yet. A temporary one keeps all its fields in memory and is never saved.
IPtr<IFNXCustomer> CreateCustomerObject(LONG countryCode, TextView bankCode, TextView userID, bool temporary);

// A stored customer, from the text of its CustomerHeader or Customer element.
IPtr<IFNXCustomer> CreateCustomerFromHeader(TextView recordXml);
