// Hosts that run for a long time, and hosts that serve many customers at once.
#include "host/dialog/DialogFixture.h"

#include "platform/system/CodePage.h"
#include "platform/system/File.h"
#include "support/Resources.h"

#include <future>

using testing::HasSubstr;
using testing::Not;

namespace test {
namespace {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// Keep both values multiples of the ten rounds below, as the division drops a remainder. This one
// gives 4 dialogs per round, the other 100.
constexpr size_t kDialogs = 40;
#else
constexpr size_t kDialogs = 1000;
#endif

// Numbers start at 0, so the first dialog or thread is synchronous, the second asynchronous, and
// so on.
Mode AlternatingMode(size_t number)
{
    return number % 2 == 0 ? Mode::Synchronous : Mode::Asynchronous;
}

class Endurance : public DialogTest
{
protected:
    // Sends a new balance order each time and reads the amount from the first answer segment, as
    // text with a decimal comma.
    std::string FetchBalance(HostDialog& dialog)
    {
        return AnswerValue(dialog.Execute(BalanceOrder()), u"GebuchterSaldo1", u"Wert1");
    }

    // A server remembers each request, so these dialogs have one that ends with them.
    void RunDialogs(const IPtr<IFNXCustomer>& customer, size_t count)
    {
        const testbank::Server server(m_bank, {testbank::Protocol::Tcp});
        // The server gets a new address in each call, so the customer must be pointed to it first.
        // After the return that address is dead, and the customer needs another before its next
        // dialog.
        SetField(customer, u"CommunicationsAddress", server.Address());
        for (size_t number = 0; number < count; ++number) {
            HostDialog dialog(NewDialog(customer), AlternatingMode(number));
            dialog.Begin();
            // ASSERT leaves only this function, so the caller goes on to its next round after a
            // failure.
            ASSERT_EQ(FetchBalance(dialog), "1234,56");
            dialog.End();
            // Without this the bank's transcript would grow with each dialog and be measured as a
            // leak.
            m_bank.ClearTranscript();
        }
    }

