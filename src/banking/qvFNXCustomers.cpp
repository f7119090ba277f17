#include "banking/qvFNXCustomers.h"

#include "banking/qvFNXCustomer.h"
#include "foundation/XmlTools.h"
#include "store/Storage.h"

HRESULT FNXCustomers::FindCustomer(LONG lCountryCode, BSTR sBankCode, BSTR sUserID, LONG* plIndex)
{
    return Returning(plIndex, [&] {
        return Items().Find([&](const IPtr<IFNXCustomer>& customer) {
            return Call(customer, &IFNXCustomer::get_CountryCode) == lCountryCode &&
                   Call(customer, &IFNXCustomer::get_BankCode) == sBankCode &&
                   Call(customer, &IFNXCustomer::get_UserID) == sUserID;
        });
    });
}

HRESULT FNXCustomers::FindContact(BSTR sContact, LONG* plIndex)
{
    return Returning(plIndex, [&] {
        return Items().Find([&](const IPtr<IFNXCustomer>& customer) {
            return Call(customer, &IFNXCustomer::get_Fields, u"Contact") == sContact;
        });
    });
}

void FNXCustomers::LoadCustomerList()
{
    const xml::Node answer = LoadStoreAnswer(ExecuteStorage(0, u"<ListCustomersRq/>"));
    for (const TextView path : {u"//CustomerHeader", u"//Customer"}) {
        for (const xml::Node& record : answer.SelectNodes(path))
            Items().Insert(CreateCustomerFromHeader(record.Xml()));
    }
}

IPtr<IFNXCustomers> CreateCustomerCollection()
{
    const auto customers = frame::Make<FNXCustomers>();
    customers->LoadCustomerList();
    return customers;
}

void DeleteCustomerRecord(LONG countryCode, TextView bankCode, TextView userID)
{
    const auto customers = CreateCustomerCollection();
    const LONG index = Call(customers, &IFNXCustomers::FindCustomer, countryCode, bankCode, userID);
    const auto customer = Call(customers, &IFNXCustomers::get_Item, index);
    const xml::Node answer = LoadStoreAnswer(StorageDelete(Call(customer, &IFNXCustomer::get_Fields, u"XML")));
    if (CheckStatusCode(answer) == kStatusNotFound)
        throw qvCOM::Error(E_INVALIDARG, GetNodeText(answer, u"Status/StatusDesc"));
}
