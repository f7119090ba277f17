// A small host: it sets up a PIN/TAN access, lists the accounts, and prints the balance and statement of the first.
//
// The bank and the user come from TELLERWORK_BANK_URL, _CODE, _USER and _PIN. To build it outside this project:
//
//     c++ -std=c++20 Demo.cpp $(pkg-config --cflags --libs tellerwork)
#include "Com.h"

#include <cstdlib>
#include <iostream>

using com::As;
using com::Check;
using com::Get;
using com::Ptr;
using com::Text;
using com::Value;

namespace {

constexpr LONG kGermany = 280;
constexpr LONG kFirstErrorCode = 9000;
// The newest HKSAL and HKKAZ that name an account by its number, as NewOrder does.
constexpr LONG kNewestOrderVersion = 6;

std::string Setting(const char* name)
{
    const char* value = std::getenv(name);
    if (!value)
        throw std::runtime_error(std::string(name) + " is not set");
    return value;
}

// The library stores the customer; a later run finds it in IFNXBanking::Customers.
Ptr<IFNXCustomer> CreateAccess(const Ptr<IFNXBanking>& banking)
{
    auto customer = Get(banking, &IFNXBanking::NewCustomer, kGermany, Text(Setting("TELLERWORK_BANK_CODE")),
                        Text(Setting("TELLERWORK_BANK_USER")));
    const std::pair<std::string, std::string> fields[] = {
        {"CommunicationsService", std::to_string(fnxTransServiceHTTPBase64)},
        {"CommunicationsAddress", Setting("TELLERWORK_BANK_URL")},
        {"HBCIVersion", "300"},
        {"SecurityMediaDetailID", "Pin.TAN.Zweischrittverfahren"},
    };
    for (const auto& [name, value] : fields)
        Check(customer->put_Fields(Text(name), Text(value)));
    return customer;
}

// A call succeeds whenever the bank has answered. Whether it has agreed is in the dialog's result.
void CheckAccepted(const Ptr<IFNXDialog>& dialog)
{
    if (Get(dialog, &IFNXDialog::get_HBCIResultCode) >= kFirstErrorCode)
        throw std::runtime_error("The bank says: " + Get(dialog, &IFNXDialog::get_HBCIResult));
}

Ptr<IFNXDialog> Begin(const Ptr<IFNXCustomer>& customer, FNXDialogTypes type)
{
    auto dialog = Get(customer, &IFNXCustomer::NewDialog, Text(Setting("TELLERWORK_BANK_PIN")));
    Get(dialog, &IFNXDialog::BeginDialog, type, nullptr, nullptr);
    CheckAccepted(dialog);
    return dialog;
}

// Needed once: the bank gives this installation an id, and names the user's TAN methods.
void Synchronise(const Ptr<IFNXCustomer>& customer)
{
    const auto dialog = Begin(customer, fnxDialogSynchronizeCustomerSystemID);
    std::cout << "Synchronised as " << Get(dialog, &IFNXDialog::get_SynchronizationResult).Narrow() << '\n';
    Get(dialog, &IFNXDialog::EndDialog, nullptr);
}

void ListAccounts(const Ptr<IFNXAccounts>& accounts)
{
    std::cout << "\nAccounts\n";
    for (LONG index = 0; index < Get(accounts, &IFNXAccounts::get_Count); ++index) {
        const auto account = As<IFNXAccount1>(Get(accounts, &IFNXAccounts::get_Item, index).get());
        std::cout << "  " << Get(account, &IFNXAccount1::get_IBAN) << "  " << Get(account, &IFNXAccount::get_AcctName)
                  << ", " << Get(account, &IFNXAccount::get_NameEins) << '\n';
    }
}

// A name ends in the number of its occurrence. A plain data element is element 1 of a group of its own.
void Put(const Ptr<IFNXSegment>& segment, const Value& group, const Value& element, const Value& value)
{
    Check(segment->put_Item(group, element, value));
}

Value Item(const Ptr<IFNXSegment>& segment, const Value& group, const Value& element)
{
    return Get(segment, &IFNXSegment::get_Item, group, element);
}

// An order about one account, in the version that suits the bank's parameters for it.
Ptr<IFNXSegment> NewOrder(const Ptr<IFNXBanking>& banking, const Ptr<IFNXAccount1>& account, const std::string& type,
                          const std::string& parameterType)
{
    const auto parameters =
        Get(account, &IFNXAccount1::FindOptimalBPDSegment, Text(parameterType), kNewestOrderVersion);
    if (!parameters)
        throw std::runtime_error("The bank does not offer " + type);
    auto order = Get(banking, &IFNXBanking::NewSegment, Text(type), Get(parameters, &IFNXSegment::get_Version));
    Put(order, "AuftraggeberKontoverbindung1", "Kontonummer1", Get(account, &IFNXAccount::get_AccountNumber));
    Put(order, "AuftraggeberKontoverbindung1", "Kreditinstitutcode1", Get(account, &IFNXAccount::get_BankCode));
    Put(order, "AlleKonten1", 1, false);
    return order;
}

// The first segment of the bank's answer; empty when it has nothing to tell.
Ptr<IFNXSegment> Execute(const Ptr<IFNXDialog>& dialog, const Ptr<IFNXSegment>& order)
{
    const auto message = Get(dialog, &IFNXDialog::ExecuteSegment, order.get());
    CheckAccepted(dialog);
    const auto transaction = Get(Get(message, &IFNXMessage::get_Transactions), &IFNXTransactions::get_Item, 0);
    const auto answers = Get(transaction, &IFNXTransaction::get_ResponseSegments);
    return Get(answers, &IFNXSegments::get_Count) > 0 ? Get(answers, &IFNXSegments::get_Item, 0) : nullptr;
}

void PrintBalance(const Ptr<IFNXSegment>& balance)
{
    const auto booked = [&](const std::string& element) { return Item(balance, "GebuchterSaldo1", element).Narrow(); };
    std::cout << "\nBalance\n  " << (booked("SollHabenKennzeichen1") == "D" ? "-" : "") << booked("Wert1") << ' '
              << booked("Waehrung1") << " on " << booked("Datum1") << '\n';
}

// Binary data come as an object, here with the statement in the SWIFT format MT 940.
void PrintStatement(const Ptr<IFNXSegment>& statement)
{
    const Value booked = Item(statement, "GebuchteUmsaetze1", 1);
    std::cout << "\nStatement" << Get(As<IFNXDataObject2>(booked.punkVal), &IFNXDataObject2::GetString) << '\n';
}

void Run()
{
    const auto banking = com::Create<IFNXBanking>(CLSID_FNXBanking);
    const auto customer = CreateAccess(banking);
    Synchronise(customer);

    // The first standard dialog brings the accounts and their IBANs.
    const auto dialog = Begin(customer, fnxDialogStandard);
    const auto accounts = Get(As<IFNXCustomer5>(customer.get()), &IFNXCustomer5::get_Accounts);
    ListAccounts(accounts);

    const auto account = As<IFNXAccount1>(Get(accounts, &IFNXAccounts::get_Item, 0).get());
    if (const auto balance = Execute(dialog, NewOrder(banking, account, "HKSAL", "HISALS")))
        PrintBalance(balance);
    if (const auto statement = Execute(dialog, NewOrder(banking, account, "HKKAZ", "HIKAZS")))
        PrintStatement(statement);
    Get(dialog, &IFNXDialog::EndDialog, nullptr);
}

} // namespace

int main()
{
    CoInitialize(nullptr);
    int status = EXIT_SUCCESS;
    try {
        Run();
    } catch (const std::exception& error) {
        std::cerr << "demo: " << error.what() << '\n';
        status = EXIT_FAILURE;
    }
    CoUninitialize();
    return status;
}
