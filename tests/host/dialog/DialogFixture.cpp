/*
 * Runs bank dialogs against an in-process test bank the way a host would, and prepares the
 * customers, orders and payments for them. Begin, Execute and End pass their call to Complete,
 * which in asynchronous mode waits for the completion event and then turns the dialog's result
 * into an exception if it failed. Note receives the events and shares a flag and an event list
 * with the waiting test thread under one mutex. Customers are built in stages, each stage running
 * one more dialog on top of the previous one.
 */
#include "host/dialog/DialogFixture.h"

#include "home/Home.h"
#include "platform/system/CodePage.h"
#include "platform/system/Module.h"

#include <map>
#include <thread>

using platform::FromUtf8;

namespace test {
namespace {

constexpr LONG kGermany = 280;
constexpr std::chrono::seconds kPatience(90);

// Note looks states up with at(), so a state without an entry here throws std::out_of_range out of
// the event handler.
const std::map<LONG, std::string> kStateNames = {
    {fnxDialogIdle, "Idle"},           {fnxDialogBeginning, "Beginning"}, {fnxDialogReady, "Ready"},
    {fnxDialogExecuting, "Executing"}, {fnxDialogEnding, "Ending"},       {fnxDialogAborted, "Aborted"},
};

// Reads the count through the value that Release returns: with 2 references, AddRef makes it 3 and
// Release returns 2. The result is a snapshot, since another thread can change the count right
// afterwards.
ULONG ReferenceCount(IUnknown& object)
{
    object.AddRef();
    return object.Release();
}

// Argument 1 is the request text and argument 2 a pointer to the BSTR that takes the answer.
// Detach gives up ownership of the string, so whoever raised the event has to free it. Requests of
// another kind leave the answer untouched.
void GiveTan(DISPID /*event*/, const std::vector<VARIANT>& arguments)
{
    constexpr TextView kAnswer = u"<OpenTanDialogRs><TAN>654321</TAN><Status><StatusCode>0</StatusCode>"
                                 u"<StatusDesc>OK</StatusDesc></Status></OpenTanDialogRs>";
    if (TextView(arguments.at(1).bstrVal).find(u"<OpenTanDialogRq") != TextView::npos)
        *arguments.at(2).pbstrVal = BString(kAnswer).Detach();
}

} // namespace

// The sink's handler captures this, so the object must stay where it was built; the mutex member
// already rules out copying and moving. As m_sink is declared last, the mutex and the event list
// exist before the first event can arrive.
HostDialog::HostDialog(const IPtr<IFNXDialog>& dialog, Mode mode)
    : m_dialog(Query<IFNXDialog1>(dialog)),
      m_mode(mode),
      m_sink(dialog.Get(), DFNXDialogEvents::kIid,
             [this](DISPID event, const std::vector<VARIANT>& arguments) { Note(event, arguments.at(0).lVal); })
{
    Call(m_dialog, &IFNXDialog::put_Asynchronous, mode == Mode::Asynchronous);
}

IPtr<IFNXMessage> HostDialog::Begin(FNXDialogTypes type)
{
    IPtr<IFNXMessage> message;
    Complete([&] { message = Call(m_dialog, &IFNXDialog::BeginDialog, type, u"", nullptr); });
    return message;
}

IPtr<IFNXMessage> HostDialog::Execute(const IPtr<IFNXSegment>& order)
{
    IPtr<IFNXMessage> message;
    Complete([&] { message = Call(m_dialog, &IFNXDialog::ExecuteSegment, order); });
    return message;
}

IPtr<IFNXMessage> HostDialog::End()
{
    IPtr<IFNXMessage> message;
    Complete([&] { message = Call(m_dialog, &IFNXDialog::EndDialog, nullptr); });
    return message;
}

void HostDialog::Complete(const std::function<void()>& operation)
{
    // Taken before the operation starts, so that references held by its worker are not part of the
    // baseline that AwaitCompletion waits to return to.
    const ULONG references = ReferenceCount(*m_dialog);
    operation();
    // A synchronous operation has finished by now, and its failure has left through operation() as
    // an exception.
    if (m_mode == Mode::Synchronous)
        return;
    AwaitCompletion(references);

    const LONG code = ResultCode();
    const BString text = FromUtf8(Result());
    // Negative codes are passed on unchanged, while the library's own error numbers first go
    // through ControlError. Other codes count as success unless the state checked below says
    // otherwise.
    if (code < 0)
        throw qvCOM::Error(code, text);
    if (code >= fnxErrorCantBuildMessage)
        throw qvCOM::Error(qvCOM::ControlError(code), text);
    // Catches a dialog that was aborted although its result code lies outside both error ranges.
    if (State() == fnxDialogAborted)
        throw qvCOM::Error(qvCOM::ControlError(fnxErrorCantParseMessage), text);
}

// Waits twice against one deadline: first for the completion event, then for the extra references
// to go. Only the first wait throws on timeout; the second simply stops.
void HostDialog::AwaitCompletion(ULONG references)
{
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    std::unique_lock lock(m_mutex);
    // The exchange consumes the flag, so a completion that arrived before the wait still counts
    // and the next operation starts again from false.
    if (!m_completed.wait_until(lock, deadline, [&] { return std::exchange(m_isComplete, false); }))
        throw std::runtime_error("OnActivityComplete has not come");
    // Note needs this mutex, so keeping it during the loop below would block a thread that still
    // has an event to deliver.
    lock.unlock();
    // The transport's thread is still leaving the event, and should not be the one that ends the test's objects.
    while (ReferenceCount(*m_dialog) > references && std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
}

void HostDialog::Note(DISPID event, LONG value)
{
    const std::lock_guard lock(m_mutex);
    if (event == DFNXDialogEvents::kOnStateChange) {
        m_events.push_back(kStateNames.at(value));
    } else if (event == DFNXDialogEvents::kOnActivityComplete) {
        // The text is added under the same lock that sets the flag, so a woken waiter is sure to
        // find it in the list. A value of 3060 becomes "complete 3060".
        m_events.push_back("complete " + std::to_string(value));
        m_isComplete = true;
        m_completed.notify_one();
    }
}

Lines HostDialog::TakeEvents()
{
    const std::lock_guard lock(m_mutex);
    return std::exchange(m_events, {});
}

DialogTest::DialogTest(testbank::ServerOptions options) : m_server(m_bank, options), m_protocol(options.protocol)
{
    // OpenSSL takes its default trusted certificates from this variable, which is how a client
    // built on it can accept the test server's certificate. The setting applies to the whole
    // process.
    if (m_protocol == testbank::Protocol::Https)
        setenv("SSL_CERT_FILE", m_server.CertificateFile().c_str(), 1);
}

IPtr<IFNXCustomer> DialogTest::NewCustomer(const std::string& user, LONG hbciVersion)
{
    const auto customer =
        Call(m_banking, &IFNXBanking::NewCustomer, kGermany, FromUtf8(m_bank.Config().code), FromUtf8(user));
    const bool usesTcp = m_protocol == testbank::Protocol::Tcp;
    SetField(customer, u"CommunicationsService",
             std::to_string(usesTcp ? fnxTransServiceTCPIP : fnxTransServiceHTTPBase64));
    SetField(customer, u"CommunicationsAddress", m_server.Address());
    SetField(customer, u"HBCIVersion", std::to_string(hbciVersion));
    SetField(customer, u"SecurityMediaDetailID", "Pin.TAN.Zweischrittverfahren");
    return customer;
}

IPtr<IFNXCustomer> DialogTest::SynchronisedCustomer(const std::string& user, LONG hbciVersion)
{
    const auto customer = NewCustomer(user, hbciVersion);
    HostDialog dialog(NewDialog(customer));
    dialog.Begin(fnxDialogSynchronizeCustomerSystemID);
    dialog.End();
    // Drops the preparatory dialog, so that a test sees only its own messages in the transcript.
    m_bank.ClearTranscript();
    return customer;
}

IPtr<IFNXCustomer> DialogTest::EstablishedCustomer(const std::string& user, LONG hbciVersion)
{
    const auto customer = SynchronisedCustomer(user, hbciVersion);
    HostDialog dialog(NewDialog(customer));
    dialog.Begin();
    dialog.End();
    m_bank.ClearTranscript();
    return customer;
}

IPtr<IFNXDialog> DialogTest::NewDialog(const IPtr<IFNXCustomer>& customer)
{
    // The named copy keeps the list alive while the iterator found in it is used below. A user
    // that the bank does not have gets the PIN "unknown" rather than an error here.
    const std::vector<testbank::User> users = m_bank.Config().users;
    const auto user = std::ranges::find(users, Field(customer, u"UserID"), &testbank::User::id);
    return Call(customer, &IFNXCustomer::NewDialog, FromUtf8(user != users.end() ? user->pin : "unknown"));
}

IPtr<IFNXSegment> DialogTest::NewSegment(TextView type, LONG version)
{
    return Call(m_banking, &IFNXBanking::NewSegment, type, version);
}

IPtr<IFNXSegment> DialogTest::BalanceOrder()
{
    constexpr LONG kVersionOfBothHbciVersions = 5;
    const testbank::BankConfig config = m_bank.Config();
    const auto order = NewSegment(u"HKSAL", kVersionOfBothHbciVersions);
    const TextView account = u"AuftraggeberKontoverbindung1";
    Call(order, &IFNXSegment::put_Item, account, u"Kontonummer1", FromUtf8(config.accounts.at(0).number));
    Call(order, &IFNXSegment::put_Item, account, u"Kreditinstitutcode1", FromUtf8(config.code));
    Call(order, &IFNXSegment::put_Item, u"AlleKonten1", 1, false);
    return order;
}

IPtr<IFNXSegment> DialogTest::NewPayment(TextView type, const LateBound& customer)
{
    const auto segment = NewSegment(type, 1);
    const LateBound message(u"Norvik.FNXSepaMessage");
    // The message object works on this segment, which is why returning the segment alone is enough
    // at the end.
    message.Put(u"Segment", segment);
    message.Put(u"FromAccount", LateBound(customer(u"Accounts"))(u"Item", 0));

    const LateBound other(u"Norvik.FNXAccount");
    // The umlauts and the ampersand make the text depend on correct encoding and XML escaping; the
    // apostrophe in the purpose does likewise.
    other.Put(u"NameEins", u"Müller & Söhne");
    other.Put(u"IBAN", u"DE89370400440532013000");
    other.Put(u"BIC", u"COBADEFFXXX");
    const LateBound order = LateBound(message(u"Orders"))(u"Add");
    order.Put(u"ToAccount", other.Object());
    order.Put(u"Amount", u"12,50");
    order.Put(u"CurrencyCode", u"EUR");
    order.Put(u"Purpose", u"Wie geht's? 1+1");
    // A SEPA direct debit names its creditor and the mandate it rests on; a transfer has neither.
    if (type == u"HKDSE") {
        order.Put(u"CreditorId", u"DE98ZZZ09999999999");
        order.Put(u"MandateId", u"M-1");
        order.Put(u"MandateDate", qvCOM::Date::ParseYYYYMMDD(u"20130705"));
    }
    BString reason;
    // A rejected payment marks the test as failed with the reason given, but the segment is still
    // returned.
    EXPECT_EQ(Query<IFNXSepaMessage>(message.Object())->Verify(reason.Address()), S_OK) << Utf8(reason);
    return segment;
}

EventSink UserWithTan()
{
    return {CreateInstance<IUnknown>(CLSID_FNXStorage).Get(), DFNXBankingEvents::kIid, GiveTan};
}

// GoogleTest accepts only letters, digits and underscores in these names, and they must be unique
// within a suite.
std::string ModeName(const testing::TestParamInfo<Mode>& mode)
{
    return mode.param == Mode::Synchronous ? "Synchronous" : "Asynchronous";
}

std::string Field(const IPtr<IFNXCustomer>& customer, TextView name)
{
    return Utf8(Call(customer, &IFNXCustomer::get_Fields, name));
}

void SetField(const IPtr<IFNXCustomer>& customer, TextView name, const std::string& value)
{
    Call(customer, &IFNXCustomer::put_Fields, name, FromUtf8(value));
}

IPtr<IFNXTransaction> FirstTransaction(const IPtr<IFNXMessage>& message)
{
    return Call(Call(message, &IFNXMessage::get_Transactions), &IFNXTransactions::get_Item, 0);
}

std::string AnswerValue(const IPtr<IFNXMessage>& message, const Variant& group, const Variant& element)
{
    const auto answers = Call(FirstTransaction(message), &IFNXTransaction::get_ResponseSegments);
    return Utf8(Call(Call(answers, &IFNXSegments::get_Item, 0), &IFNXSegment::get_Item, group, element).ToBString());
}

std::string MessageText(const char* key)
{
    const platform::Module library(BuildPath("lib/libtellerwork.so"));
    // Attach takes over the returned BSTR, and the text is copied into the result before the
    // module object goes out of scope.
    return Utf8(BString::Attach(library.Find<BSTR(const char*, const char*)>("QVFNXLoadString")(key, nullptr)));
}

} // namespace test
