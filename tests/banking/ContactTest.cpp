/*
 * Follows contacts through the user store and through the requests they send to the host
 * application. A contact is filled from an XML record, saved, and listed again from the store, so
 * that a test sees what was written and not what an object still holds in memory. Host listens to
 * the requests, logs them and answers those a test has prepared; the library handles the rest
 * itself, which includes the store. Since contacts may also save when they are released, the scope
 * of a contact and the moment a Host is created are part of what many tests check.
 */
#include "foundation/Settings.h"
#include "foundation/XmlTools.h"
#include "support/LateBound.h"

#include <map>

using namespace test;

namespace {

// Differs from the initial 0 in Host, so that a handle which was not passed on shows.
constexpr LONG kWindow = 77;

// Answers requests by the name of their root element, and leaves the others to the library.
class Host
{
public:
    std::map<std::string, BString> answers;
    // In order of arrival, with the unanswered requests included.
    std::vector<std::string> asked;
    // Taken from answered requests only.
    LONG window = 0;

    // The status comes first and the record's XML behind it, unescaped. A second answer to the
    // same request replaces the first.
    void Answer(const std::string& request, LONG code, TextView text, const BString& record = {})
    {
        answers[request] = Format(u"<Rs>{}{}</Rs>", FormatStatusXml(code, text), record);
    }

private:
    void OnCallback(const std::vector<VARIANT>& arguments)
    {
        asked.push_back(Utf8(LoadXML(arguments[1].bstrVal).Root().Name()));
        // Without a prepared answer the output string stays untouched, which is the sign for the
        // library to handle the request itself.
        if (answers.contains(asked.back())) {
            window = arguments[0].lVal;
            *arguments[2].pbstrVal = BString(answers[asked.back()]).Detach();
        }
    }

