// What the dialog and the bank say to each other, and what the customer keeps of it.
#include "host/dialog/DialogFixture.h"

#include "platform/system/File.h"
#include "platform/system/Folders.h"

using testing::Contains;
using testing::ElementsAre;
using testing::HasSubstr;

namespace test {
namespace {

IPtr<IFNXAccount1> AccountOf(const IPtr<IFNXCustomer>& customer, LONG index)
{
    const auto accounts = Call(Query<IFNXCustomer5>(customer), &IFNXCustomer5::get_Accounts);
    return Query<IFNXAccount1>(Call(accounts, &IFNXAccounts::get_Item, index));
}

// The IBANs come in the order of the customer's list. An account without an IBAN is not left out
// but yields an empty string, so the length of the result is the number of accounts.
Lines Ibans(const IPtr<IFNXCustomer>& customer)
{
    const auto accounts = Call(Query<IFNXCustomer5>(customer), &IFNXCustomer5::get_Accounts);
    Lines ibans;
    for (LONG index = 0; index < Call(accounts, &IFNXAccounts::get_Count); ++index) {
        const auto account = Query<IFNXAccount1>(Call(accounts, &IFNXAccounts::get_Item, index));
        ibans.push_back(Utf8(Call(account, &IFNXAccount1::get_IBAN)));
    }
    return ibans;
}

// After InNewProcess() the customer is looked up through the banking object of the parent process,
// which took no part in those dialogs. What it finds has therefore come by way of the store.
IPtr<IFNXCustomer> StoredCustomer(const IPtr<IFNXBanking>& banking, TextView user)
{
    const auto customers = Call(banking, &IFNXBanking::get_Customers);
    const LONG index = Call(customers, &IFNXCustomers::FindCustomer, 280, u"12345678", user);
    return Call(customers, &IFNXCustomers::get_Item, index);
}

// Fails when a user of the bank is not in the store with all that the first two dialogs bring.
void ExpectStored(const IPtr<IFNXBanking>& banking, TextView user, const std::string& systemID)
{
    const auto customer = StoredCustomer(banking, user);
    EXPECT_EQ(Field(customer, u"CustomerSystemID"), systemID);
    // The test bank starts with version 7 for the BPD and 3 for the UPD. Tests that raise a
    // version once expect 8 or 4 instead.
    EXPECT_EQ(Call(Call(customer, &IFNXCustomer::get_BankData), &IFNXBankData::get_Version), 7);
    EXPECT_EQ(Call(Call(customer, &IFNXCustomer::get_AccountData), &IFNXAccountData::get_Version), 3);
    EXPECT_THAT(Ibans(customer), ElementsAre("DE87123456781234567890", "DE14123456780000004711"));
}

class Conversation : public BothModes
{
protected:
    // The same customer is used twice, with the transcript cleared in between. HKSPA must appear
    // once in the first round and not at all in the second, which shows that the customer
    // remembers the update and not the dialog.
    void ExpectAnAccountUpdateInTheFirstOfTwoDialogsOnly(const IPtr<IFNXCustomer>& customer)
    {
        for (const bool isFirst : {true, false}) {
            m_bank.ClearTranscript();
            HostDialog dialog = Open(customer);
            dialog.Begin();
            dialog.End();
            EXPECT_THAT(m_bank.Conversation(), Contains("anna: HKSPA -> ok").Times(isFirst ? 1 : 0));
        }
    }

