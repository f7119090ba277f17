// The user parameter data (UPD): the HIUPA segment and one HIUPD segment for each account. Fill them from bytes with
// frame::LoadObjectFromBytes.
#pragma once

#include "frame/Object.h"

// Saving the object, in whatever way, also puts its segments into the field "UPD" of `owner` while that lives, and
// Clear empties that field.
IPtr<IFNXAccountData> CreateAccountData(TextView userID, frame::Link<IFNXCustomer> owner);

// What a save would write, without telling the owner: the HIUPA, then the other segments.
std::string UserParameterBytes(IFNXAccountData& accountData);
