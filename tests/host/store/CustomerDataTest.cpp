// A customer's bank data and account data as a late-bound host changes them, by whichever road, and as the next
// process reads them from either store.
#include "Hub.h"

using namespace testing;
using namespace test;

namespace {

const char16_t* const kBank = u"12345678";
const char16_t* const kUser = u"anna";

const char16_t* const kTwoAccounts = u"HIUPA:4:4+anna+7+0'"
                                     u"HIUPD:5:5+111::280:12345678+anna+1+EUR+Anna+Muster+Giro'"
                                     u"HIUPD:6:5+222:01:280:12345678+anna+1+USD+Anna'";
const char16_t* const kOneOtherAccount = u"HIUPA:4:4+anna+8+0'HIUPD:5:5+333::280:12345678+anna+1+EUR+Bert'";

std::u16string GeneralBankData(int version)
{
    return fmt::format(u"HIBPA:3:3+{}+280:12345678+Testbank+1+1+300'", version);
}

const char16_t* const kSepaParameters = u"HISPAS:4:1+1+1+0+J:N:N'";

LateBound NewAnna()
{
    return LateBound(u"Norvik.FNXBanking")(u"NewCustomer", LONG{280}, kBank, kUser);
}

LateBound StoredAnna()
{
    const LateBound customers = LateBound(u"Norvik.FNXBanking")(u"Customers");
    return customers(u"Item", customers(u"FindCustomer", LONG{280}, kBank, kUser));
}

LateBound Account(const LateBound& customer, LONG index)
{
    return LateBound(customer(u"Accounts"))(u"Item", index);
}

LONG AccountCount(const LateBound& customer)
{
    return LateBound(customer(u"Accounts"))(u"Count").ToLong();
}

std::string Field(const LateBound& customer, const char16_t* name)
{
    return customer.Text(u"Fields", name);
}

void ReadWholeRecord(const LateBound& customer)
{
    EXPECT_THAT(Field(customer, u"XML"), StartsWith("<Customer>"));
}

Variant Segment(TextView text)
{
    const LateBound segment(u"Norvik.FNXSegment");
    const LateBound bytes(u"Norvik.FNXDataObject");
    bytes(u"PutString", text);
    bytes(u"WriteToObject", segment.Object());
    return segment.Object();
}

struct Road
{
    const char* name;
    // Changes the customer in the first process, which ends by releasing it.
    std::function<void(const LateBound& customer)> change;
    // Reads the customer in the next one.
    std::function<void(const LateBound& customer)> check;
};

const Road kRoads[] = {
    {"AnAccountItHolds",
     [](const LateBound& anna) {
         anna.Put(u"Fields", u"UPD", kTwoAccounts);
         const LateBound account = Account(anna, 0);
         account.Put(u"Currency", u"CHF");
         ReadWholeRecord(anna);
         account.Put(u"NameEins", u"Otto");
         account.Put(u"CustomerID", u"otto");
         ReadWholeRecord(anna);
         account.Put(u"BIC", u"TESTDEFF");
         // This saves the customer, as a dialog does.
         anna.Put(u"Fields", u"ITANVerfahren", u"920");
         account.Put(u"NameZwei", u"Zwei");
         EXPECT_EQ(Account(anna, 0).Text(u"NameZwei"), "Zwei");
     },
     [](const LateBound& anna) {
         const LateBound account = Account(anna, 0);
         for (const auto& [property, value] : {std::pair{u"Currency", "CHF"},
                                               {u"NameEins", "Otto"},
                                               {u"NameZwei", "Zwei"},
                                               {u"CustomerID", "otto"},
                                               {u"BIC", "TESTDEFF"}})
             EXPECT_EQ(account.Text(property), value) << Utf8(property);
         EXPECT_EQ(Account(anna, 1).Text(u"NameEins"), "Anna");
     }},
    {"FieldsBPD",
     [](const LateBound& anna) {
         EXPECT_EQ(Field(anna, u"BPDVersion"), "0");
         EXPECT_EQ(Field(anna, u"SEPASupported"), "0");
         anna.Put(u"Fields", u"BPD", GeneralBankData(12) + kSepaParameters);
         EXPECT_EQ(Field(anna, u"BPDVersion"), "12");
         EXPECT_EQ(Field(anna, u"SEPASupported"), "1");
         ReadWholeRecord(anna);
         anna.Put(u"Fields", u"HexBPD", GeneralBankData(13));
         EXPECT_EQ(Field(anna, u"BPDVersion"), "13");
         EXPECT_EQ(Field(anna, u"SEPASupported"), "0");
     },
     [](const LateBound& anna) {
         EXPECT_EQ(Field(anna, u"BPD"), Utf8(GeneralBankData(13)));
         EXPECT_EQ(Field(anna, u"BPDVersion"), "13");
     }},
    {"FieldsUPD",
     [](const LateBound& anna) {
         anna.Put(u"Fields", u"UPD", kTwoAccounts);
         Account(anna, 0).Put(u"NameEins", u"Otto");
         anna.Put(u"Fields", u"UPD", kOneOtherAccount);
         EXPECT_EQ(Field(anna, u"UPDVersion"), "8");
         EXPECT_EQ(AccountCount(anna), 1);
     },
     [](const LateBound& anna) {
         EXPECT_EQ(Field(anna, u"UPD"), Utf8(kOneOtherAccount));
         EXPECT_EQ(Account(anna, 0).Text(u"NameEins"), "Bert");
     }},
    {"BankData",
     [](const LateBound& anna) {
         const LateBound bankData = anna(u"BankData");
         bankData(u"SetSegment", Segment(GeneralBankData(12)));
         EXPECT_EQ(Field(anna, u"BPDVersion"), "12");
         EXPECT_EQ(Field(anna, u"BPD"), Utf8(GeneralBankData(12)));
         ReadWholeRecord(anna);
         anna.Put(u"Fields", u"BPD", GeneralBankData(14));
         EXPECT_EQ(bankData(u"Version").ToLong(), 14);
         bankData(u"SetSegment", Segment(kSepaParameters));
         EXPECT_EQ(Field(anna, u"SEPASupported"), "1");
     },
     [](const LateBound& anna) {
         EXPECT_EQ(Field(anna, u"BPDVersion"), "14");
         EXPECT_EQ(Field(anna, u"SEPASupported"), "1");
     }},
    {"AccountData",
     [](const LateBound& anna) {
         anna.Put(u"Fields", u"UPD", kTwoAccounts);
         const LateBound accountData = anna(u"AccountData");
         EXPECT_EQ(AccountCount(anna), 2);
         ReadWholeRecord(anna);
         accountData(u"Clear");
         EXPECT_EQ(Field(anna, u"UPD"), "");
         accountData.Put(u"UserData", Segment(u"HIUPA:4:4+anna+9+0'"));
         accountData(u"SetSegment", Segment(u"HIUPD:5:5+333::280:12345678+anna+1+EUR+Bert'"));
         EXPECT_EQ(Field(anna, u"UPDVersion"), "9");
         EXPECT_EQ(AccountCount(anna), 1);
     },
     [](const LateBound& anna) {
         EXPECT_EQ(Field(anna, u"UPDVersion"), "9");
         EXPECT_EQ(AccountCount(anna), 1);
         EXPECT_EQ(Account(anna, 0).Text(u"AccountNumber"), "333");
     }},
};

class CustomerData : public TestWithParam<std::tuple<const char16_t*, Road>>
{
    void SetUp() override { SetSetting(u"USE_VOZUVIR_DAT", std::get<0>(GetParam())); }
};

std::string NameOf(const TestParamInfo<CustomerData::ParamType>& test)
{
    const bool isIni = std::get<0>(test.param) == std::u16string_view(u"1");
    return std::get<1>(test.param).name + std::string(isIni ? "Ini" : "Xml");
}

INSTANTIATE_TEST_SUITE_P(Roads, CustomerData, Combine(Values(u"1", u"0"), ValuesIn(kRoads)), NameOf);

TEST_P(CustomerData, AreReadNextAsTheHostLeftThemLast)
{
    const Road& road = std::get<1>(GetParam());
    InNewProcess([&] { road.change(NewAnna()); });
    road.check(StoredAnna());
}

} // namespace
