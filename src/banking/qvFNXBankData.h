// The bank parameter data (BPD): the HIBPA segment and one parameter segment for each order and version that the bank
// supports. Fill them from bytes with frame::LoadObjectFromBytes.
#pragma once

#include "frame/Object.h"

// Saving the object, in whatever way, also puts its segments into the field "BPD" of `owner` while that lives.
IPtr<IFNXBankData> CreateBankData(LONG countryCode, TextView bankCode, frame::Link<IFNXCustomer> owner);

// What a save would write, without telling the owner.
std::string BankParameterBytes(IFNXBankData& bankData);
