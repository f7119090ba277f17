// A whole dialog over loopback TCP: begin, one balance, end. The test bank's work is part of the time.
#include "Bench.h"
#include "bank/Bank.h"
#include "bank/Server.h"
#include "qvcom/qvCOM.h"

namespace {

// The address comes from the running server, so the server has to exist before the customer is set
// up.
IPtr<IFNXCustomer> NewCustomer(const IPtr<IFNXBanking>& banking, const testbank::Server& server)
{
    const auto customer = Call(banking, &IFNXBanking::NewCustomer, 280, u"12345678", u"anna");
    Call(customer, &IFNXCustomer::put_Fields, u"CommunicationsService", u"2");
    Call(customer, &IFNXCustomer::put_Fields, u"CommunicationsAddress", BString(server.Address()));
    Call(customer, &IFNXCustomer::put_Fields, u"HBCIVersion", u"300");
    Call(customer, &IFNXCustomer::put_Fields, u"SecurityMediaDetailID", u"Pin.TAN.Zweischrittverfahren");
    return customer;
}

IPtr<IFNXDialog> Begin(const IPtr<IFNXCustomer>& customer, FNXDialogTypes type)
{
    const auto dialog = Call(customer, &IFNXCustomer::NewDialog, u"12345");
    Call(dialog, &IFNXDialog::BeginDialog, type, u"", nullptr);
    return dialog;
}

IPtr<IFNXSegment> BalanceOrder(const IPtr<IFNXBanking>& banking)
{
    const auto order = Call(banking, &IFNXBanking::NewSegment, u"HKSAL", 6);
    Call(order, &IFNXSegment::put_Item, u"AuftraggeberKontoverbindung1", u"Kontonummer1", u"1234567890");
    Call(order, &IFNXSegment::put_Item, u"AuftraggeberKontoverbindung1", u"Kreditinstitutcode1", u"12345678");
    Call(order, &IFNXSegment::put_Item, u"AlleKonten1", 1, false);
    return order;
}

void BeginBalanceEnd(benchmark::State& state)
{
    testbank::Bank bank;
    // Constructed from bank and declared after it, so the server is destroyed first and never
    // outlives the bank it was given.
    const testbank::Server server(bank, {testbank::Protocol::Tcp});
    const auto banking = CreateInstance<IFNXBanking>(CLSID_FNXBanking);
    const auto customer = NewCustomer(banking, server);
    // Both dialogs run on the customer object that the timed loop uses, so whatever they leave in
    // it is already there when the timing starts.
    for (const FNXDialogTypes type : {fnxDialogSynchronizeCustomerSystemID, fnxDialogStandard})
        Call(Begin(customer, type), &IFNXDialog::EndDialog, nullptr);

    for ([[maybe_unused]] const auto iteration : state) {
        const auto dialog = Begin(customer, fnxDialogStandard);
        // The order is built anew in each iteration, so creating and filling the segment is part
        // of the time.
        Call(dialog, &IFNXDialog::ExecuteSegment, BalanceOrder(banking));
        Call(dialog, &IFNXDialog::EndDialog, nullptr);
    }
    // Checked after the loop, so that the check itself is not timed.
    if (!bank.TakeMistakes().empty())
        state.SkipWithError("The bank has seen a mistake.");
    bench::ReportPeakMemory(state);
}
// The CPU time is that of all threads of the process, not only of the one that runs the loop.
// Wall-clock time decides how many iterations are run, because waiting for the socket uses hardly
// any CPU.
BENCHMARK(BeginBalanceEnd)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

} // namespace