    // The first dialog fetches the customer system ID, which the second one needs. The second
    // dialog is left open, so a caller that wants to see it end must call End() itself.
    void WalkTheMainRoad(const IPtr<IFNXCustomer>& customer, HostDialog& dialog)
    {
        dialog.Begin(fnxDialogSynchronizeCustomerSystemID);
        EXPECT_EQ(Utf8(Call(dialog.Get(), &IFNXDialog::get_SynchronizationResult).ToBString()),
                  Field(customer, u"CustomerSystemID"));
        dialog.End();
        dialog.Begin();
        EXPECT_EQ(AnswerValue(dialog.Execute(BalanceOrder()), u"GebuchterSaldo1", u"Wert1"), "1234,56");
    }
};
TEST_IN_BOTH_MODES(Conversation);

TEST_P(Conversation, ANewCustomerFetchesABalanceAndTheNextProcessKnowsWhatTheBankSent)
{
    // Both dialogs are opened before either is used, one customer for each HBCI version. The exit
    // code of the child carries its failed expectations to the parent, as HasFailure() would
    // otherwise be lost with the process.
    InNewProcess([&] {
        const auto anna = NewCustomer("anna", testbank::kHbci30);
        const auto bernd = NewCustomer("bernd", testbank::kHbci22);
        HostDialog annasDialog = Open(anna);
        HostDialog berndsDialog = Open(bernd);
        WalkTheMainRoad(anna, annasDialog);
        WalkTheMainRoad(bernd, berndsDialog);

        EXPECT_THAT(m_bank.Conversation(),
                    ElementsAre("anna: HKIDN HKVVB HKSYN -> ok", "anna: HKEND -> ok", "anna: HKIDN HKVVB -> ok",
                                "anna: HKTAB -> ok", "anna: HKSPA -> ok", "anna: HKSAL -> ok",
                                "bernd: HKIDN HKVVB HKSYN -> ok", "bernd: HKEND -> ok", "bernd: HKIDN HKVVB -> ok",
                                "bernd: HKTAB -> ok", "bernd: HKSPA -> ok", "bernd: HKSAL -> ok"));
        EXPECT_THAT(m_bank.TakeMistakes(), testing::IsEmpty());
        // No object gets the chance to save itself as it ends.
        std::_Exit(HasFailure());
    });
    ExpectStored(m_banking, u"anna", "SYSTEM-ANNA");
    ExpectStored(m_banking, u"bernd", "SYSTEM-BERND");
}

TEST_P(Conversation, LosesNoneOfTheEditsOfAccountsThatTheHostMakesAroundIt)
{
    InNewProcess([&] {
        {
            // The sink that supplies the TAN must live until the payment has been executed, so it
            // is declared before the dialog and stays for the whole block.
            const EventSink user = UserWithTan();
            const auto customer = EstablishedCustomer();
            // Both accounts are fetched before the dialog rebuilds the list and are used until
            // after it has ended. Edits through these old objects must still reach the customer,
            // whether they are made before, during or after the dialog.
            const auto payer = AccountOf(customer, 0);
            const auto savings = AccountOf(customer, 1);
            Call(savings, &IFNXAccount1::put_BIC, u"HOSTDEFFXXX");
            Call(savings, &IFNXAccount::put_Fields, u"Note", u"before");
            // So that this dialog rebuilds the list of accounts, as the first one after a synchronisation does.
            SetField(customer, u"AccountUpdateDone", "");
            HostDialog dialog = Open(customer);
            dialog.Begin();
            // Without this message the list would not have been rebuilt, and the edits would
            // survive without proving anything.
            ASSERT_THAT(m_bank.Conversation(), Contains("anna: HKSPA -> ok"));
            Call(payer, &IFNXAccount::put_NameZwei, u"Zwei");
            Call(savings, &IFNXAccount::put_Fields, u"Note2", u"after");
            // The TAN request carries the whole record.
            dialog.Execute(NewPayment(u"HKCCS", Variant(customer)));
            dialog.End();
            Call(savings, &IFNXAccount::put_AcctName, u"Haushalt");
            EXPECT_THAT(m_bank.TakeMistakes(), testing::IsEmpty());
        }
        // Released, the customer has saved itself. Ending here leaves the bank's threads to the end of the process.
        std::_Exit(HasFailure());
    });
    const auto customer = Call(Call(m_banking, &IFNXBanking::get_Customers), &IFNXCustomers::get_Item, 0);
    EXPECT_EQ(Utf8(Call(AccountOf(customer, 0), &IFNXAccount::get_NameZwei)), "Zwei");
    const auto savings = AccountOf(customer, 1);
    EXPECT_EQ(Utf8(Call(savings, &IFNXAccount1::get_BIC)), "HOSTDEFFXXX");
    EXPECT_EQ(Utf8(Call(savings, &IFNXAccount::get_Fields, u"Note")), "before");
    EXPECT_EQ(Utf8(Call(savings, &IFNXAccount::get_Fields, u"Note2")), "after");
    EXPECT_EQ(Utf8(Call(savings, &IFNXAccount::get_AcctName)), "Haushalt");
    EXPECT_THAT(Ibans(customer), ElementsAre("DE87123456781234567890", "DE14123456780000004711"));
}

TEST_P(Conversation, AnAccountThatTheHostHoldsTakesNewAccountDataOfTheBankAndKeepsItsEdits)
{
    const auto renamed = [](testbank::BankConfig& config) {
        ++config.updVersion;
        config.accounts.back().product = "Tagesgeld";
    };
    InNewProcess([&] {
        {
            const auto customer = EstablishedCustomer();
            const auto savings = AccountOf(customer, 1);
            // The bank changes after the customer has been established and the account has been
            // fetched, so the news arrives with the next dialog while the host already holds the
            // object.
            m_bank.Configure(renamed);
            HostDialog dialog = Open(customer);
            dialog.Begin();
            dialog.End();
            // The old object must show the new product name without being fetched again. The edit
            // of NameZwei then goes through the same object, and after the restart both the bank's
            // name and the host's edit have to be there, with the UPD version risen from 3 to 4.
            EXPECT_EQ(Utf8(Call(savings, &IFNXAccount::get_AcctName)), "Tagesgeld");
            Call(savings, &IFNXAccount::put_NameZwei, u"Zwei");
            EXPECT_THAT(m_bank.TakeMistakes(), testing::IsEmpty());
        }
        std::_Exit(HasFailure());
    });
    const auto customer = StoredCustomer(m_banking, u"anna");
    EXPECT_EQ(Call(Call(customer, &IFNXCustomer::get_AccountData), &IFNXAccountData::get_Version), 4);
    EXPECT_EQ(Utf8(Call(AccountOf(customer, 1), &IFNXAccount::get_AcctName)), "Tagesgeld");
    EXPECT_EQ(Utf8(Call(AccountOf(customer, 1), &IFNXAccount::get_NameZwei)), "Zwei");
}

TEST_P(Conversation, AStoredContactOpensADialogAndKeepsWhatTheBankSent)
{
    {
        // The returned customer is dropped at once, so the contact has to find the entry by its
        // key. The key joins the same three values that FindCustomer() takes one by one in
        // StoredCustomer().
        NewCustomer();
        const auto contact = CreateInstance<IFNXContact>(CLSID_FNXContact);
        Call(contact, &IFNXContact::Load, u"280:12345678:anna");
        HostDialog dialog = Open(contact);
        WalkTheMainRoad(contact, dialog);
        dialog.End();
    }
    ExpectStored(m_banking, u"anna", "SYSTEM-ANNA");
}

TEST_P(Conversation, AKnownCustomerNeedsThreeMessagesAndOneConnection)
{
    HostDialog dialog = Open(EstablishedCustomer());
    // The dialogs that establish the customer have made connections of their own, so the count is
    // taken after them. One more at the end means that all three messages shared a single
    // connection.
    const size_t connections = m_server.ConnectionCount();

    dialog.Begin();
    EXPECT_EQ(Utf8(Call(dialog.Get(), &IFNXDialog::get_DialogID)), m_bank.Transcript().at(0).dialogId);
    dialog.Execute(BalanceOrder());
    dialog.End();

    EXPECT_THAT(m_bank.Conversation(),
                ElementsAre("anna: HKIDN HKVVB -> ok", "anna: HKSAL -> ok", "anna: HKEND -> ok"));
    // The number in a "complete" event is the result code of that operation: 3060 for the
    // initialisation, 10 for the order and 100 for the end.
    EXPECT_THAT(dialog.TakeEvents(), ElementsAre("Beginning", "Ready", "complete 3060", "Executing", "Ready",
                                                 "complete 10", "Ending", "Idle", "complete 100"));
    EXPECT_EQ(m_server.ConnectionCount(), connections + 1);
    EXPECT_TRUE(m_server.WaitUntilDisconnected());
}

TEST_P(Conversation, AnAnonymousDialogBringsTheBankDataAndNotices)
{
    m_bank.Configure([](auto& config) { config.notices = {{"Wartung", "Am Sonntag"}}; });
    for (const LONG hbciVersion : {testbank::kHbci22, testbank::kHbci30}) {
        m_bank.ClearTranscript();
        // Each HBCI version gets a user of its own, so the second round starts without BPD.
        // Version 7 must then come from its own dialog and cannot be left over from the first.
        const auto customer = NewCustomer("gast" + std::to_string(hbciVersion), hbciVersion);
        HostDialog dialog(Call(m_banking, &IFNXBanking::NewDialog, customer, nullptr, nullptr), GetParam());

        dialog.Begin(fnxDialogAnonymous);
        dialog.End();

        EXPECT_THAT(m_bank.Conversation(), ElementsAre("-: HKIDN HKVVB -> ok", "-: HKEND -> ok"));
        EXPECT_EQ(Call(Call(customer, &IFNXCustomer::get_BankData), &IFNXBankData::get_Version), 7);
        EXPECT_EQ(Call(Call(dialog.Get(), &IFNXDialog::get_BankNotices), &IFNXSegments::get_Count), 1);
    }
}

TEST_P(Conversation, TheFirstStandardDialogAfterParameterDataFromASynchronisationUpdatesTheAccountsOnce)
{
    InNewProcess([&] {
        HostDialog dialog = Open(NewCustomer());
        dialog.Begin(fnxDialogSynchronizeCustomerSystemID);
        dialog.End();
        EXPECT_THAT(m_bank.TakeMistakes(), testing::IsEmpty());
        // Only what the dialog has stored is left.
        std::_Exit(HasFailure());
    });
    const auto customer = StoredCustomer(m_banking, u"anna");
    EXPECT_EQ(Call(Call(customer, &IFNXCustomer::get_AccountData), &IFNXAccountData::get_Version), 3);
    // The bank of that process has gone with it.
    SetField(customer, u"CommunicationsAddress", m_server.Address());

    ExpectAnAccountUpdateInTheFirstOfTwoDialogsOnly(customer);
    const auto accounts = Call(Query<IFNXCustomer5>(customer), &IFNXCustomer5::get_Accounts);
    // The loop below uses the same index for the customer's accounts and for those in the bank's
    // configuration, so the count has to be right before it starts.
    ASSERT_EQ(Call(accounts, &IFNXAccounts::get_Count), 2);
    for (LONG index = 0; index < 2; ++index) {
        const auto account = Query<IFNXAccount1>(Call(accounts, &IFNXAccounts::get_Item, index));
        EXPECT_EQ(Utf8(Call(account, &IFNXAccount1::get_IBAN)), m_bank.Config().accounts.at(index).iban);
        EXPECT_EQ(Utf8(Call(account, &IFNXAccount1::get_BIC)), m_bank.Config().bic);
    }
}

TEST_P(Conversation, ACustomerStoredWithoutTheMarkOfItsAccountUpdateGetsItOnce)
{
    const auto customer = EstablishedCustomer();
    const auto bics = [&] {
        Lines found;
        const auto accounts = Call(Query<IFNXCustomer5>(customer), &IFNXCustomer5::get_Accounts);
        for (LONG index = 0; index < Call(accounts, &IFNXAccounts::get_Count); ++index) {
            const auto account = Query<IFNXAccount1>(Call(accounts, &IFNXAccounts::get_Item, index));
            found.push_back(Utf8(Call(account, &IFNXAccount1::get_BIC)));
        }
        return found;
    };
    // As customers were stored before the mark: the accounts from the UPD alone, without what HKSPA brings.
    SetField(customer, u"AccountUpdateDone", "");
    const auto accounts = Call(Query<IFNXCustomer5>(customer), &IFNXCustomer5::get_Accounts);
    for (LONG index = 0; index < Call(accounts, &IFNXAccounts::get_Count); ++index) {
        const auto account = Call(accounts, &IFNXAccounts::get_Item, index);
        for (const TextView field : {u"SEPAVerwendung", u"IBAN", u"BIC"})
            Call(account, &IFNXAccount::put_Fields, field, field == u"SEPAVerwendung" ? u"N" : u"");
    }
    // With a null dialog the accounts are rebuilt from what the customer already has, and nothing
    // is asked of the bank. The assertion that follows makes sure that the BICs are really gone,
    // since otherwise their return would prove nothing.
    Call(Query<IFNXCustomer5>(customer), &IFNXCustomer5::UpdateAccountInformation, nullptr);
    ASSERT_THAT(bics(), ElementsAre("", ""));

    ExpectAnAccountUpdateInTheFirstOfTwoDialogsOnly(customer);
    EXPECT_THAT(bics(), ElementsAre(m_bank.Config().bic, m_bank.Config().bic));
}

TEST_P(Conversation, AnAccountUpdateThatFailsIsTriedAgainByTheNextProcess)
{
    const auto newBankData = [](testbank::BankConfig& config) { ++config.bpdVersion; };
    InNewProcess([&] {
        const auto customer = EstablishedCustomer();
        m_bank.Configure(newBankData);
        // One request is let through and the next one fails. The new BPD thus arrives and is
        // stored, while the account update that it causes breaks off at HKTAB.
        m_server.Misbehave(testbank::Fault::CloseBeforeReply, 1);
        HostDialog dialog = Open(customer);
        FailureOf([&] { dialog.Begin(); });
        EXPECT_THAT(m_bank.Conversation(), ElementsAre("anna: HKIDN HKVVB -> ok", HasSubstr("HKTAB")));
        std::_Exit(HasFailure());
    });
    const auto customer = StoredCustomer(m_banking, u"anna");
    EXPECT_EQ(Call(Call(customer, &IFNXCustomer::get_BankData), &IFNXBankData::get_Version), 8);
    SetField(customer, u"CommunicationsAddress", m_server.Address());
    // The bank of this process still has version 7 and is raised to the stored 8, so the BPD is no
    // news to this customer. HKTAB and HKSPA can then be due to nothing but the unfinished update.
    m_bank.Configure(newBankData);

    HostDialog dialog = Open(customer);
    dialog.Begin();
    EXPECT_THAT(m_bank.Conversation(),
                ElementsAre("anna: HKIDN HKVVB -> ok", "anna: HKTAB -> ok", "anna: HKSPA -> ok"));
}

TEST_P(Conversation, TheAccountUpdateKeepsTheResultOfTheInitialisation)
{
    m_bank.Configure([](auto& config) { config.accounts.back().iban = ""; });
    const auto customer = SynchronisedCustomer();
    // The refusal is set after the synchronisation, so that it meets the first HKTAB of the
    // account update.
    m_bank.AnswerOrder("HKTAB", {{9010, "Klasse nicht unterstützt"}});
    HostDialog dialog = Open(customer);

    dialog.Begin();

    EXPECT_THAT(m_bank.Conversation(), ElementsAre("anna: HKIDN HKVVB -> ok", "anna: HKTAB -> 9010",
                                                   "anna: HKTAB -> ok", "anna: HKSPA -> ok"));
    // Entry 0 is the initialisation and entry 1 the refused HKTAB, so entry 2 is the second
    // attempt, which asks with "M".
    EXPECT_EQ(m_bank.Transcript().at(2).orders.at(0).Get(3), "M");
    EXPECT_THAT(Field(customer, u"HITAB"), HasSubstr("Handy Anna"));
    EXPECT_THAT(Ibans(customer), ElementsAre("DE87123456781234567890", ""));
    // The refusal with 9010 is higher than 3060, yet it belongs to a step of the update and must
    // not replace the result of the initialisation. A synchronous dialog completes four times
    // because four messages are sent, while an asynchronous one reports a single completion.
    EXPECT_EQ(dialog.ResultCode(), 3060);
    if (IsAsynchronous())
        EXPECT_THAT(dialog.TakeEvents(), ElementsAre("Beginning", "Executing", "Ready", "complete 3060"));
    else
        EXPECT_THAT(dialog.TakeEvents(), Contains(testing::StartsWith("complete")).Times(4));
}

// The dialog is lost at the HKSPA in two ways: the bank ends it with 9800, or the connection
// closes after two good requests. In both cases Begin() initialises once more and skips the rest
// of the update, so the host gets an open dialog. An abort by the host does not lead to this.
TEST_P(Conversation, ADialogThatEndsDuringTheAccountUpdateIsBegunAgain)
{
    const std::pair<std::string, std::function<void()>> endings[] = {
        {"anna", [&] { m_bank.OverrideAnswer({.on = "HKSPA", .messageReturns = {{9800, "Abbruch"}}}); }},
        {"bernd", [&] { m_server.Misbehave(testbank::Fault::CloseBeforeReply, 2); }},
    };
    for (const auto& [user, endDialog] : endings) {
        HostDialog dialog = Open(SynchronisedCustomer(user));
        endDialog();

        dialog.Begin();
        dialog.Execute(BalanceOrder());

        EXPECT_THAT(m_bank.Conversation(),
                    ElementsAre(user + ": HKIDN HKVVB -> ok", user + ": HKTAB -> ok", HasSubstr("HKSPA"),
                                user + ": HKIDN HKVVB -> ok", user + ": HKSAL -> ok"));
    }
}

TEST_P(Conversation, TheHighestReturnCodeIsTheResultAnd9800EndsTheDialogWhereverItStands)
{
    struct Case
    {
        std::vector<testbank::Return> returns;
        LONG code;
        std::string text;
        FNXDialogStates state;
    };
    // In the first case 3060 is the highest code, and of its two entries the first counts, with
    // its parameters added as "b:1,2". In the last case 9931 outranks 9800 and becomes the result,
    // but the 9800 still ends the dialog. An empty first parameter takes the colon with it, which
    // gives "a,2".
    const Case cases[] = {
        {{{10, "a"}, {3060, "b", {"1", "2"}}, {3060, "c"}, {20, "d"}}, 3060, "b:1,2", fnxDialogReady},
        {{{9050, "a", {"", "2"}}}, 9050, "a,2", fnxDialogReady},
        {{{9050, "a"}, {9800, "b"}}, 9800, "b", fnxDialogIdle},
        {{{9931, "a"}, {9800, "b"}}, 9931, "a", fnxDialogIdle},
    };
    const auto customer = EstablishedCustomer();
    for (const Case& expected : cases) {
        // Two of the cases end the dialog, so every case opens a new one.
        HostDialog dialog = Open(customer);
        dialog.Begin();
        m_bank.OverrideAnswer({.messageReturns = expected.returns});

        dialog.Execute(BalanceOrder());

        EXPECT_EQ(dialog.ResultCode(), expected.code);
        EXPECT_EQ(dialog.Result(), expected.text);
        EXPECT_EQ(dialog.State(), expected.state) << expected.code;
    }
}

TEST_P(Conversation, ASecurityFunctionThatTheBankNoLongerAllowsStopsAllButASynchronisation)
{
    const auto customer = EstablishedCustomer();
    EXPECT_EQ(Field(customer, u"Sicherheitsfunktion"), "942");
    HostDialog dialog = Open(customer);
    const testbank::Override withdrawal{.on = "HKVVB", .orderReturns = {{3920, "Zugelassen", {"910", "911"}}}};

    m_bank.OverrideAnswer(withdrawal);
    const Failure failure = FailureOf([&] { dialog.Begin(); });
    EXPECT_EQ(failure.hr, E_FAIL);
    EXPECT_THAT(failure.description, HasSubstr("942"));
    EXPECT_EQ(dialog.State(), fnxDialogAborted);
    EXPECT_EQ(Field(customer, u"ITANVerfahren"), "910,911");

    // An override is used up by one answer, so it is set again for the second attempt. The
    // synchronisation gets the same withdrawal and must still succeed. The customer has by then
    // already noted the permitted functions 910 and 911, although the first attempt failed.
    m_bank.OverrideAnswer(withdrawal);
    dialog.Begin(fnxDialogSynchronizeCustomerSystemID);
    EXPECT_EQ(dialog.State(), fnxDialogReady);
}

TEST_P(Conversation, AMessageThatTheHostHasSignedIsNotSignedAgain)
{
    const auto customer = EstablishedCustomer();
    HostDialog dialog = Open(customer);
    dialog.Begin();
    const auto message = CreateInstance<IFNXMessage2>(CLSID_FNXMessage);
    Call(message, &IFNXMessage2::put_HBCIVersion, testbank::kHbci30);
    Call(message, &IFNXMessage::AddTransaction, BalanceOrder());
    Call(message, &IFNXMessage::AddSignature, customer, Call(dialog.Get(), &IFNXDialog::get_Security),
         fnxSignerIsIssuer);

    dialog.Complete([&] { Call(dialog.Get(), &IFNXDialog::ExecuteMessage, message); });

    // The host has signed the message before handing it over, so a second signer would have to
    // come from the dialog. The answer is then read from the host's own message object.
    EXPECT_EQ(m_bank.Transcript().back().signers.size(), 1U);
    EXPECT_EQ(AnswerValue(message, u"GebuchterSaldo1", u"Wert1"), "1234,56");
}

using Initialisation = DialogTest;

TEST_F(Initialisation, RenewsTheAccountsOnlyForChangedUpdOrWhenTheHostAsks)
{
    const auto customer = EstablishedCustomer();
    // Changes to the bank add up from one call to the next. Raising the UPD version alone brings
    // no account update, while taking an account away brings one although the version stays the
    // same.
    const auto conversationAfter = [&](const std::function<void(testbank::BankConfig&)>& change) {
        m_bank.Configure(change);
        m_bank.ClearTranscript();
        HostDialog(NewDialog(customer)).Begin();
        return m_bank.Conversation();
    };
    EXPECT_THAT(conversationAfter([](auto& config) { ++config.updVersion; }), ElementsAre("anna: HKIDN HKVVB -> ok"));
    EXPECT_THAT(conversationAfter([](auto& config) { config.accounts.pop_back(); }), Contains("anna: HKSPA -> ok"));
    EXPECT_THAT(Ibans(customer), ElementsAre("DE87123456781234567890"));

    HostDialog dialog(NewDialog(customer));
    dialog.Begin();
    m_bank.Configure([](auto& config) { config.users.front().tanMedia = {"Neues Handy"}; });
    // The UPD has not changed here, but a call that passes an open dialog fetches the data at
    // once. The new TAN medium in HITAB shows that the bank was really asked.
    Call(Query<IFNXCustomer5>(customer), &IFNXCustomer5::UpdateAccountInformation, dialog.Get());
    EXPECT_THAT(Field(customer, u"HITAB"), HasSubstr("Neues Handy"));
}

TEST_F(Initialisation, FetchesAgainWhatASideFileThatCannotBeReadHeld)
{
    const std::filesystem::path accounts = platform::AppDataFolder() / "Norvik/QVFNX/280_12345678_anna_300.spa";
    // The customer is released immediately, so its side file is complete on disk before it is cut
    // to 40 bytes. The customer used below is then loaded with the damaged file in place.
    EstablishedCustomer();
    const std::string damaged = platform::ReadFile(accounts).substr(0, 40);
    platform::ReplaceFile(accounts, damaged);

    const auto customers = Call(m_banking, &IFNXBanking::get_Customers);
    const auto customer = Call(customers, &IFNXCustomers::get_Item,
                               Call(customers, &IFNXCustomers::FindCustomer, 280, u"12345678", u"anna"));
    HostDialog dialog(NewDialog(customer));
    dialog.Begin();
    EXPECT_THAT(m_bank.Conversation(), Contains("anna: HKSPA -> ok"));
    EXPECT_THAT(Ibans(customer), ElementsAre("DE87123456781234567890", "DE14123456780000004711"));
    EXPECT_THAT(platform::ReadFile(accounts), HasSubstr("DE14123456780000004711"));
    EXPECT_EQ(platform::ReadFile(accounts.string() + ".unreadable"), damaged);
}

TEST_F(Initialisation, SignsWithTheFirstMethodOfTheNewestHitansThatTheCustomerNames)
{
    m_bank.Configure([](auto& config) {
        config.tanMethods = {{.function = 912, .version = 4}, {.function = 921}, {.function = 922}};
    });
    const auto customer = EstablishedCustomer();
    // Alone, 912 is accepted although it belongs to an older version. Named together with 921 and
    // 922 it drops out, and 921 wins because the bank lists it before 922; the order in the
    // customer's field does not matter. The chosen method replaces the field, so each round sets
    // it again.
    for (const auto& [choice, method] : {std::pair{"912", "912"}, {"922,912,921", "921"}}) {
        SetField(customer, u"Sicherheitsfunktion", choice);
        HostDialog(NewDialog(customer)).Begin();
        EXPECT_EQ(m_bank.Transcript().back().signers.at(0).header.Get(3), method);
        EXPECT_EQ(Field(customer, u"Sicherheitsfunktion"), method);
    }

    SetField(customer, u"Sicherheitsfunktion", "900");
    EXPECT_THAT(FailureOf([&] { HostDialog(NewDialog(customer)).Begin(); }).description, HasSubstr("900"));
}

TEST_F(Initialisation, PreparesInTheVersionOfTheHbciVersionAndCarriesTheCustomersProductAndTheLanguage)
{
    const std::tuple<LONG, std::string, std::string> cases[] = {
        {testbank::kHbci30, "", "HKVVB:4:3+7+3+1+QVFNX/test_host_dialog+1.0.0'"},
        {testbank::kHbci22, "", "HKVVB:4:2+7+3+1+QVFNX/test_host_dialog+1.0.0'"},
        {testbank::kHbci30, "2", "HKVVB:4:2+7+3+1+QVFNX/test_host_dialog+1.0.0'"},
    };
    // In the first text, 4 is the number of the segment and 3 its version, followed by BPD version
    // 7, UPD version 3 and language 1. The third case shows that the HKVVBVersion field overrides
    // the version that belongs to HBCI 3.0.
    for (const auto& [hbciVersion, segmentVersion, text] : cases) {
        const auto customer = EstablishedCustomer("anna", hbciVersion);
        SetField(customer, u"HKVVBVersion", segmentVersion);
        HostDialog(NewDialog(customer)).Begin();
        EXPECT_EQ(m_bank.Transcript().back().orders.at(1).Text(), text);
    }

    const auto customer = EstablishedCustomer();
    SetField(customer, u"ProductName", "Kasse");
    SetField(customer, u"ProductVersion", "2.1");
    Call(m_banking, &IFNXBanking::put_Options, u"DefaultLanguageID", u"2");
    HostDialog(NewDialog(customer)).Begin();
    EXPECT_EQ(m_bank.Transcript().back().orders.at(1).Text(), "HKVVB:4:3+7+3+2+Kasse+2.1'");
}

TEST_F(Initialisation, AnHkvvbThatTheBankDoesNotKnowBringsNoParameterData)
{
    const auto customer = NewCustomer();
    SetField(customer, u"HKVVBVersion", "2");
    // Begin() does not throw even though the bank rejects the segment version, so the missing data
    // shows solely in the BPD version 0. Clearing the field restores the normal version, and the
    // same customer then gets version 7.
    HostDialog(NewDialog(customer)).Begin(fnxDialogSynchronizeCustomerSystemID);
    EXPECT_EQ(Call(Call(customer, &IFNXCustomer::get_BankData), &IFNXBankData::get_Version), 0);

    SetField(customer, u"HKVVBVersion", "");
    HostDialog(NewDialog(customer)).Begin(fnxDialogSynchronizeCustomerSystemID);
    EXPECT_EQ(Call(Call(customer, &IFNXCustomer::get_BankData), &IFNXBankData::get_Version), 7);
}

TEST_F(Initialisation, SynchronisesTheMessageNumberAndTheSignatureID)
{
    const auto customer = EstablishedCustomer();
    // Each row holds the kind of dialog, the mode expected in HKSYN and the group of HISYN that
    // carries the answer. For the message number, mode 1 is sent and group 3 is read; for the
    // signature ID, mode 2 and group 4.
    for (const auto& [type, mode, group] :
         {std::tuple{fnxDialogSynchronizeMessageSeqNo, "1", 3}, {fnxDialogSynchronizeSignatureID, "2", 4}}) {
        HostDialog dialog(NewDialog(customer));
        dialog.Begin(type);

        const testbank::Exchange exchange = m_bank.Transcript().back();
        EXPECT_EQ(exchange.orders.back().Get(2), mode);
        EXPECT_EQ(Utf8(Call(dialog.Get(), &IFNXDialog::get_SynchronizationResult).ToBString()),
                  testbank::FindSegment(exchange.answers, "HISYN")->Get(group));
    }
}

// The bank has answered, so Begin() returns normally and the rejection is found in a result code
// of 9000 or more. The state is idle and not aborted, and the bank has counted one mistake.
TEST_F(Initialisation, AWrongPinIsTheBanksAnswerAndNoFailure)
{
    HostDialog dialog(Call(EstablishedCustomer(), &IFNXCustomer::NewDialog, u"99999"));

    dialog.Begin();

    EXPECT_GE(dialog.ResultCode(), 9000);
    EXPECT_EQ(dialog.State(), fnxDialogIdle);
    EXPECT_EQ(m_bank.TakeMistakes().size(), 1U);
}

TEST_F(Initialisation, ACustomerThatCannotBeSavedIsTracedAndTheDialogGoesOn)
{
    // Without UPD in the synchronisation, the data first arrives in the standard dialog below, and
    // the attempt to save it falls after the store has been blocked.
    m_bank.Configure([](auto& config) { config.updInSynchronisation = false; });
    const auto customer = SynchronisedCustomer();
    Lines trace;
    const EventSink monitor(CreateInstance<IUnknown>(CLSID_FNXMonitor).Get(), DFNXMonitorEvents::kIid,
                            [&](DISPID event, const std::vector<VARIANT>& arguments) {
                                if (event == DFNXMonitorEvents::kOnTrace)
                                    trace.push_back(Utf8(arguments.at(0).bstrVal));
                            });
    // The store can still be read, but no longer be locked for writing.
    const std::filesystem::path lock = platform::AppDataFolder() / "Norvik/QVFNX/VOZUVIR.dat.lock";
    ASSERT_TRUE(std::filesystem::remove(lock));
    // A directory now stands where the lock file was, so the file can be neither opened nor
    // created again. The sink is connected before Begin(), because the trace is the one place
    // where the failed saving can be seen.
    std::filesystem::create_directory(lock);
    HostDialog dialog(NewDialog(customer));

    dialog.Begin();

    EXPECT_EQ(dialog.State(), fnxDialogReady);
    EXPECT_THAT(trace, Contains(HasSubstr("Saving the UPD failed")));
}

} // namespace
} // namespace test