    // Declared last on purpose: it connects when the log and the answers exist and is disconnected
    // before they are destroyed. The callback holds this, so a Host must stay where it was
    // created.
    EventSink m_sink{CreateInstance<IUnknown>(CLSID_FNXStorage).Get(), DFNXBankingEvents::kIid,
                     [this](DISPID, const auto& arguments) { OnCallback(arguments); }};
};

// The name serves as contact name and user ID, and the bank is the same throughout, so contacts
// differ by name alone. The additional fields are raw XML.
BString RecordOf(TextView name, TextView moreFields = {})
{
    return Format(u"<Customer><Contact>{0}</Contact><CountryCode>280</CountryCode><BankCode>12345678</BankCode>"
                  u"<UserID>{0}</UserID><HBCIVersion>300</HBCIVersion>{1}</Customer>",
                  BString(name), BString(moreFields));
}

// Writing the XML field fills the whole record in memory; nothing is stored yet.
LateBound NewContact(TextView name, TextView moreFields = {})
{
    LateBound contact(u"Norvik.FNXContact");
    contact.Put(u"Fields", u"XML", RecordOf(name, moreFields));
    return contact;
}

LateBound StoredContact(TextView name, TextView moreFields = {})
{
    LateBound contact = NewContact(name, moreFields);
    contact(u"Save");
    return contact;
}

// Makes a new list from the store on each call, so later changes need another call.
LateBound AllContacts()
{
    LateBound contacts(u"Norvik.FNXContacts");
    contacts(u"Populate", u"");
    return contacts;
}

// The parameter selects the user store.
class ContactInStore : public testing::TestWithParam<const char16_t*>
{
    void SetUp() override { SetSetting(u"USE_VOZUVIR_DAT", GetParam()); }
};

INSTANTIATE_TEST_SUITE_P(Both, ContactInStore, testing::Values(u"1", u"0"),
                         [](const auto& store) { return store.index == 0 ? "Ini" : "Xml"; });

TEST_P(ContactInStore, IsCreatedListedChangedAndDeleted)
{
    // Each step runs in a process of its own, so that only the store can carry anything to the
    // next one.
    InNewProcess([] {
        const LateBound anna = NewContact(u"anna");
        // Deleting a contact that was never stored is no error, but S_FALSE tells that nothing was
        // done.
        EXPECT_EQ(Query<IFNXContact>(anna.Object())->Delete(), S_FALSE);
        anna(u"Save");
        EXPECT_TRUE(anna(u"IsPersistant").ToBool());
        anna.Put(u"Fields", u"CommunicationsAddress", u"bank.example");
        anna(u"Save");
        StoredContact(u"bert");
    });
    // Listing must leave the records whole, although it sees only their headers.
    InNewProcess([] { EXPECT_EQ(AllContacts()(u"Count").ToLong(), 2); });
    InNewProcess([] {
        const LateBound contacts = AllContacts();
        BString id = LateBound(contacts(u"Item", 0))(u"Fields", u"ID").ToBString();
        const LateBound anna(u"Norvik.FNXContact");
        anna(u"Load", id);
        // The address was added by the second save and is not among the headers that listing
        // reads, so it would be missing if listing had written shortened records back.
        EXPECT_EQ(anna.Text(u"Fields", u"CommunicationsAddress"), "bank.example");
        // MakeUpper changes the ID in place, after Load has used it. The search ignores case and
        // returns an index, or -1 for an unknown ID.
        EXPECT_EQ(contacts(u"FindContact", id.MakeUpper()).ToLong(), 0);
        EXPECT_EQ(contacts(u"FindContact", u"unknown").ToLong(), -1);

        // A failed load leaves the contact as it was. The Delete below relies on that to remove
        // anna.
        EXPECT_EQ(FailureOf([&] { anna(u"Load", u"unknown"); }).hr, E_INVALIDARG);
        EXPECT_EQ(anna.Text(u"UserID"), "anna");
        anna(u"Delete");
    });
    const LateBound contacts = AllContacts();
    ASSERT_EQ(contacts(u"Count").ToLong(), 1);
    EXPECT_EQ(LateBound(contacts(u"Item", 0)).Text(u"UserID"), "bert");
}

TEST_P(ContactInStore, IsStoredOnceWhenANewCustomerIsSynchronised)
{
    Host host;
    // The answered record has no ID, and still it has to end up as the one stored contact and not
    // as a second beside it.
    host.Answer("SyncCustomerWizardRq", kStatusOK, u"OK", RecordOf(u"anna"));
    const LateBound banking(u"Norvik.FNXBanking");
    banking(u"SynchronizeCustomer", banking(u"NewCustomer", 280, u"12345678", u"anna"));
    EXPECT_EQ(AllContacts()(u"Count").ToLong(), 1);
}

TEST_P(ContactInStore, SavesAChangedRecordAtItsLastRelease)
{
    StoredContact(u"anna");
    Host host;
    {
        const LateBound contact = AllContacts()(u"Item", 0);
        // The answer repeats the contact's ID, so that it replaces this stored record rather than
        // describing a new one.
        host.Answer("UpgradeKeysRq", kStatusOK, u"OK",
                    RecordOf(u"anna", Format(u"<ID>{}</ID><SecurityMediaID>new.key</SecurityMediaID>",
                                             contact(u"Fields", u"ID").ToBString())));
        contact(u"UpgradeKeys", kWindow);
        // The upgrade is still the last request, so nothing has been saved yet. That happens when
        // the contact is released at the end of the block.
        EXPECT_EQ(host.asked.back(), "UpgradeKeysRq");
    }
    const LateBound contacts = AllContacts();
    ASSERT_EQ(contacts(u"Count").ToLong(), 1);
    EXPECT_EQ(LateBound(contacts(u"Item", 0)).Text(u"Fields", u"SecurityMediaID"), "new.key");

    // An edit of an account alone changes the record too.
    const auto firstAccount = [](const LateBound& contact) {
        return LateBound(LateBound(contact(u"Accounts"))(u"Item", 0));
    };
    // The contact is a temporary, so the end of this statement releases it and stores the UPD that
    // the account below is read from.
    LateBound(AllContacts()(u"Item", 0))
        .Put(u"Fields", u"UPD", u"HIUPA:4:4+anna+7+0'HIUPD:5:5+111::280:12345678+anna+1+EUR+Anna'");
    {
        const LateBound contact = AllContacts()(u"Item", 0);
        // Touches nothing but the account. The contact has to notice this by its own release, or
        // the BIC is lost.
        firstAccount(contact).Put(u"BIC", u"TESTDEFF");
    }
    const LateBound contact = AllContacts()(u"Item", 0);
    EXPECT_EQ(firstAccount(contact).Text(u"BIC"), "TESTDEFF");
}

TEST_P(ContactInStore, WritesNothingElseAtItsLastRelease)
{
    StoredContact(u"anna", u"<CustomerSystemID>S1</CustomerSystemID>");
    StoredContact(u"bert");
    // Created after both contacts are stored, so that their own requests do not get into the log
    // checked below.
    Host host;
    // Gives a contact fresh from the store. As a temporary it is released at the end of the
    // statement that uses it.
    const auto listed = [](LONG index) { return LateBound(AllContacts()(u"Item", index)); };
    const LateBound banking(u"Norvik.FNXBanking");
    host.Answer("SyncCustomerWizardRq", kStatusNotFound, u"Cancelled");

    // From here each step releases a contact that must not be written: one never stored, one only
    // read, two whose synchronisation is cancelled, one marked DONOTSAVE, and one changed after it
    // was deleted.
    NewContact(u"unstored");
    listed(0)(u"Fields", u"XML");
    listed(0)(u"Synchronize", kWindow);
    banking(u"SynchronizeCustomer", LateBound(banking(u"Customers"))(u"Item", 0));
    listed(0).Put(u"Fields", u"DONOTSAVE", u"1");
    {
        const LateBound deleted = listed(1);
        deleted(u"Delete");
        // A change after Delete must not bring the record back when the contact is released.
        deleted.Put(u"Fields", u"PIN", u"");
    }
    EXPECT_THAT(host.asked, testing::Each(testing::Not(testing::AnyOf("CreateCustomerRq", "UpdateCustomerRq"))));
}

TEST_P(ContactInStore, IsDeletedByItsIdentityThroughTheBankingObject)
{
    StoredContact(u"anna");
    StoredContact(u"bert");
    const LateBound banking(u"Norvik.FNXBanking");
    // All parts of the identity have to match: country 40 finds nobody and is an error. The user
    // ID is compared without regard to case, so "ANNA" deletes anna.
    EXPECT_EQ(FailureOf([&] { banking(u"DeleteCustomer", 40, u"12345678", u"anna"); }).hr, E_INVALIDARG);
    banking(u"DeleteCustomer", 280, u"12345678", u"ANNA");
    const LateBound contacts = AllContacts();
    ASSERT_EQ(contacts(u"Count").ToLong(), 1);
    EXPECT_EQ(LateBound(contacts(u"Item", 0)).Text(u"UserID"), "bert");
}

TEST(Contact, KeepsItsRecordWhenTheStoreDoesNotTakeIt)
{
    Host host;
    const LateBound contact = NewContact(u"anna");
    // The check comes before the contact is created, so its refusal leaves the contact unstored.
    host.Answer("IsValidCustomerRq", -1, u"Name vergeben");
    EXPECT_EQ(FailureOf([&] { contact(u"Create"); }).description, "Name vergeben");
    EXPECT_FALSE(contact(u"IsPersistant").ToBool());

    // With no answers left, the library handles the requests itself and Create succeeds.
    host.answers.clear();
    contact(u"Create");
    // The status is the whole answer here, without an enclosing element, and is understood all the
    // same.
    host.answers["UpdateCustomerRq"] = FormatStatusXml(kStatusNotFound, u"Weg");
    EXPECT_EQ(FailureOf([&] { contact(u"Save"); }).description, "Weg");
    host.answers["DeleteCustomerRq"] = FormatStatusXml(E_ACCESSDENIED, u"Gesperrt");
    EXPECT_EQ(FailureOf([&] { contact(u"Delete"); }).hr, E_ACCESSDENIED);
    EXPECT_EQ(contact.Text(u"UserID"), "anna");
}

TEST(Contact, FollowsUpOnlyTheRequestsThatTheUserConfirms)
{
    struct Case
    {
        const char16_t* method;
        std::string request;
        std::string followUp;
    };
    // The request expected last after a confirmation. ChangePin has no follow-up, so its own
    // request stays the last one. LockKeys comes at the end because its follow-up deletes the
    // contact that the other cases need.
    const Case cases[] = {
        {u"NewWizard", "NewContactWizardRq", "UpdateCustomerRq"},
        {u"Synchronize", "SyncCustomerWizardRq", "UpdateCustomerRq"},
        {u"Edit", "EditContactRq", "UpdateCustomerRq"},
        {u"ChangeTANMethod", "ChangeTANMethodRq", "UpdateCustomerRq"},
        {u"ChangePin", "ChangePinRq", "ChangePinRq"},
        {u"LockKeys", "LockKeysRq", "DeleteCustomerRq"},
    };
    Host host;
    const LateBound contact = StoredContact(u"anna");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.request);
        // The code reports success in both passes; it is the text, "Cancelled" or "OK", that tells
        // what the user did.
        host.Answer(c.request, kStatusOK, u"Cancelled");
        EXPECT_EQ(contact(c.method, kWindow).ToLong(), fnxDialogResultCancelled);
        EXPECT_EQ(host.asked.back(), c.request);
        host.Answer(c.request, kStatusOK, u"OK");
        EXPECT_EQ(contact(c.method, kWindow).ToLong(), fnxDialogResultOK);
        EXPECT_EQ(host.asked.back(), c.followUp);
    }
    EXPECT_EQ(host.window, kWindow);

    // The answers of the last pass still stand, so both dialogs are confirmed. Even so, Edit does
    // not store a contact that was not stored before, whereas Execute does with the same request.
    const LateBound unstored = NewContact(u"bert");
    unstored(u"Edit", kWindow);
    unstored(u"LockKeys", kWindow);
    EXPECT_FALSE(unstored(u"IsPersistant").ToBool());
    unstored(u"Execute", kWindow, u"<EditContactRq/>");
    EXPECT_TRUE(unstored(u"IsPersistant").ToBool());
}

