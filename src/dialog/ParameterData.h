// Taking over the bank and user parameter data (BPD, UPD) that come with an initialisation, and storing them.
#pragma once

#include "foundation/qvFNXCustomerWrapper.h"

#include <span>

struct ReceivedUserData
{
    IPtr<IFNXSegment> user;      // HIUPA
    IPtr<IFNXSegments> accounts; // HIUPD; empty when the bank has sent none.
};

// From the answers to HKVVB. New BPD replace the customer's at once; the UPD are only collected.
void TakeOverParameterData(std::span<const IPtr<IFNXSegment>> segments, const qvFNXCustomerWrapper& customer,
                           ReceivedUserData& received);

// These put what has changed into the customer record, where the settings allow it, and are true when they have. A
// failed save is traced.
bool PersistBankData(const qvFNXCustomerWrapper& customer);
bool PersistUserData(const qvFNXCustomerWrapper& customer, const ReceivedUserData& received);

// These write to the user store. A failed save is traced.
void SaveCustomerInStore(const qvFNXCustomerWrapper& customer);
void StoreAllowedSecurityFunctions(const qvFNXCustomerWrapper& customer, TextView list);
