// A small host: it sets up a PIN/TAN access, lists the accounts, prints the balance and statement of the first, and
// sends a SEPA transfer from it, confirmed with a TAN. It is meant for the test bank: anywhere else it moves money.
//
// The bank and the user come from TELLERWORK_BANK_URL, _CODE, _USER, _PIN and _TAN. To build it outside this project:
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
// An amount counts in ten-thousandths.
constexpr CURRENCY kTwelveEurosFifty{12'5000};

std::string Setting(const char* name)
{
    const char* value = std::getenv(name); // NOLINT(concurrency-mt-unsafe): nothing changes the environment.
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

// The SEPA message takes its pain version from the bank's parameters, and writes itself into the segment.
Ptr<IFNXSegment> NewTransfer(const Ptr<IFNXBanking>& banking, const Ptr<IFNXAccount1>& account)
{
    const auto recipient = com::Create<IFNXAccount1>(CLSID_FNXAccount);
    Check(recipient->put_NameEins(Text("Müller & Söhne")));
    Check(recipient->put_IBAN(Text("DE89370400440532013000")));
    Check(recipient->put_BIC(Text("COBADEFFXXX")));

    auto order = Get(banking, &IFNXBanking::NewSegment, Text("HKCCS"), 1);
    const auto message = com::Create<IFNXSepaMessage>(CLSID_FNXSepaMessage);
    Check(message->put_Segment(order.get()));
    Check(message->put_FromAccount(account.get()));

    const auto payment = Get(Get(message, &IFNXSepaMessage::get_Orders), &IFNXSepaOrders::Add);
    Check(payment->put_ToAccount(recipient.get()));
    Check(payment->put_Amount(kTwelveEurosFifty));
    Check(payment->put_CurrencyCode(Text("EUR")));
    Check(payment->put_Purpose(Text("Rechnung 4711")));
    if (const std::string reason = Get(message, &IFNXSepaMessage::Verify); !reason.empty())
        throw std::runtime_error(reason);
    return order;
}

// Enough for the test bank's plain texts. A real host reads requests with an XML parser.
std::string ElementText(const std::string& xml, const std::string& name)
{
    const std::string tag = '<' + name + '>';
    if (xml.find(tag) == std::string::npos)
        return {};
    const size_t start = xml.find(tag) + tag.size();
    return xml.substr(start, xml.find('<', start) - start);
}

// OnCallback(window, request, answer), with the last argument first. The library answers what the host leaves alone.
void AnswerTanRequest(DISPID /*event*/, const DISPPARAMS& arguments)
{
    const std::string request = Text(SysAllocString(arguments.rgvarg[1].bstrVal)).Narrow();
    if (!request.starts_with("<OpenTanDialogRq"))
        return;
    const std::string tan = Setting("TELLERWORK_BANK_TAN");
    std::cout << "  The bank asks: " << ElementText(request, "Challenge") << "\n  The host answers with the TAN\n";
    const Text answer("<OpenTanDialogRs><TAN>" + tan +
                      "</TAN><Status><StatusCode>0</StatusCode><StatusDesc>OK</StatusDesc></Status></OpenTanDialogRs>");
    *arguments.rgvarg[0].pbstrVal = SysAllocString(answer);
}

// The one call covers the order, the bank's challenge and the TAN.
void Transfer(const Ptr<IFNXDialog>& dialog, const Ptr<IFNXSegment>& order)
{
    const auto hub = com::Create<IFNXStorage>(CLSID_FNXStorage);
    const com::Listener listener(hub.get(), DFNXBankingEvents::kIid, AnswerTanRequest);
    std::cout << "\nTransfer\n";
    Execute(dialog, order);
    std::cout << "  The bank says: " << Get(dialog, &IFNXDialog::get_HBCIResult) << '\n';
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
    Transfer(dialog, NewTransfer(banking, account));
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