TEST(Contact, ReportsAFailedRequestAndAFailedFollowUp)
{
    Host host;
    // Called through the interface, because these checks need the returned code and the output
    // value of the same call.
    const auto contact = Query<IFNXContact2>(StoredContact(u"anna").Object());
    // Starts as OK, so that Cancelled below proves that the output is written even when the
    // request fails.
    FNXDialogResults result = fnxDialogResultOK;
    host.Answer("EditContactRq", E_ABORT, u"Kaputt");
    EXPECT_EQ(contact->Edit(0, &result), E_ABORT);
    EXPECT_EQ(result, fnxDialogResultCancelled);
    EXPECT_EQ(contact->Execute(0, nullptr, &result), E_INVALIDARG);

    host.Answer("EditContactRq", kStatusOK, u"OK");
    host.Answer("UpdateCustomerRq", E_ACCESSDENIED, u"Gesperrt");
    // The dialog itself was confirmed; the code and the description are those of the save that
    // followed.
    EXPECT_EQ(contact->Edit(0, &result), E_ACCESSDENIED);
    EXPECT_EQ(TakeErrorObject().value().description, "Gesperrt");
}

TEST(Contact, IsSavedAfterAuthenticatingAndOpensNoDialogWithoutAPin)
{
    Host host;
    const LateBound contact = StoredContact(u"anna", u"<SecurityMediaDetailID>Pin</SecurityMediaDetailID>");
    host.Answer("UpdateCustomerRq", E_ACCESSDENIED, u"Gesperrt");
    // Authenticate returns its object although the save behind it is refused, so a store that
    // fails does not block access to the bank.
    EXPECT_TRUE(contact(u"Authenticate", u"12345").ToUnknown());
    EXPECT_EQ(host.asked.back(), "UpdateCustomerRq");

    // With the PIN emptied and both ways to get one cancelled, the result is S_FALSE and a null
    // dialog, not an error.
    contact.Put(u"Fields", u"PIN", u"");
    host.Answer("QueryPinRq", kStatusNotFound, u"Cancelled");
    host.Answer("AuthenticateRq", kStatusNotFound, u"Cancelled");
    IPtr<IFNXDialog> dialog;
    EXPECT_EQ(Query<IFNXContact>(contact.Object())->NewDialogUI(dialog.Receive()), S_FALSE);
    EXPECT_FALSE(dialog);
}

