// A test bank on loopback, customers of it, and a host that drives their dialogs alike in both modes.
#pragma once

#include "bank/CheckedBank.h"
#include "bank/Server.h"
#include "support/LateBound.h"

#include <condition_variable>
#include <mutex>

#include <gmock/gmock.h>

namespace test {

using Lines = std::vector<std::string>;

enum class Mode
{
    Synchronous,
    Asynchronous
};

// Each operation returns when it is complete and throws its failure. In asynchronous mode that is rebuilt from
// HBCIResultCode and HBCIResult, as a host would have to.
class HostDialog
{
public:
    explicit HostDialog(const IPtr<IFNXDialog>& dialog, Mode mode = Mode::Synchronous);

    IPtr<IFNXMessage> Begin(FNXDialogTypes type = fnxDialogStandard);
    IPtr<IFNXMessage> Execute(const IPtr<IFNXSegment>& order);
    IPtr<IFNXMessage> End();
    // For any other operation.
    void Complete(const std::function<void()>& operation);

    IFNXDialog1* Get() const { return m_dialog.Get(); }
    FNXDialogStates State() const { return Call(m_dialog, &IFNXDialog::get_State); }
    LONG ResultCode() const { return Call(m_dialog, &IFNXDialog::get_HBCIResultCode); }
    std::string Result() const { return Utf8(Call(m_dialog, &IFNXDialog::get_HBCIResult)); }

    // The events since the last call, without progress: "Beginning", "Ready", "complete 3060".
    Lines TakeEvents();

private:
    void Note(DISPID event, LONG value);
    void AwaitCompletion(ULONG references);

    IPtr<IFNXDialog1> m_dialog;
    Mode m_mode;
    std::mutex m_mutex;
    std::condition_variable m_completed;
    bool m_isComplete = false;
    Lines m_events;
    EventSink m_sink;
};

class DialogTest : public testing::Test
{
protected:
    explicit DialogTest(testbank::ServerOptions options = {testbank::Protocol::Tcp});

    // A PIN/TAN access as the user has typed it in. Configure the bank first.
    IPtr<IFNXCustomer> NewCustomer(const std::string& user = "anna", LONG hbciVersion = testbank::kHbci30);
    // The same after its synchronisation, and after its first dialog too. These clear the bank's transcript.
    IPtr<IFNXCustomer> SynchronisedCustomer(const std::string& user = "anna", LONG hbciVersion = testbank::kHbci30);
    IPtr<IFNXCustomer> EstablishedCustomer(const std::string& user = "anna", LONG hbciVersion = testbank::kHbci30);

    // With the PIN that the bank knows.
    IPtr<IFNXDialog> NewDialog(const IPtr<IFNXCustomer>& customer);
    IPtr<IFNXSegment> NewSegment(TextView type, LONG version);
    // HKSAL for the first account.
    IPtr<IFNXSegment> BalanceOrder();
    // A SEPA transfer or debit of 12.50 for the first account. Only the segment is left of it.
    IPtr<IFNXSegment> NewPayment(TextView type, const LateBound& customer);

    testbank::CheckedBank m_bank;
    testbank::Server m_server;
    IPtr<IFNXBanking> m_banking = CreateInstance<IFNXBanking>(CLSID_FNXBanking);

private:
    testbank::Protocol m_protocol;
};

// For TEST_P: derive a suite from this, and name it in TEST_IN_BOTH_MODES.
class BothModes : public DialogTest, public testing::WithParamInterface<Mode>
{
protected:
    using DialogTest::DialogTest;

    bool IsAsynchronous() const { return GetParam() == Mode::Asynchronous; }
    HostDialog Open(const IPtr<IFNXCustomer>& customer) { return HostDialog(NewDialog(customer), GetParam()); }
};

std::string ModeName(const testing::TestParamInfo<Mode>& mode);

#define TEST_IN_BOTH_MODES(Suite)                                                                                      \
    INSTANTIATE_TEST_SUITE_P(, Suite, testing::Values(test::Mode::Synchronous, test::Mode::Asynchronous),              \
                             test::ModeName)

// Answers every TAN request of the process with the TAN that the bank's users have by default.
EventSink UserWithTan();

std::string Field(const IPtr<IFNXCustomer>& customer, TextView name);
void SetField(const IPtr<IFNXCustomer>& customer, TextView name, const std::string& value);

IPtr<IFNXTransaction> FirstTransaction(const IPtr<IFNXMessage>& message);
// A value of the first segment that answers the first order.
std::string AnswerValue(const IPtr<IFNXMessage>& message, const Variant& group, const Variant& element);

// The text that the library shows for a message key.
std::string MessageText(const char* key);

} // namespace test
