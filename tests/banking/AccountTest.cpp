/*
 * Checks accounts, the parameter data of bank and user, and the way they reach their customer,
 * mostly by calling members by name as a script would. The constants hold wire text, which is
 * loaded straight into a data object or put into a customer's BPD and UPD fields. The customer
 * then hands out its accounts and both data objects, and what is changed in them is read back as
 * wire text, as a field or as the account's XML element. Expected texts are built from the same
 * constants, so a change to one of them moves input and expectation together.
 */
#include "banking/qvFNXAccount.h"
#include "banking/qvFNXAccountData.h"
#include "banking/qvFNXBankData.h"
#include "banking/qvFNXCustomer.h"
#include "foundation/XmlTools.h"
#include "foundation/qvFNXCustomerWrapper.h"
#include "messages/qvFNXSegment.h"
#include "platform/system/File.h"
#include "support/LateBound.h"

using namespace test;
using testing::HasSubstr;

namespace {

// Group 2 is the version 42 and group 3 the bank 280:12345678, which the BankData test reads back.
const std::string kBPA = "HIBPA:4:3:3+42+280:12345678+Testbank+1+1+300'";
// The versions are 5, 7, 6 in this order, so a search that takes the first or the last match
// instead of the highest fails.
const std::string kStatements = "HIKAZS:5:5:3+1+1+90:N:N'HIKAZS:6:7:3+1+1+0+90:N:N'HIKAZS:7:6:3+1+1+0+90:N:N'";
// The second element of the last group decides whether an account without a BIC can be used: with
// N it cannot, and the J:J:N variant below allows it.
const std::string kNoNationalAccounts = "HISPAS:8:1:3+1+1+0+J:N:N'";
// Kept without its head because saving renumbers the segment, so that a test can put another head
// in front. It permits HKSAL and HKKAZ only.
const std::string kAccount = "+4711::280:12345678+DE02120300000000202051+anna+1+EUR+Anna++Giro++HKSAL:1+HKKAZ:1'";
const std::string kUPD = "HIUPD:2:6:3" + kAccount;

// Group 4 tells how to read the list of permitted transactions in HIUPD: with 0 it is complete,
// with 1 a transaction missing from it may still be possible.
std::string UPA(int usage)
{
    return "HIUPA:1:4:3+anna+7+" + std::to_string(usage) + "'";
}

void Load(const LateBound& data, std::string_view bytes)
{
    frame::LoadObjectFromBytes(data.Object().Get(), bytes);
}

LONG SegmentCount(const LateBound& data)
{
    return LateBound(data(u"Segments"))(u"Count").ToLong();
}

// A customer with one account.
IPtr<IFNXCustomer> CustomerWith(const std::string& bpd, const std::string& upd)
{
    auto customer = CreateCustomerObject(280, u"12345678", u"anna", false);
    const LateBound host{Variant(customer)};
    host.Put(u"Fields", u"Contact", u"Anna");
    host.Put(u"Fields", u"HBCIVersion", u"300");
    host.Put(u"Fields", u"BPD", BString(bpd));
    host.Put(u"Fields", u"UPD", BString(upd));
    return customer;
}

// Returns the first account alone. The list it came from is released here, so the caller keeps
// nothing but the account alive.
LateBound AccountOf(const IPtr<IFNXCustomer>& customer)
{
    return LateBound(LateBound(Variant(customer))(u"Accounts"))(u"Item", 0);
}

TEST(Account, KeepsWhatIsWrittenBeforeAndAfterItHasASegment)
{
    const LateBound account(u"Norvik.FNXAccount");
    account.Put(u"BIC", u"BYLADEM1001");
    EXPECT_FALSE(account(u"Segment").ToUnknown());

    // SEPA allows longer names than the segment could be written with.
    const std::string name(70, 'n');
    account.Put(u"NameEins", BString(name));
    account.Put(u"AccountNumber", 12345);
    account.Put(u"IBAN", u"DE02120300000000202051");
    EXPECT_EQ(account.Text(u"AccountNumber"), "12345");

    // The segment is shared with the account and is no copy: the IBAN set through it below is what
    // the account returns. The name still reads back with all its 70 characters.
    const LateBound segment = account(u"Segment");
    EXPECT_EQ(segment.Text(u"Type") + segment.Text(u"Version"), "HIUPD6");
    EXPECT_EQ(segment.Text(u"Item", u"Kontoverbindung1", u"Kontonummer1"), "12345");
    EXPECT_EQ(account.Text(u"NameEins"), name);
    segment.Put(u"Item", u"IBAN1", 1, u"DE89370400440532013000");
    EXPECT_EQ(account.Text(u"IBAN"), "DE89370400440532013000");

    EXPECT_EQ(account.Text(u"Fields", u"BIC"), "BYLADEM1001");
    // Of the values tried only the exact "N" switches SEPA off; a lower case "n" and an empty text
    // leave it on.
    for (const auto& [usage, isSepa] : {std::pair{u"N", false}, {u"n", true}, {u"", true}}) {
        account.Put(u"Fields", u"SEPAVerwendung", usage);
        EXPECT_EQ(account(u"IsSepa").ToBool(), isSepa);
    }
    EXPECT_EQ(account.Text(u"BIC"), "BYLADEM1001");
}

TEST(Account, ReadsTheSegmentFirstAndWritesOnlyItsOwnPartOfTheRecord)
{
    const auto record = LoadXML(u"<Customer><UserID>anna</UserID><Account><AccountNumber>1</AccountNumber>"
                                u"<SubAccountNumber>02</SubAccountNumber><NameZwei>x</NameZwei></Account></Customer>");
    const xml::Node element = record.Root().Child(u"Account");
    const LateBound account{Variant(CreateAccount({}, SegmentFromBytes(kUPD), element.Xml(), element))};
    // The number is in both places and the segment's 4711 wins over the record's 1. The
    // sub-account is empty in the segment, so the record's 02 is used. NameZwei is empty in the
    // segment too, but the record's x is not taken for it.
    EXPECT_EQ(account.Text(u"AccountNumber"), "4711");
    EXPECT_EQ(account.Text(u"SubAccountNumber"), "02");
    EXPECT_EQ(account.Text(u"NameZwei"), "");

    account.Put(u"Currency", u"USD");
    account.Put(u"CustomerID", u"a<b");
    account.Put(u"BIC", u"BYLADEM1001");
    // A field name is no path: if "../UserID" were followed, the write would leave the Account
    // element and change the customer's own user.
    EXPECT_EQ(FailureOf([&] { account.Put(u"Fields", u"../UserID", u"eve"); }).hr, E_INVALIDARG);
    EXPECT_EQ(FailureOf([&] { account.Put(u"BankCode", u"\x01"); }).hr, E_INVALIDARG);
    EXPECT_EQ(account.Text(u"BankCode"), "12345678");

    // With a segment of an unknown version in place, the account number has nowhere to go, and the
    // write is refused instead of landing in the record.
    account.Put(u"Segment", SegmentFromBytes("HIUPD:2:99+unknown'"));
    EXPECT_EQ(FailureOf([&] { account.Put(u"AccountNumber", u"2"); }).hr, E_INVALIDARG);
    // Only CustomerID and BIC were added, with "<" escaped. The currency went to the segment, and
    // the record's own account number is still 1.
    EXPECT_EQ(record.Root().XmlUtf8(), "<Customer><UserID>anna</UserID><Account><AccountNumber>1</AccountNumber>"
                                       "<SubAccountNumber>02</SubAccountNumber><NameZwei>x</NameZwei>"
                                       "<CustomerID>a&lt;b</CustomerID><BIC>BYLADEM1001</BIC></Account></Customer>");
}

TEST(Account, ChangesReachTheCustomersUPD)
{
    const auto customer = CustomerWith(kBPA, UPA(0) + kUPD);
    AccountOf(customer).Put(u"AcctName", u"Haushalt");
    const qvFNXCustomerWrapper fields(customer.Get());
    // The result is dropped. The whole record is read once first, so that the UPD is checked after
    // that and not just after the edit.
    fields.GetField(u"XML");
    EXPECT_THAT(Utf8(fields.GetField(u"UPD")), HasSubstr("+Anna++Haushalt+"));
}

TEST(Account, OutlivesItsCustomerButHoldsOneThatItIsGiven)
{
    auto customer = CustomerWith(kBPA + kStatements, UPA(0) + kUPD);
    const LateBound account = AccountOf(customer);
    const auto bankData = Call(customer, &IFNXCustomer::get_BankData);
    const auto accountData = Call(customer, &IFNXCustomer::get_AccountData);
    // The bank data has no HISPAS segment here, and a bank that says nothing counts as allowing
    // national accounts.
    EXPECT_EQ(account.Text(u"Fields", u"NationalAccountAllowed"), "1");
    // Drops the test's last reference to the customer. The account and both data objects must then
    // do without it: lookups give null, while edits, Save and Clear still succeed.
    customer = nullptr;

    EXPECT_FALSE(account(u"Contact").ToUnknown());
    EXPECT_FALSE(account(u"FindOptimalBPDSegment", u"HKKAZ", 0).ToUnknown());
    account.Put(u"Currency", u"USD");
    EXPECT_EQ(bankData->Save(), S_OK);
    EXPECT_EQ(accountData->Clear(), S_OK);

    // Nothing else refers to this customer, so reading its user back shows that the account holds
    // a reference of its own.
    account.Put(u"Contact", CreateCustomerObject(280, u"87654321", u"bert", true));
    EXPECT_EQ(LateBound(account(u"Contact")).Text(u"UserID"), "bert");
}

TEST(Account, FindsTheHighestVersionThatItCanUse)
{
    struct Case
    {
        const char* why;
        std::string moreBPD;
        int usage;
        const char16_t* bic;
        const char16_t* type;
        // Neither 0 nor -1 sets a limit.
        LONG limit;
        // 0 stands for no segment found.
        LONG expected;
    };
    const std::string transfers = "HICCSS:9:1:3+1+1+0'";
    // The bank offers HKKAZ in versions 5, 6 and 7. Limit 6 gives 6, and limit 4 lies below all of
    // them and gives none. Without a BIC and with national accounts refused, 7 drops out and 6 is
    // left; a version 99 that the library has no description for is passed over rather than
    // chosen. HKCCS is offered by the bank but missing from the account's list, so the usage in
    // HIUPA decides.
    const Case cases[] = {
        {"the highest", kNoNationalAccounts, 0, u"BYLADEM1001", u"HKKAZ", 0, 7},
        {"by its parameter type", "", 0, u"BYLADEM1001", u"HIKAZS", -1, 7},
        {"up to a limit", "", 0, u"BYLADEM1001", u"HKKAZ", 6, 6},
        {"all above the limit", "", 0, u"BYLADEM1001", u"HKKAZ", 4, 0},
        {"no BIC", kNoNationalAccounts, 0, u"", u"HKKAZ", 0, 6},
        {"no BIC, undescribed version", kNoNationalAccounts + "HIKAZS:9:99:3+1'", 0, u"", u"HKKAZ", 0, 6},
        {"no BIC, but none needed", "HISPAS:8:1:3+1+1+0+J:J:N'", 0, u"", u"HKKAZ", 0, 7},
        {"no BIC, and the bank is silent", "", 0, u"", u"HKKAZ", 0, 7},
        {"not in a complete list", transfers, 0, u"BYLADEM1001", u"HKCCS", 0, 0},
        {"not in an open list", transfers, 1, u"BYLADEM1001", u"HKCCS", 0, 1},
        {"lower case", "", 1, u"BYLADEM1001", u"hkkaz", 0, 0},
    };
    const auto customer = CustomerWith(kBPA, UPA(0) + kUPD);
    const LateBound account = AccountOf(customer);
    // The account stays the same object while the data behind it is reloaded. Both data objects
    // and the BIC are set in each pass, so that no case inherits from the one before.
    for (const Case& c : cases) {
        Load(Variant(Call(customer, &IFNXCustomer::get_BankData)), kBPA + kStatements + c.moreBPD);
        Load(Variant(Call(customer, &IFNXCustomer::get_AccountData)), UPA(c.usage) + kUPD);
        account.Put(u"BIC", c.bic);
        const Variant found = account(u"FindOptimalBPDSegment", c.type, c.limit);
        EXPECT_EQ(found.ToUnknown() ? LateBound(found)(u"Version").ToLong() : 0, c.expected) << c.why;
    }
    // A type too short to derive a parameter type from is an error, unlike an unknown one, which
    // gives null.
    EXPECT_EQ(FailureOf([&] { account(u"FindOptimalBPDSegment", u"H", 0); }).hr, E_FAIL);
}

TEST(Accounts, InsertsWhereAskedAndRefusesTheRest)
{
    const auto accounts = CreateInstance<IFNXAccounts>(CLSID_FNXAccounts);
    const IPtr<IFNXAccount> first = CreateAccount();
    const IPtr<IFNXAccount> second = CreateAccount();
    // The second account goes in first and the other is then put in front of it, so index 1 proves
    // the insertion. With two entries position 3 is out of range.
    Call(accounts, &IFNXAccounts::Add, second, -1);
    Call(accounts, &IFNXAccounts::Add, first, 0);
    EXPECT_EQ(accounts->Add(first.Get(), 3), E_INVALIDARG);
    EXPECT_EQ(accounts->Add(nullptr, -1), E_POINTER);
    EXPECT_EQ(Call(accounts, &IFNXAccounts::get_Count), 2);
    EXPECT_EQ(Call(accounts, &IFNXAccounts::get_Item, 1), second);
}

TEST(BankData, RoundTripsThroughAFileAndKeepsTheBankWhenCleared)
{
    const LateBound saved(u"Norvik.FNXBankData");
    // The line break between the segments is accepted on loading but is not part of any segment,
    // so the saved file lacks it.
    Load(saved, kBPA + "\r\n" + kStatements);
    EXPECT_FALSE(saved(u"IsDirty").ToBool());
    saved(u"SetSegment", SegmentFromBytes(kNoNationalAccounts));
    EXPECT_TRUE(saved(u"IsDirty").ToBool());
    saved(u"SaveAs", platform::FromPath(Home() / "bpd"));
    EXPECT_EQ(platform::ReadFile(Home() / "bpd"), kBPA + kStatements + kNoNationalAccounts);

    const LateBound loaded(u"Norvik.FNXBankData");
    loaded(u"Load", platform::FromPath(Home() / "bpd"));
    EXPECT_EQ(loaded(u"Version").ToLong(), 42);
    loaded(u"Clear");
    // Neither number can be negative, so a sum of 0 means that both are 0.
    EXPECT_EQ(loaded(u"Version").ToLong() + SegmentCount(loaded), 0);
    EXPECT_EQ(loaded.Text(u"CountryCode") + ":" + loaded.Text(u"BankCode"), "280:12345678");

    // The last segment has no closing "'". Loading fails, yet the complete HIBPA in front of it is
    // kept, which makes the count 1.
    EXPECT_EQ(FailureOf([&] { Load(loaded, kBPA + "HIKAZS:5:5:3+1"); }).hr, E_FAIL);
    EXPECT_EQ(SegmentCount(loaded), 1);
}

TEST(AccountData, KeepsTheUserDataApartAndSegmentsThatItCannotParse)
{
    const LateBound data(u"Norvik.FNXAccountData");
    const std::string unknown = "HIUPD:3:99:3+unknown'";
    Load(data, UPA(0) + kUPD + unknown + UPA(1));
    EXPECT_EQ(FailureOf([&] { data.Put(u"UserData", SegmentFromBytes(kUPD)); }).hr, E_INVALIDARG);

    EXPECT_EQ(data.Text(u"UserID") + data.Text(u"Version"), "anna7");
    // Of the two HIUPA segments the later one is kept and written first. The account's segment
    // gets number 0 in place of 2, and the one of unknown version comes out byte for byte.
    EXPECT_EQ(frame::SaveObjectToBytes(data.Object().Get()), UPA(1) + "HIUPD:0:6:3" + kAccount + unknown);
}

TEST(ParameterData, AreSavedIntoTheirCustomerOrReportWhyNot)
{
    const auto customer = CustomerWith(kBPA, UPA(0) + kUPD);
    const qvFNXCustomerWrapper fields(customer.Get());
    const LateBound bankData{Variant(Call(customer, &IFNXCustomer::get_BankData))};
    bankData(u"SetSegment", SegmentFromBytes(kNoNationalAccounts));
    bankData(u"Save");
    EXPECT_EQ(Utf8(fields.GetField(u"BPD")), kBPA + kNoNationalAccounts);

    const LateBound accountData{Variant(Call(customer, &IFNXCustomer::get_AccountData))};
    accountData(u"Clear");
    // Clear reaches the customer at once, without a Save, unlike SetSegment above.
    EXPECT_EQ(Utf8(fields.GetField(u"UPD")), "");

    const auto storage = CreateInstance<IUnknown>(CLSID_FNXStorage);
    // Answers every request with a failure from here to the end of the test. Detach hands the
    // string over to the caller, which has to free it.
    const EventSink fullDisk(storage.Get(), DFNXBankingEvents::kIid, [](DISPID, const auto& arguments) {
        *arguments[2].pbstrVal = Format(u"<Rs>{}</Rs>", FormatStatusXml(E_FAIL, u"Disk full")).Detach();
    });
    accountData(u"SetSegment", SegmentFromBytes(kUPD));
    EXPECT_EQ(FailureOf([&] { accountData(u"Save"); }).description, "Disk full");
    // A failed save must leave the data marked as changed, or the edit would be lost without
    // notice.
    EXPECT_TRUE(accountData(u"IsDirty").ToBool());
}

} // namespace