TEST(Contact, AsksForThePinAndKeepsANewOneInMemory)
{
    Host host;
    const LateBound contact = NewContact(u"anna");
    // Nobody answers the request, so the PIN is a null string.
    EXPECT_FALSE(Call(Query<IFNXContact2>(contact.Object()), &IFNXContact2::QueryPin).Get());

    host.Answer("QueryPinRq", kStatusOK, u"OK", u"<PIN>12345</PIN><NewPIN>67890</NewPIN>");
    EXPECT_EQ(contact.Text(u"QueryPin"), "12345");
    EXPECT_EQ(contact.Text(u"Fields", u"NewPIN"), "67890");
    // The new PIN can be read as a field but is left out of the record's XML.
    EXPECT_THAT(contact.Text(u"Fields", u"XML"), testing::Not(testing::HasSubstr("67890")));
}

TEST(Contact, OffersWhatItsMediumAndItsBankSupport)
{
    // The third case shares HIPAES and HITANS with the first, but with medium type 0 none of the
    // PIN and TAN actions is offered.
    const std::pair<const char16_t*, std::string> cases[] = {
        {u"<SecurityMediaType>4</SecurityMediaType><BPD>HIPAES:1:1+1'DITLAS:2:1+1'HIPSPS:3:1+1'HITANS:4:6+1'</BPD>",
         "CanRequestTANList CanLockPIN CanChangeTANMethod CanChangePin "},
        {u"<SecurityMediaType>4</SecurityMediaType><BPD>HITLFS:1:1+1'HITSPS:2:1+1'DITAZS:3:1+1'DIPSAS:4:1+1'</BPD>",
         "CanActivateTANList CanLockTANList CanShowTANList CanUnlockPIN "},
        {u"<SecurityMediaType>0</SecurityMediaType><BPD>HIPAES:1:1+1'HITANS:2:6+1'</BPD>",
         "CanGenerateIniLetter CanLockKeys "},
    };
    for (const auto& [fields, expected] : cases) {
        const LateBound contact = NewContact(u"anna", fields);
        std::string offered;
        // The names are collected in the order of this list, each with a space behind it, so the
        // expected texts must keep the same order.
        for (const auto* check : {u"CanRequestTANList", u"CanActivateTANList", u"CanLockTANList", u"CanShowTANList",
                                  u"CanLockPIN", u"CanUnlockPIN", u"CanChangeTANMethod", u"CanChangePin",
                                  u"CanGenerateIniLetter", u"CanLockKeys", u"CanUpgradeKeys", u"CanChangeKeys"})
            offered += contact(check).ToBool() ? Utf8(check) + " " : "";
        EXPECT_EQ(offered, expected);
    }

    const LateBound card = NewContact(u"bert", u"<SecurityMediaDetailID>Chipkarte.RDH.ZKA</SecurityMediaDetailID>"
                                               u"<BPD>HITANS:4:6+1'</BPD>");
    EXPECT_FALSE(card(u"CanUpgradeKeys").ToBool());
    // The changes add up: version 5 makes the upgrade possible, and a customer system status of 1
    // then rules it out again.
    card.Put(u"Fields", u"SecurityProcedureVersion", u"5");
    EXPECT_TRUE(card(u"CanUpgradeKeys").ToBool());
    card.Put(u"Fields", u"CustomerSystemStatus", u"1");
    EXPECT_FALSE(card(u"CanUpgradeKeys").ToBool());
}