    // From the creation of the access to the first payment.
    void ServeNewCustomer(const std::string& user, Mode mode)
    {
        const auto customer = NewCustomer(user);
        HostDialog dialog(NewDialog(customer), mode);
        dialog.Begin(fnxDialogSynchronizeCustomerSystemID);
        dialog.End();
        // The same dialog object is begun a second time, now as a standard dialog, which also
        // covers reuse after End.
        dialog.Begin();
        EXPECT_EQ(FetchBalance(dialog), "1234,56");
        dialog.Execute(NewPayment(u"HKCCS", Variant(customer)));
        dialog.End();
    }
};

TEST_F(Endurance, DialogsInARowLeaveNothingBehind)
{
    constexpr size_t kRounds = 10;
    // With 100 dialogs a round may grow by less than 1600 bytes. Losing 24 bytes in each dialog
    // makes 2400, which exceeds the limit in every round and leaves none of the three good rounds
    // required.
    constexpr size_t kDialogsPerRound = kDialogs / kRounds;
    // Less than the smallest object takes, so that one lost in each dialog shows.
    constexpr std::ptrdiff_t kToleratedGrowth = 16 * kDialogsPerRound;
    // Running the first dialogs before anything is measured keeps one-time setup out of the
    // baselines.
    auto customer = EstablishedCustomer();
    // A connection still closing would raise the descriptor and thread counts taken next and so
    // hide a later leak.
    ASSERT_TRUE(m_server.WaitUntilDisconnected());
    const size_t descriptors = DescriptorCount();
    const size_t threads = ThreadCount();

    std::array<std::ptrdiff_t, kRounds> growths{};
    for (std::ptrdiff_t& growth : growths) {
        const size_t bytes = AllocatedBytes();
        RunDialogs(customer, kDialogsPerRound);
        // The subtraction is unsigned and wraps when memory shrinks; the cast turns that back into
        // a negative growth, such as -200 for 5000 after 5200.
        growth = static_cast<std::ptrdiff_t>(AllocatedBytes() - bytes);
    }

    // Threads may need a moment to finish, so this polls instead of comparing once.
    EXPECT_TRUE(Eventually([&] { return ThreadCount() <= threads; })) << ThreadCount() << " threads, not " << threads;
    EXPECT_LE(DescriptorCount(), descriptors);
    // A leak shows in every round. Caches, of which the allocator has its own, grow only in some.
    EXPECT_THAT(growths, testing::Contains(testing::Lt(kToleratedGrowth)).Times(testing::Ge(3)));

    // Shows that the check can fail: with the customer and the banking object still held, the
    // library must refuse. Once both are released, each component has to agree.
    EXPECT_FALSE(CanUnloadNow("lib/libtellerwork.so"));
    customer = nullptr;
    m_banking = nullptr;
    for (const std::string component : {"", "_transport", "_security", "_dialogs", "_records"})
        EXPECT_TRUE(CanUnloadNow("lib/libtellerwork" + component + ".so")) << component;
}

TEST_F(Endurance, EightThreadsWorkEachWithTheirOwnCustomerAndDialog)
{
    const Lines users = {"anna", "bernd", "carla", "dirk", "eva", "frank", "gerda", "hans"};
    // Replaces the default users before any customer is created. Each gets a system ID derived
    // from its name, such as SYSTEM-anna, so that a mix-up between threads can be recognised at
    // the end.
    m_bank.Configure([&](testbank::BankConfig& config) {
        config.users.clear();
        for (const std::string& user : users)
            config.users.push_back({.id = user, .systemId = "SYSTEM-" + user});
    });
    const std::filesystem::path log = Home() / "trace.txt";
    Call(m_banking, &IFNXBanking::put_Options, u"HbciLogFile", platform::FromUtf8(log.string()));
    Call(m_banking, &IFNXBanking::put_Options, u"IsTraceOn", u"1");
    // Relaxed, since a counter that orders the threads would hide their races from the thread sanitizer.
    std::atomic<size_t> monitorEvents = 0;
    const EventSink monitor(CreateInstance<IUnknown>(CLSID_FNXMonitor).Get(), DFNXMonitorEvents::kIid,
                            [&](DISPID, const auto&) { monitorEvents.fetch_add(1, std::memory_order_relaxed); });
    const EventSink userWithTan = UserWithTan();

    std::vector<std::future<void>> threads;
    for (const std::string& user : users) {
        // The mode is worked out on this thread, before the new future is added, so size() is
        // still the index of this user. The reference to user stays valid because it refers to an
        // element of users.
        threads.push_back(std::async(std::launch::async,
                                     [&, mode = AlternatingMode(threads.size())] { ServeNewCustomer(user, mode); }));
    }
    // Waits for each thread in turn and rethrows here what its work has thrown.
    std::ranges::for_each(threads, &std::future<void>::get);

    Lines payers;
    // Threads finish in any order, so the payers are compared without regard to it. Each user must
    // appear exactly once.
    for (const testbank::Payment& payment : m_bank.Payments())
        payers.push_back(payment.signers.at(0));
    EXPECT_THAT(payers, testing::UnorderedElementsAreArray(users));
    EXPECT_GT(monitorEvents, 0U);

    const std::string trace = platform::ReadFile(log);
    // The trace must not contain the TAN that the sink hands out for the payments.
    EXPECT_THAT(trace, Not(HasSubstr("654321")));
    // A newly created banking object has to list the customers too, so they are not tied to the
    // one that made them.
    const auto customers = Call(CreateInstance<IFNXBanking>(CLSID_FNXBanking), &IFNXBanking::get_Customers);
    ASSERT_EQ(Call(customers, &IFNXCustomers::get_Count), std::ssize(users));
    for (LONG index = 0; index < std::ssize(users); ++index) {
        const auto customer = Call(customers, &IFNXCustomers::get_Item, index);
        const std::string systemID = "SYSTEM-" + Field(customer, u"UserID");
        EXPECT_EQ(Field(customer, u"CustomerSystemID"), systemID);
        EXPECT_THAT(trace, HasSubstr(systemID));
    }
}

} // namespace
} // namespace test
