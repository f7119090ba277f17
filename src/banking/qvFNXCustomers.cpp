/*
 * Fills a collection with the customers that the user store lists, and finds them by country, bank
 * and user, or by contact name. CreateCustomerCollection makes the object and loads it once;
 * loading again would add the records a second time, since nothing is cleared. Deleting starts
 * from such a fresh collection and hands the found customer's XML to the store.
 */
#include "banking/qvFNXCustomers.h"

#include "banking/StoreAnswer.h"
#include "banking/qvFNXCustomer.h"
#include "foundation/XmlTools.h"
#include "store/Storage.h"

namespace {

// Users give these names, so umlauts and the other letters of Latin-1 have a case too.
bool IsSameName(TextView a, TextView b)
{
    const auto lower = [](char16_t c) {
        // The two cases lie 32 apart, so Ü (220) becomes ü (252). The multiplication sign (215)
        // sits among the capitals and is left out, or it would equal the division sign (247).
        return c >= u'À' && c <= u'Þ' && c != u'×' ? static_cast<char16_t>(c + (u'à' - u'À')) : platform::ToLower(c);
    };
    return std::ranges::equal(a, b, {}, lower, lower);
}

} // namespace

HRESULT FNXCustomers::FindCustomer(LONG lCountryCode, BSTR sBankCode, BSTR sUserID, LONG* plIndex)
{
    return Returning(plIndex, [&] {
        return Items().Find([&](const IPtr<IFNXCustomer>& customer) {
            return Call(customer, &IFNXCustomer::get_CountryCode) == lCountryCode &&
                   IsSameName(Call(customer, &IFNXCustomer::get_BankCode), sBankCode) &&
                   IsSameName(Call(customer, &IFNXCustomer::get_UserID), sUserID);
        });
    });
}

HRESULT FNXCustomers::FindContact(BSTR sContact, LONG* plIndex)
{
    return Returning(plIndex, [&] {
        return Items().Find([&](const IPtr<IFNXCustomer>& customer) {
            return IsSameName(Call(customer, &IFNXCustomer::get_Fields, u"Contact"), sContact);
        });
    });
}

void FNXCustomers::LoadCustomerList()
{
    for (const BString& record : ListedRecords(ExecuteStorage(0, u"<ListCustomersRq/>")))
        Items().Insert(CreateCustomerFromHeader(record));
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
    // The record can vanish between the listing and the deletion, for instance through another
    // process.
    if (CheckStatusCode(answer) == kStatusNotFound)
        throw qvCOM::Error(E_INVALIDARG, GetNodeText(answer, u"Status/StatusDesc"));
}
