/*
 * Drives customer objects through their COM interfaces and through the wrapper that the library
 * uses, and checks the fields, the saved record, the accounts, the signing data and the requests
 * sent to the host. A typical test fills a customer with NewCustomer and reads it back with Field;
 * to see what was saved, it fetches the customer again with StoredCustomer. Where requests matter,
 * a RequestHost is set up first, so that it sees those of creation and, being destroyed last,
 * those of the customer's release. Its answers stand in for the library's own store until they are
 * cleared, which is how the tests make a store fail and recover.
 */
#include "CustomerSupport.h"
#include "banking/qvFNXCustomers.h"
#include "foundation/Settings.h"
#include "foundation/Utility.h"
#include "foundation/qvFNXCustomerWrapper.h"
#include "frame/PersistentObject.h"
#include "store/Storage.h"

using namespace test;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;
using testing::Not;

namespace {

// With this detail ID the customer reports the medium type 4 and a longest PIN of 99, whatever was
// put into those two fields.
const std::pair<std::string, std::string> kPinTan{"SecurityMediaDetailID", "Pin.TAN.Verfahren"};

// Builds a new collection on each call, so the customer comes from the stored list and not from an
// object that the test still holds. The record must have been saved before: FindCustomer gives -1
// for a customer it does not find, and that would go on to get_Item.
IPtr<IFNXCustomer5> StoredCustomer(TextView userID = u"anna")
{
    const auto customers = CreateCustomerCollection();
    const LONG index = Call(customers, &IFNXCustomers::FindCustomer, 280, u"12345678", userID);
    return Query<IFNXCustomer5>(Call(customers, &IFNXCustomers::get_Item, index));
}

// The index counts from zero in the order of the HIUPD segments: with kTwoAccountsUpd, 0 is
// account 111 and 1 is account 222.
IPtr<IFNXAccount1> AccountAt(const IPtr<IFNXCustomer5>& customer, LONG index)
{
    return Query<IFNXAccount1>(Call(Call(customer, &IFNXCustomer5::get_Accounts), &IFNXAccounts::get_Item, index));
}

TEST(CustomerRecord, IsCreatedOnceThenUpdatedAndOnlyWhenItChanged)
{
    RequestHost host;
    // Both objects are released at the end of their statements, so the empty list below covers
    // creation and release. Neither a customer made with the last argument true nor one without a
    // user ID may reach the store.
    CreateCustomerObject(280, u"12345678", u"temporary", true);
    NewCustomer({}, u"");
    EXPECT_THAT(host.roots, IsEmpty());

    // The customer is not kept, so it is also released here, and its requests are complete when
    // the next line looks. The value <&> shows that markup characters survive the way through the
    // stored XML.
    NewCustomer({{"ITANVerfahren", "920"}, {"CustomerID", "<&>"}});
    EXPECT_THAT(host.roots, ElementsAre("CreateCustomerRq", "UpdateCustomerRq"));

    host.roots.clear();
    // The contact is answered from the list alone, while CustomerID needs the full record. That
    // gives one ListCustomersRq for this line, a ListCustomersRq and a ReadCustomerRq for the
    // next, and a last ListCustomersRq for the PIN.
    EXPECT_EQ(Field(StoredCustomer(), "Contact"), "12345678:anna");
    EXPECT_EQ(Field(StoredCustomer(), "CustomerID"), "<&>");
    // A PIN alone must not write the header over the record.
    Put(StoredCustomer(), "PIN", "12345");
    EXPECT_THAT(host.roots, ElementsAre("ListCustomersRq", "ListCustomersRq", "ReadCustomerRq", "ListCustomersRq"));
}

TEST(CustomerRecord, SurvivesAStoreThatFailsAndIsCreatedWhenThatRecovers)
{
    RequestHost host;
    const auto customer = NewCustomer({{"CustomerID", "kept"}});
    // Three ways to fail: a status other than 0 beside a customer, a bare status as the root, and
    // a status of 0 without the customer that the answer should carry.
    for (const std::string& answer : {AnswerXml("<Customer/>", 5, "Full"), StatusXml(1, "Unknown"), AnswerXml("")}) {
        host.answers["CreateCustomerRq"] = answer;
        EXPECT_TRUE(FAILED(FailureOf([&] { Put(customer, "ITANVerfahren", "920"); }).hr)) << answer;
        // The failed save must not cost the customer what it held before.
        EXPECT_EQ(Field(customer, "CustomerID"), "kept");
    }
    // Without a prepared answer the library's own store handles the request again.
    host.answers.clear();
    Put(customer, "ITANVerfahren", "921");
    // A failed attempt must not count as a creation: had the customer taken itself for stored, an
    // update request would stand in this list.
    EXPECT_THAT(host.roots, testing::Each("CreateCustomerRq"));

    // This customer knows only its list entry so far; asking for CustomerID is what makes it read
    // the record.
    const auto listed = StoredCustomer();
    host.answers["ReadCustomerRq"] = AnswerXml("", 1, "No Customer with this ID found");
    // The error names the missing node and not the status text of the answer.
    EXPECT_EQ(FailureOf([&] { Field(listed, "CustomerID"); }).description, "Missing <Customer> Node");
    host.answers.clear();
    // The same object reads again and succeeds, so a failed read must not be remembered as an
    // empty record.
    EXPECT_EQ(Field(listed, "CustomerID"), "kept");
}

TEST(CustomerRecord, NeverHoldsASecretWhereverThatComesFrom)
{
    RequestHost host;
    // The lower-case tan element makes sure that secrets are recognised by name without regard to
    // case.
    const std::string record = "<Customer><UserID>anna</UserID><PIN>geheim</PIN><tan>geheim</tan>"
                               "<NewPIN>geheim</NewPIN></Customer>";
    // The secrets arrive twice, inside a whole record and as single fields. The values differ, so
    // the last check can tell which of the two a field returns.
    const auto customer = NewCustomer({{"XML", record}, {"pin", "geheim1"}, {"TAN", "geheim2"}, {"NewPIN", "geheim3"}});
    // The store's answer carries secrets as well, and the customer takes over the record in it:
    // the XML read below has no ITANVerfahren, since this answer has none.
    host.answers["CreateCustomerRq"] = AnswerXml(record);
    Put(customer, "ITANVerfahren", "920");

    EXPECT_THAT(host.lastRequest.at("CreateCustomerRq"), Not(HasSubstr("geheim")));
    EXPECT_EQ(Field(customer, "XML"), "<Customer><UserID>anna</UserID></Customer>");
    // The secrets stay readable from the object although no record holds them, and the name does
    // not depend on case: put as pin, read as PIN.
    EXPECT_EQ(Field(customer, "PIN") + Field(customer, "TAN") + Field(customer, "NewPIN"), "geheim1geheim2geheim3");
}

TEST(CustomerFields, RefuseWhatTheRecordCannotHoldAndLeaveItAsItWas)
{
    // A field whose value is itself an XML element: it is stored as markup and read back with its
    // child, not as text.
    const auto customer = NewCustomer(
        {{"fintstype:InitResp", "<f:InitResp xmlns:f='" + Utf8(kFinTSTypesNamespace) + "'><f:Old/></f:InitResp>"}});
    const std::string before = Field(customer, "XML");
    EXPECT_THAT(Field(customer, "fintstype:InitResp"), HasSubstr("<f:Old/></f:InitResp>"));

    // The first three values are not well-formed XML, the next three names cannot name an element,
    // and the last value is a control character that XML 1.0 does not allow.
    for (const auto& [name, value] : FieldValues{{"XML", "<Customer>"},
                                                 {"XMLLOADED", "<"},
                                                 {"fintstype:InitResp", "<a>"},
                                                 {"no name", "x"},
                                                 {"", "x"},
                                                 {".", "x"},
                                                 {"Note", "\x01"}}) {
        EXPECT_TRUE(FAILED(FailureOf([&] { Put(customer, name, value); }).hr)) << name;
        // Comparing the whole record also catches a half-done change, such as an element that was
        // added before its value was refused.
        EXPECT_EQ(Field(customer, "XML"), before) << name;
    }
    // Emptying a field that does not exist is no error, and it must not leave an empty element
    // behind.
    Put(customer, "Absent", "");
    EXPECT_EQ(Field(customer, "xml"), before);
}

TEST(CustomerFields, AreReadAsTheRecordHoldsThemAfterEveryChange)
{
    // The reads between the changes matter: a value kept from an earlier read would show up as a
    // wrong result further down.
    const auto customer = NewCustomer({{"XML", "<Customer><UserID>anna</UserID><Note>first</Note><Note>second</Note>"
                                               "<Other><Inner>old</Inner></Other></Customer>"}});
    EXPECT_EQ(Field(customer, "Note"), "first");
    // Removing a field uncovers its namesake.
    Put(customer, "Note", "");
    EXPECT_EQ(Field(customer, "Note"), "second");
    Put(customer, "Note", "");
    EXPECT_EQ(Field(customer, "Note"), "");
    Put(customer, "Note", "third");
    EXPECT_EQ(Field(customer, "Note"), "third");
    // Names in the record are case-sensitive, unlike those of the secrets and of the computed
    // fields.
    EXPECT_EQ(Field(customer, "note"), "");
    // A name may be a path to a nested element, and reading the outer element gives the text of
    // what is inside it.
    Put(customer, "Other/Inner", "new");
    EXPECT_EQ(Field(customer, "Other"), "new");
    // Note now stands behind Other: both old elements were removed, so the new one was appended at
    // the end.
    EXPECT_EQ(Field(customer, "XML"),
              "<Customer><UserID>anna</UserID><Other><Inner>new</Inner></Other><Note>third</Note></Customer>");

    // A new record replaces the old one as a whole, so fields that it does not have read as empty.
    // XMLLOADED behaves the same way below.
    Put(customer, "XML", "<Customer><Note>fourth</Note></Customer>");
    EXPECT_EQ(Field(customer, "Note"), "fourth");
    EXPECT_EQ(Field(customer, "Other"), "");
    Put(customer, "XMLLOADED", "<Customer><Other>again</Other></Customer>");
    // Joining both values checks two things at once: Note is gone, and Other has its new text.
    EXPECT_EQ(Field(customer, "Note") + Field(customer, "Other"), "again");
}

// Once the fields were read, a new text goes into the first field of the name, in its place, and is checked as before.
TEST(CustomerFields, TakeANewTextInTheirPlaceOnceTheyWereRead)
{
    const auto customer =
        NewCustomer({{"XML", "<Customer><UserID>anna</UserID><Note>first</Note><Note>second</Note></Customer>"}});
    EXPECT_EQ(Field(customer, "Note"), "first");
    // Only the first Note may change; the second one keeps its text and its place, as the
    // comparison of the record shows.
    Put(customer, "Note", "changed");
    // The refused character must leave the text that was put just before, which the next read of
    // Note confirms.
    EXPECT_TRUE(FAILED(FailureOf([&] { Put(customer, "Note", "\x01"); }).hr));
    Put(customer, "UserID", "bert");
    EXPECT_EQ(Field(customer, "Note"), "changed");
    EXPECT_EQ(Field(customer, "XML"),
              "<Customer><UserID>bert</UserID><Note>changed</Note><Note>second</Note></Customer>");
}

TEST(CustomerFields, KeepParameterDataWholeInEitherStoredForm)
{
    // The length has to be given, because a string built from the literal alone would end at its
    // first zero byte. The eight bytes 00 48 00 40 32 40 00 27 are the hex text expected below.
    const std::string bytes("\0H\0@2@\0'", 8);
    // One field is put in its plain form and the other under its hex name with text that is not
    // hex; such text is taken and given back as it is.
    const auto customer = NewCustomer({{"BPD", bytes}, {"HexUPD", "HIUPA:1:2+anna+3+0'"}});
    EXPECT_EQ(Field(customer, "HexBPD"), "0048004032400027");
    EXPECT_EQ(Field(customer, "BPD"), bytes);
    EXPECT_EQ(Field(customer, "UPD"), "HIUPA:1:2+anna+3+0'");
    EXPECT_EQ(Field(customer, "UPDVersion"), "3");
    // Filling the account data from the record leaves it as it was.
    EXPECT_EQ(Field(customer, "HexUPD"), "HIUPA:1:2+anna+3+0'");

    // With the version of cut data, the bank would not send them again.
    EXPECT_EQ(Field(NewCustomer({{"BPD", kGeneralBpd + "HISALS:4:5+@99@cut"}}, u"cut"), "BPDVersion"), "0");
}

TEST(CustomerFields, ChangedBankDataReachTheRecordAndStayUsableWhenNotPersisted)
{
    // With this setting at 0, a BPD text that is put into the record is not taken as the bank data
    // in use, so the version stays 0 although the text says 42.
    SetSetting(u"PersistBPD", u"0");
    const auto customer = NewCustomer({{"BPD", kGeneralBpd}});
    EXPECT_EQ(Field(customer, "BPDVersion"), "0");
    EXPECT_EQ(Field(customer, "NeedSynchronisation"), "0");

    const auto segment = CreateInstance<IFNXSegment>(CLSID_FNXSegment);
    frame::LoadObjectFromBytes(segment.Get(), "HIBPA:3:3+43+280:12345678+Testbank+1+1+300'");
    // Changes the bank data directly and not through a field, as data that arrive while the
    // process runs would.
    Call(Call(customer, &IFNXCustomer::get_BankData), &IFNXBankData::SetSegment, segment);
    // The result is dropped on purpose: the record is asked for once, and then BPD must show
    // version 43.
    Field(customer, "XML");
    EXPECT_THAT(Field(customer, "BPD"), HasSubstr("+43+"));
    EXPECT_EQ(Field(customer, "BPDVersion"), "43");

    // What the host puts stays in the record, and the data of this process stay in use, unless it empties them.
    Put(customer, "BPD", kGeneralBpd);
    // Asking for the record again must not carry version 43 over the text that the host has just
    // put.
    Field(customer, "XML");
    EXPECT_EQ(Field(customer, "BPD"), kGeneralBpd);
    EXPECT_EQ(Field(customer, "BPDVersion"), "43");
    // Emptying the field is the one change by the host here that also drops the data in use, so
    // the version falls back to 0.
    Put(customer, "BPD", "");
    EXPECT_EQ(Field(customer, "BPDVersion"), "0");
}

TEST(CustomerFields, AreComputedFromTheMediumAndTheBank)
{
    SetSetting(u"ForceAsynchronTANPatterns", u"|;https://a|/x; https://hbci|/PinTan");
    const auto medium = [](const char* id) { return FieldValues::value_type{"SecurityMediaDetailID", id}; };
    // Appends segments to the general bank data, so that a case has to name only what it is about.
    const auto bank = [](const char* more) { return FieldValues::value_type{"BPD", kGeneralBpd + more}; };
    // HIPINS with 6:20 gives PIN lengths from 6 to 20, and an empty minimum reads as 0. With only
    // HIPAES the longest PIN is 6 for HBCIVersion 220 and 99 for 300. A Chipkarte medium keeps its
    // 12 although the bank says 20. A key file with status 1 needs synchronisation until it has a
    // CustomerSystemID. ITANVerfahren 920 alone gives ITanSupported 1, but a 999 beside it, in the
    // list or as Sicherheitsfunktion, leaves that empty.
    const struct
    {
        FieldValues given;
        // Names that differ only in case, such as maxpinlength and MaxPinLength, have to reach the
        // same computed field.
        FieldValues expected;
    } cases[] = {
        {{},
         {{"MinPinLength", ""},
          {"PinRequirements", ""},
          {"NeedSynchronisation", "1"},
          {"SEPASupported", "0"},
          {"CanChangePassphrase", "0"},
          {"Compress", "0"},
          {"ForceAsynchronTAN", ""},
          {"ITanBankSignature", "0"}}},
        {{kPinTan, {"SecurityMediaType", "1"}, {"MaxPINLength", "4"}},
         {{"SecurityMediaType", "4"},
          {"SecurityProgID", "Norvik.FNXSecurityTAN.1"},
          {"maxpinlength", "99"},
          {"SecurityMediaDescription", "Pin/Tan Verfahren"},
          {"CanChangePassphrase", "1"}}},
        {{medium("pin"), {"SecurityMediaType", "1"}}, {{"SecurityMediaType", "1"}, {"SecurityProgID", ""}}},
        {{medium("Chip")}, {{"SecurityMediaType", ""}, {"SecurityProgID", "Norvik.FNXSecurityICC.1"}}},
        {{kPinTan, bank("HIPINS:4:1+1+1+0+6:20'")}, {{"MinPinLength", "6"}, {"MaxPinLength", "20"}}},
        {{kPinTan, bank("HIPINS:4:1+1+1+0+::6'DIPAES:5:1+1+1'")}, {{"MinPinLength", "0"}, {"MaxPinLength", "6"}}},
        {{kPinTan, bank("HIPAES:4:1+1+1+0'"), {"HBCIVersion", "220"}}, {{"MaxPinLength", "6"}}},
        {{kPinTan, bank("HIPAES:4:1+1+1+0'"), {"HBCIVersion", "300"}}, {{"MaxPinLength", "99"}}},
        {{medium("Chipkarte.RDH.ZKA"), bank("HIPINS:4:1+1+1+0+6:20'")},
         {{"MaxPinLength", "12"}, {"CanUpdateBankKeys", "1"}, {"CanChangeKeys", "0"}}},
        {{medium("File.RDH.Keyfile"), bank(""), {"CustomerSystemStatus", "1"}},
         {{"NeedSynchronisation", "1"}, {"CanChangeKeys", "0"}}},
        {{medium("File.RDH.Siz"), bank(""), {"CustomerSystemStatus", "1"}, {"CustomerSystemID", "x"}},
         {{"NeedSynchronisation", "0"}, {"CanUpgradeKeys", "1"}, {"CanUpdateBankKeys", "0"}}},
        {{bank("HISPAS:4:1+1+1+0+J:N:N'")},
         {{"SEPASupported", "1"}, {"TanMediumSupported", "0"}, {"BPDVersion", "42"}}},
        {{{"ITANVerfahren", "920"}}, {{"ITanSupported", "1"}}},
        {{{"ITANVerfahren", "999,920"}}, {{"ITanSupported", ""}}},
        {{{"ITANVerfahren", "920"}, {"Sicherheitsfunktion", "999"}}, {{"ITanSupported", ""}}},
        {{{"CommunicationsAddress", "https://HBCI.example/pintan"}}, {{"ForceAsynchronTAN", "1"}}},
        {{{"CommunicationsAddress", "https://hbci.example/x"}, {"ForceAsynchronTAN", "0"}},
         {{"ForceAsynchronTAN", "0"}}},
    };
    for (const auto& [given, expected] : cases) {
        // A new customer for each case, so that nothing put or computed for one can reach the
        // next.
        const auto customer = NewCustomer(given, u"");
        for (const auto& [name, value] : expected)
            EXPECT_EQ(Field(customer, name), value) << name << " with " << testing::PrintToString(given);
    }
}

// The library reads the fields of its own customer without a call through the interface, and gets what a host gets.
TEST(CustomerFields, AreReadByTheLibraryAsTheInterfaceGivesThem)
{
    // Covers the different sources of a field: a secret, parameter data under both names, computed
    // values and plain text of the record.
    const auto customer = NewCustomer({kPinTan, {"pin", "geheim"}, {"HexUPD", "HIUPA:1:2+anna+3+0'"}, {"Note", "a"}});
    const qvFNXCustomerWrapper wrapper(customer.Get());
    // The pair note and Note makes sure that the short way treats case as the interface does; a/b
    // asks for a path that leads nowhere.
    for (const TextView name : {u"note", u"Note", u"pin", u"UPD", u"HexUPD", u"UPDVersion", u"SecurityMediaType",
                                u"SecurityProgID", u"Missing", u"XML", u"a/b"})
        EXPECT_EQ(wrapper.GetField(name), Call(customer, &IFNXCustomer::get_Fields, name)) << test::Utf8(name);
    EXPECT_EQ(wrapper.GetBankCode(), Call(customer, &IFNXCustomer::get_BankCode));
    EXPECT_EQ(wrapper.GetUserID(), Call(customer, &IFNXCustomer::get_UserID));
    EXPECT_EQ(wrapper.GetCountryCode(), Call(customer, &IFNXCustomer::get_CountryCode));
    // A wrapper without a customer fails with an error code instead of calling through a null
    // pointer.
    EXPECT_EQ(FailureOf([] { qvFNXCustomerWrapper().GetField(u"Note"); }).hr, E_POINTER);
}

// A field that fails fails for the library as it does through the interface: with the customer's error object, which
// the message or dialog that asked passes on to the host.
TEST(CustomerFields, FailForTheLibraryAsTheInterfaceFails)
{
    const auto customer = NewCustomer({{"Note", "a"}});
    // The text is well-formed, so putting it succeeds; the wrong root element shows up only when a
    // field is read.
    Put(customer, "XML", "<Other/>");
    // Runs a read as a method of the message class would, then takes the error object away so that
    // it cannot be mistaken for that of the next read. Source and description are returned with
    // the code, since a failure could keep its code and still lose who reported it.
    const auto reported = [](const std::function<void()>& read) {
        const HRESULT hr = qvCOM::Guarded(CLSID_FNXMessage, read);
        const ErrorObject error = TakeErrorObject().value_or(ErrorObject());
        return std::tuple(hr, error.source, error.description);
    };
    const auto expected = reported([&] { Call(customer, &IFNXCustomer::get_Fields, u"Note"); });
    EXPECT_TRUE(FAILED(std::get<0>(expected)));
    // The guard was given the message's class, yet the source has to stay the customer.
    EXPECT_THAT(std::get<1>(expected), HasSubstr("FNXCustomer"));

    const qvFNXCustomerWrapper wrapper(customer.Get());
    // The last entry has no medium to ask, so the parameter has to come from the customer and
    // fails as its field does.
    const std::function<void()> reads[] = {
        [&] { wrapper.GetField(u"Note"); },
        [&] { wrapper.GetBankCode(); },
        [&] { wrapper.GetUserID(); },
        [&] { GetCustomerOrSecurityParameter(customer, {}, u"Note"); },
    };
    for (const auto& read : reads)
        EXPECT_EQ(reported(read), expected);
}

TEST(Customer, KnowsWhichOrdersNeedATan)
{
    // Builds a new customer for each question, so one list cannot influence the answer for
    // another.
    const auto needs = [](const std::string& bpd, TextView order) {
        return Call(NewCustomer({{"BPD", bpd}}, u""), &IFNXCustomer4::TransactionNeedsTAN, order);
    };
    // The same kind of list in two layouts: HIPINS has PIN and TAN data in front of the pairs,
    // DIPINS starts with them. HKTAN is answered with 0 even where the list marks it J.
    for (const char* list : {"HIPINS:4:1+1+1+0+5:20:6:::HKSAL:N:HKTAN:J:HKCCS:J'", "DIPINS:4:1+1+1+HKSAL:N:HKCCS:J'"}) {
        EXPECT_EQ(needs(kGeneralBpd + list, u"hkccs"), 1) << list;
        for (const TextView order : {u"HKSAL", u"HKTAN", u"HKUEB", u""})
            EXPECT_EQ(needs(kGeneralBpd + list, order), 0) << list << Utf8(order);
    }
    // Without bank data the answer is 0, but bank data that lack the list are an error.
    EXPECT_EQ(needs("", u"HKCCS"), 0);
    EXPECT_EQ(FailureOf([&] { needs(kGeneralBpd, u"HKCCS"); }).hr, static_cast<HRESULT>(0x800A2717));
}

// The list is looked up by type, which must find what a walk through it found: the first entry, without case.
TEST(Customer, TakesTheFirstEntryOfAnOrderThatTheBankListsTwice)
{
    // For HKSAL the entry hkSal:N comes first and decides, although a later HKSAL:J says
    // otherwise.
    const auto customer =
        NewCustomer({{"BPD", kGeneralBpd + "HIPINS:4:1+1+1+0+5:20:6:::HKCCS:J:hkSal:N:HKSAL:J'"}}, u"");
    const auto needs = [&](TextView order) { return Call(customer, &IFNXCustomer4::TransactionNeedsTAN, order); };
    EXPECT_EQ(needs(u"HKSAL"), 0);
    EXPECT_EQ(needs(u"HkCcs"), 1);
}

TEST(Customer, AsksTheBanksListOfOrdersThatNeedATanAsItIsNow)
{
    const auto customer = NewCustomer({{"BPD", kGeneralBpd + "HIPINS:4:1+1+1+0+5:20:6:::HKSAL:N:HKCCS:J'"}}, u"");
    const auto needs = [&](TextView order) { return Call(customer, &IFNXCustomer4::TransactionNeedsTAN, order); };
    EXPECT_EQ(needs(u"HKCCS"), 1);
    // Asked twice so that the second answer can come from a lookup prepared by the first, which
    // the changes below must then make invalid.
    EXPECT_EQ(needs(u"HKCCS"), 1);

    // The bank data hold the segment that the host changes here.
    const auto segments = Call(Call(customer, &IFNXCustomer::get_BankData), &IFNXBankData::get_Segments);
    // HIPINS was appended to the general data, so it is the last segment, and items count from
    // zero.
    const auto parameters = Call(segments, &IFNXSegments::get_Item, Call(segments, &IFNXSegments::get_Count) - 1);
    // Element 5 is the group 5:20:6:::HKSAL:N:HKCCS:J, counted from one with the segment header as
    // the first element. Within it HKSAL is 6, N is 7, HKCCS is 8 and its J is 9. Components 10
    // and 11, put below, add the new pair for HKTAB.
    Call(parameters, &IFNXSegment::put_Item, 5, 9, false);
    EXPECT_EQ(needs(u"HKCCS"), 0);
    Call(parameters, &IFNXSegment::put_Item, 5, 10, u"HKTAB");
    Call(parameters, &IFNXSegment::put_Item, 5, 11, true);
    EXPECT_EQ(needs(u"HKTAB"), 1);

    // New data replace the changed segment altogether, so the HKTAB entry that was added by hand
    // is gone.
    Put(customer, "BPD", kGeneralBpd + "HIPINS:4:1+1+1+0+5:20:6:::HKSAL:J'");
    EXPECT_EQ(needs(u"HKSAL"), 1);
    EXPECT_EQ(needs(u"HKTAB"), 0);
}

TEST(Customer, ListsItsAccountsStraightFromTheListAndKeepsTheirChangesAcrossASave)
{
    // The HIKIM segment carries a message and no account, so the count below has to stay at 2.
    NewCustomer({{"UPD", kTwoAccountsUpd + "HIKIM:7:2+Hinweis+Kein Konto'"}, {"HBCIVersion", "300"}});
    {
        const auto customer = StoredCustomer();
        const auto accounts = Call(customer, &IFNXCustomer5::get_Accounts);
        EXPECT_EQ(Call(accounts, &IFNXAccounts::get_Count), 2);
        EXPECT_THAT(Field(customer, "XML"),
                    HasSubstr("<Account><SEPAVerwendung>N</SEPAVerwendung><AccountNumber>222</AccountNumber>"
                              "<SubAccountNumber>01</SubAccountNumber><CountryCode>280</CountryCode>"
                              "<BankCode>12345678</BankCode><CustomerID>anna</CustomerID></Account></Accounts>"));

        Put(customer, "ITANVerfahren", "920");
        // Saving must not rebuild the list, or a host that holds the collection would be left with
        // accounts the customer no longer knows.
        EXPECT_EQ(Call(customer, &IFNXCustomer5::get_Accounts), accounts);
        Call(AccountAt(customer, 1), &IFNXAccount1::put_BIC, u"TESTDEFF");
        // Puts a customer field after the account was changed, so the BIC has to come through a
        // save that something else caused.
        Put(customer, "ITANVerfahren", "921");
    }
    // The first object is gone by now, so the BIC can come only from the stored record.
    const auto customer = StoredCustomer();
    EXPECT_EQ(Utf8(Call(AccountAt(customer, 1), &IFNXAccount1::get_BIC)), "TESTDEFF");

    // Without UPD there are no accounts left, even though some were saved with the record.
    Put(customer, "UPD", "");
    EXPECT_EQ(Call(Call(customer, &IFNXCustomer5::get_Accounts), &IFNXAccounts::get_Count), 0);
}

TEST(Customer, SavesWhatItsAccountsWereToldAtItsLastRelease)
{
    NewCustomer({{"UPD", kTwoAccountsUpd}, {"HBCIVersion", "300"}});
    {
        // Nothing is put into the customer itself here. The end of the block drops the last
        // reference, and that release has to store what the accounts were given.
        const auto customer = StoredCustomer();
        Call(AccountAt(customer, 0), &IFNXAccount::put_Currency, u"CHF");
        Call(AccountAt(customer, 0), &IFNXAccount::put_CustomerID, u"otto");
        Call(AccountAt(customer, 1), &IFNXAccount1::put_BIC, u"TESTDEFF");
    }
    const auto customer = StoredCustomer();
    // The UPD text still says EUR and anna, so the values set on the account have to win over it
    // when the customer is loaded.
    EXPECT_EQ(Utf8(Call(AccountAt(customer, 0), &IFNXAccount::get_Currency)), "CHF");
    EXPECT_EQ(Utf8(Call(AccountAt(customer, 0), &IFNXAccount::get_CustomerID)), "otto");
    EXPECT_EQ(Utf8(Call(AccountAt(customer, 1), &IFNXAccount1::get_BIC)), "TESTDEFF");
}

TEST(Customer, RebuildsItsListOfAccountsWithoutLosingWhatTheAccountsThatStayHold)
{
    NewCustomer({{"UPD", kTwoAccountsUpd}, {"HBCIVersion", "300"}});
    const auto customer = StoredCustomer();
    // Held across the rebuild, to show that an account that is still listed stays the same live
    // object.
    const auto stays = AccountAt(customer, 1);
    Call(stays, &IFNXAccount::put_Fields, u"Note", u"before");
    // The new data drop 111, add 333, move 222 to the front and give it the customer ID otto.
    Put(customer, "UPD",
        "HIUPA:4:4+anna+8+0'HIUPD:6:5+222:01:280:12345678+otto+1+USD+Anna'"
        "HIUPD:5:5+333::280:12345678+anna+1+EUR+Bert'");
    // Rebuilds the list from the UPD just put; the note written through the old pointer afterwards
    // must still reach the record.
    Call(customer, &IFNXCustomer5::UpdateAccountInformation, nullptr);
    Call(stays, &IFNXAccount::put_Fields, u"Note2", u"after");

    const std::string record = Field(customer, "XML");
    // The order follows the new data. Account 222 takes over otto from them but keeps its own
    // note, and Note2 proves that the held pointer belongs to this list.
    EXPECT_THAT(record,
                HasSubstr("<Accounts><Account><SEPAVerwendung>N</SEPAVerwendung><AccountNumber>222</AccountNumber>"
                          "<SubAccountNumber>01</SubAccountNumber><CountryCode>280</CountryCode>"
                          "<BankCode>12345678</BankCode><CustomerID>otto</CustomerID><Note>before</Note>"
                          "<Note2>after</Note2></Account><Account><SEPAVerwendung>N</SEPAVerwendung>"
                          "<AccountNumber>333</AccountNumber>"));
    EXPECT_THAT(record, Not(HasSubstr("<AccountNumber>111<")));
}

TEST(Customer, KeepsTheSystemIDByItsStatus)
{
    const auto customer = NewCustomer({kPinTan});
    const auto systemID = [&] { return Utf8(Call(customer, &IFNXCustomer2::GetCustomerSystemID, nullptr)); };
    // Without a status there is no rule for where the ID comes from, so asking for it fails
    // instead of giving an empty text.
    EXPECT_EQ(FailureOf(systemID).description, "Ungültiger Customer System Status");

    const auto medium = Call(customer, &IFNXCustomer::Authenticate, u"12345");
    Put(customer, "CustomerSystemStatus", "1");
    // With status 1 the ID is kept in the customer; after this call SignatureID reads 2.
    Call(customer, &IFNXCustomer2::SetCustomerSystemID, medium, u"first");
    EXPECT_EQ(systemID(), "first");
    EXPECT_EQ(Field(customer, "SignatureID"), "2");

    Put(customer, "CustomerSystemStatus", "0");
    // With status 0 the ID is fixed at 0: a new one is ignored, and the one kept earlier stays in
    // its field.
    Call(customer, &IFNXCustomer2::SetCustomerSystemID, medium, u"ignored");
    EXPECT_EQ(systemID(), "0");
    EXPECT_EQ(Field(customer, "CustomerSystemID"), "first");

    Put(customer, "CustomerSystemStatus", "2");
    // With status 2 the ID goes to the medium, which is why it is read from there.
    Call(customer, &IFNXCustomer2::SetCustomerSystemID, medium, u"second");
    EXPECT_EQ(Utf8(Call(medium, &IFNXSecurity::get_Parameter, u"CustomerSystemID")), "second");
    Put(customer, "SignatureID", "77");
    // The number does not come from the customer's field here: the 77 is neither returned nor
    // counted on.
    EXPECT_EQ(Utf8(Call(customer, &IFNXCustomer2::GetSignatureID, medium)), "2");
    EXPECT_EQ(Field(customer, "SignatureID"), "77");
}

TEST(Customer, CountsSignaturesAndStoresTheCountOfAKeyFileAtOnce)
{
    // The start value is the largest unsigned 32-bit number, so the next one is right only if the
    // count is wider.
    const auto customer = NewCustomer({kPinTan, {"SignatureID", "4294967295"}, {"ITANVerfahren", "920"}});
    EXPECT_EQ(Utf8(Call(customer, &IFNXCustomer2::GetSignatureID, nullptr)), "4294967295");
    // GetSignatureID returned the current number and counted on, but for this medium the new count
    // is not stored yet.
    EXPECT_EQ(Field(StoredCustomer(), "SignatureID"), "4294967295");

    Put(customer, "SecurityMediaDetailID", "File.RDH.Keyfile");
    // Putting the new medium saved the record, and the pending count 4294967296 went with it.
    EXPECT_EQ(Field(StoredCustomer(), "SignatureID"), "4294967296");
    Call(customer, &IFNXCustomer2::GetSignatureID, nullptr);
    // With a key file, counting alone is enough to store the next number.
    EXPECT_EQ(Field(StoredCustomer(), "SignatureID"), "4294967297");
}

// The count reads the leading digits; an id beyond 64 bits counts as none, and the largest one wraps.
TEST(Customer, CountsTheSignatureIDOnFromItsLeadingDigits)
{
    // Worked out: 0099 is 99 and becomes 100; 12ab stops at 12 and gives 13; -5 and the full-width
    // digit have no leading digit, so they count on from 0 to 1. 18446744073709551615 is the
    // largest 64-bit value and wraps to 0, while one more does not fit, counts as 0 and gives 1.
    const std::pair<const char*, const char*> cases[] = {
        {"0099", "100"},
        {"12ab", "13"},
        {"-5", "1"},
        {"\uFF11", "1"},
        {"18446744073709551615", "0"},
        {"18446744073709551616", "1"},
        {"9999999999999999", "10000000000000000"},
    };
    for (const auto& [given, next] : cases) {
        SCOPED_TRACE(given);
        const auto customer = NewCustomer({kPinTan, {"SignatureID", given}});
        // The number used now is returned just as it was put, with its zeros or letters; only the
        // field for the next one is rewritten.
        EXPECT_EQ(Utf8(Call(customer, &IFNXCustomer2::GetSignatureID, nullptr)), given);
        EXPECT_EQ(Field(customer, "SignatureID"), next);
    }
}

TEST(Customer, AsksForThePinAndThenForAnOpenMedium)
{
    RequestHost host;
    const auto customer = NewCustomer({kPinTan});
    IPtr<IFNXSecurity> medium;
    host.answers["QueryPinRq"] = AnswerXml("<PIN>12345</PIN><NewPIN>54321</NewPIN>");
    // Called directly and not through Call, because the exact code matters: S_OK here and S_FALSE
    // after a cancel are both successes.
    ASSERT_EQ(customer->AuthenticateUI(medium.Receive()), S_OK);
    EXPECT_FALSE(TakeErrorObject());
    EXPECT_EQ(Utf8(Call(medium, &IFNXSecurity::get_Parameter, u"UserID")), "anna");
    EXPECT_EQ(Field(customer, "NewPIN"), "54321");
    // The request tells the host the PIN limits, which are 0 and 99 for this medium as long as no
    // bank data say otherwise.
    EXPECT_THAT(host.lastRequest.at("QueryPinRq"),
                HasSubstr("<MinPinLength>0</MinPinLength><MaxPinLength>99</MaxPinLength>"
                          "<PinRequirements>Die PIN (Passwort) sollte mindestens 5 Stellen"));

    const auto handedOver = CreateInstance<IFNXSecurity>(u"Norvik.FNXSecurityTAN.1");
    // A host may hand over an open medium while the request runs, so it is set here before the
    // answer is given.
    host.onRequest = [&](const std::string& root) {
        if (root == "AuthenticateRq")
            SetSecurityObject(handedOver.Get());
    };
    // The cancelled PIN query makes the customer go on to its second question, AuthenticateRq.
    host.answers = {{"QueryPinRq", AnswerXml("", 1, "Cancelled")}, {"AuthenticateRq", AnswerXml("")}};
    EXPECT_EQ(Call(customer, &IFNXCustomer3::AuthenticateUI), handedOver);
    // Taking the medium also has to empty the shared place, or a later customer could pick it up.
    EXPECT_FALSE(SecurityObject());

    host.answers["AuthenticateRq"] = AnswerXml("", 1, "Cancelled");
    // The variable still held the first medium, so the null below shows that a cancel clears the
    // result. The medium that the host set during the request is dropped as well.
    EXPECT_EQ(customer->AuthenticateUI(medium.Receive()), S_FALSE);
    EXPECT_FALSE(medium || SecurityObject());
    EXPECT_FALSE(Call(customer, &IFNXCustomer3::NewDialogUI));
}

TEST(Customer, RefusesTheMediumOfAnother)
{
    RequestHost host;
    // Declared before the customer and captured by reference: each round of the loop hands over
    // its own medium, and the variable outlives the customer.
    IPtr<IFNXSecurity> medium;
    host.answers = {{"QueryPinRq", AnswerXml("")}, {"AuthenticateRq", AnswerXml("")}};
    host.onRequest = [&](const std::string&) { SetSecurityObject(medium.Get()); };
    const auto customer = NewCustomer({kPinTan});

    // The user ID is compared without case, so ANNA passes for anna; another user, bank or country
    // is refused. S_OK means that FailureOf caught nothing.
    const std::tuple<TextView, TextView, HRESULT> cases[] = {{u"UserID", u"ANNA", S_OK},
                                                             {u"UserID", u"bert", E_FAIL},
                                                             {u"BankCode", u"87654321", E_FAIL},
                                                             {u"CountryCode", u"040", E_FAIL}};
    for (const auto& [name, value, expected] : cases) {
        medium = CreateInstance<IFNXSecurity>(u"Norvik.FNXSecurityTAN.1");
        Call(medium, &IFNXSecurity::put_Parameter, u"SecurityProcedureCode", u"RDH");
        Call(medium, &IFNXSecurity::put_Parameter, name, value);
        EXPECT_EQ(FailureOf([&] { Call(customer, &IFNXCustomer3::AuthenticateUI); }).hr, expected) << Utf8(value);
    }
}

TEST(Customer, SpendsItsTanOnOneSignature)
{
    // Status 0 spares the test a system ID, which signing could not get from a customer without a
    // status.
    const auto customer = NewCustomer({kPinTan, {"CustomerSystemStatus", "0"}, {"TAN", "777777"}});
    const auto message = CreateInstance<IFNXMessage>(CLSID_FNXMessage);
    Call(customer, &IFNXCustomer::SignMessage, message, u"12345", fnxSignerIsIssuer);
    EXPECT_EQ(Call(Call(message, &IFNXMessage::get_Signatures), &IFNXSignatures::get_Count), 1);
    // The TAN is emptied by the signature, so a second one cannot use it again.
    EXPECT_EQ(Field(customer, "TAN"), "");
}

TEST(CustomerWrapper, CallsNothingWithoutACustomerAndPassesTheRestOn)
{
    // Wrapping null is allowed; it is the members that have to refuse with E_POINTER.
    const qvFNXCustomerWrapper empty(nullptr);
    const std::function<void()> members[] = {
        [&] { empty.GetCountryCode(); },
        [&] { empty.GetBankCode(); },
        [&] { empty.GetUserID(); },
        [&] { empty.GetField(u"XML"); },
        [&] { empty.SetField(u"Note", u"x"); },
        [&] { empty.GetBPDVersion(); },
        [&] { empty.GetUPDVersion(); },
        [&] { empty.GetCustomerSystemID(nullptr); },
        [&] { empty.GetSignatureID(nullptr); },
        [&] { empty.SetCustomerSystemID(nullptr, u"1"); },
    };
    for (const auto& member : members)
        EXPECT_EQ(FailureOf(member).hr, E_POINTER);
    // An object that is not a customer is refused on construction, so no wrapper around it comes
    // into being.
    EXPECT_EQ(FailureOf([] { qvFNXCustomerWrapper(CreateInstance<IUnknown>(CLSID_FNXSegment).Get()); }).hr,
              E_NOINTERFACE);

    const auto customer = NewCustomer({{"BPD", kGeneralBpd}, {"UPD", kTwoAccountsUpd}, {"CustomerSystemStatus", "0"}});
    const qvFNXCustomerWrapper wrapper(customer.Get());
    EXPECT_EQ(wrapper.GetCountryCode(), 280);
    EXPECT_EQ(Utf8(wrapper.GetField(u"XML")), Field(customer, "XML"));
    // Here the versions are numbers, taken from the same 42 and 7 that the fields give as text.
    EXPECT_EQ(wrapper.GetBPDVersion(), 42);
    EXPECT_EQ(wrapper.GetUPDVersion(), 7);
    EXPECT_EQ(Utf8(wrapper.GetCustomerSystemID(nullptr)), "0");
}

TEST(Customers, PutHeadersFirstAndAreSearchedWithoutCase)
{
    RequestHost host;
    // The full customer comes first in the answer, but the header must get index 0 and the
    // customer index 1. The name with an umlaut checks that ignoring case goes beyond ASCII.
    host.answers["ListCustomersRq"] =
        AnswerXml("<Customer><CountryCode>40</CountryCode><BankCode>1</BankCode><UserID>Jörg</UserID></Customer>"
                  "<Customers><CustomerHeader><CountryCode>280</CountryCode><BankCode>1</BankCode>"
                  "<UserID>Jörg</UserID><Contact>Giro</Contact></CustomerHeader></Customers>");
    const auto customers = CreateCustomerCollection();
    EXPECT_EQ(Call(customers, &IFNXCustomers::FindCustomer, 40, u"1", u"JÖRG"), 1);
    EXPECT_EQ(Call(customers, &IFNXCustomers::FindCustomer, 41, u"1", u"Jörg"), -1);
    EXPECT_EQ(Call(customers, &IFNXCustomers::FindContact, u"GIRO"), 0);
    // A null contact finds the entry that came without one.
    EXPECT_EQ(Call(customers, &IFNXCustomers::FindContact, BSTR{}), 1);
    // Four searches, one request: the collection loads its list once and searches what it holds.
    EXPECT_THAT(host.roots, ElementsAre("ListCustomersRq"));

    // The error text is taken from the status whether that stands inside the answer or is its
    // root, and a negative code is a failure too.
    for (const std::string& answer : {AnswerXml("", -5, "Garbled"), StatusXml(-5, "Garbled")}) {
        host.answers["ListCustomersRq"] = answer;
        EXPECT_EQ(FailureOf(CreateCustomerCollection).description, "Garbled");
    }
}

TEST(Customers, ReportADeleteThatDidNotHappen)
{
    RequestHost host;
    NewCustomer();
    const auto deleteAnna = [] { DeleteCustomerRecord(280, u"12345678", u"anna"); };
    // Different codes and both forms of answer: each has to come out as an error, or the host
    // would believe that the customer is gone.
    for (const std::string& answer : {AnswerXml("", 5, "No"), AnswerXml("", 1, "No"), StatusXml(1, "No")}) {
        host.answers["DeleteCustomerRq"] = answer;
        EXPECT_EQ(FailureOf(deleteAnna).description, "No") << answer;
    }
    host.answers.clear();
    // Works only because the refused attempts left the record in place; the second call then finds
    // nothing and fails with E_INVALIDARG.
    deleteAnna();
    EXPECT_EQ(FailureOf(deleteAnna).hr, E_INVALIDARG);
}

} // namespace
