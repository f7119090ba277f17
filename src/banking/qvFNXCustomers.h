// The customers that the user store knew at one moment.
#pragma once

#include "frame/Collection.h"

class FNXCustomers
    : public frame::FNXCollectionBase<frame::Object<CLSID_FNXCustomers, IFNXCustomers, ISupportErrorInfo>, IFNXCustomer>
{
public:
    HRESULT FindCustomer(LONG lCountryCode, BSTR sBankCode, BSTR sUserID, LONG* plIndex) final;
    HRESULT FindContact(BSTR sContact, LONG* plIndex) final;

    void LoadCustomerList();
};

// A new collection, filled from the user store.
IPtr<IFNXCustomers> CreateCustomerCollection();

// Removes a customer from the user store. Throws E_INVALIDARG when there is no such customer.
void DeleteCustomerRecord(LONG countryCode, TextView bankCode, TextView userID);