TEST(Wizards, GiveANewContactOnlyWhenItIsConfirmedAndSaved)
{
    Host host;
    const LateBound banking(u"Norvik.FNXBanking");
    // A cancelled and a failed wizard look the same to the caller: null and no error. Exchanging
    // the log empties it for the next pass and shows that no save was tried.
    for (const LONG code : {kStatusNotFound, E_ABORT}) {
        host.Answer("NewContactWizardRq", code, u"Nein");
        EXPECT_FALSE(banking(u"RunNewContactWizard").ToUnknown());
        EXPECT_THAT(std::exchange(host.asked, {}), testing::ElementsAre("NewContactWizardRq"));
    }

    host.Answer("NewContactWizardRq", kStatusOK, u"OK", RecordOf(u"anna"));
    EXPECT_EQ(LateBound(banking(u"RunNewContactWizardEx", u"unused")).Text(u"UserID"), "anna");
    EXPECT_EQ(LateBound(banking(u"Customers"))(u"Count").ToLong(), 1);

    // The wizard is still answered with OK. Now that the save fails, the caller gets an error
    // instead of null.
    host.Answer("UpdateCustomerRq", E_ACCESSDENIED, u"Gesperrt");
    EXPECT_EQ(FailureOf([&] { banking(u"RunNewContactWizard"); }).description, "Gesperrt");
}

TEST(Wizards, HandTheSynchronisedRecordBackToTheCustomer)
{
    Host host;
    const LateBound banking(u"Norvik.FNXBanking");
    StoredContact(u"anna", u"<CustomerSystemStatus>1</CustomerSystemStatus>");
    // Fetched before the synchronisation and kept, to show that the object the caller already
    // holds is updated too.
    const LateBound customer = LateBound(banking(u"Customers"))(u"Item", 0);
    host.Answer("SyncCustomerWizardRq", kStatusNotFound, u"Cancelled");
    EXPECT_FALSE(banking(u"SynchronizeCustomer", customer.Object()).ToBool());

    // The record carries the customer's own ID, which ties the answer to the stored contact. The
    // new system ID must then appear both in the customer and in the store.
    host.Answer("SyncCustomerWizardRq", kStatusOK, u"OK",
                RecordOf(u"anna", Format(u"<ID>{}</ID><CustomerSystemID>S1</CustomerSystemID><BPD>HITANS:4:6+1'</BPD>",
                                         customer(u"Fields", u"ID").ToBString())));
    EXPECT_TRUE(banking(u"SynchronizeCustomer", customer.Object()).ToBool());
    EXPECT_EQ(customer.Text(u"Fields", u"CustomerSystemID"), "S1");
    EXPECT_EQ(LateBound(AllContacts()(u"Item", 0)).Text(u"Fields", u"CustomerSystemID"), "S1");
}

} // namespace
