#include "dialog/qvFNXChallenge.h"

#include "banking/TanMethodParameters.h"
#include "dialog/TestDefinitions.h"
#include "frame/PersistentObject.h"
#include "hbci/qvFNXSegmentWrapper.h"
#include "messages/qvFNXSegment.h"
#include "support/Support.h"

using namespace test;

namespace {

constexpr std::string_view kTransfer =
    "HKTUE:3:3+1234567::280:10020030+7654321::280:20030040+MEIER++100,:EUR+51+++20300102'";

// The HKTAN for an order as it would go to the bank, without its head.
std::string Announcement(LONG version, const IPtr<IFNXSegment>& order, bool isAmountRequired = false,
                         const TanMethodParameters* method = nullptr)
{
    FNXChallenge challenge;
    challenge.FindChallengeBank(u"10020030");
    const qvFNXSegmentWrapper hktan(u"HKTAN", version);
    hktan.SetLong(1, u"TANProzess1");
    challenge.GenerateChallenge(method, hktan.Segment(), order, isAmountRequired);
    std::string bytes = SegmentBytes(hktan.Get());
    return bytes.substr(bytes.find('+') + 1);
}

// The class and the parameters only.
std::string Challenge(LONG version, const IPtr<IFNXSegment>& order, bool isAmountRequired = false)
{
    const std::string bytes = Announcement(version, order, isAmountRequired);
    const size_t start = bytes.rfind("+++") + 3;
    return bytes.substr(start, bytes.size() - start - 1);
}

IPtr<IFNXDataObject> DataObject(std::string_view bytes)
{
    const auto data = CreateInstance<IFNXDataObject>(CLSID_FNXDataObject);
    frame::LoadObjectFromBytes(data.Get(), bytes);
    return data;
}

IPtr<IFNXSegment> OrderWith(TextView type, TextView element, const Variant& record)
{
    const qvFNXSegmentWrapper order(type, 300);
    order.SetGroupItem(record, element);
    return order.Segment();
}

// Definitions that list one order, whose parameters are these details of one source.
void DefineOnly(std::string_view type, std::string_view source, std::initializer_list<std::string_view> details)
{
    std::string parameters;
    for (const std::string_view detail : details)
        parameters += fmt::format(R"(<{} Detail="{}"/>)", source, detail);
    UseDefinitions(Deflate(SignDefinitions(fmt::format(R"(<Any>
        <ChallengeSets><GAD><{0}/><{0} Param="Second"/><HKSAL Param="Lost"/></GAD></ChallengeSets>
        <ChallengeParameters><{0} Class="22">{1}</{0}></ChallengeParameters></Any>)",
                                                       type, parameters))));
}

TEST(Challenge, EachHktanVersionHasItsOwnLayout)
{
    const auto order = SegmentFromBytes(kTransfer);
    EXPECT_EQ(Announcement(2, order), "1++++++10+7654321'");
    EXPECT_EQ(Announcement(2, order, true), "1++++++10+7654321:100,:EUR'");
    EXPECT_EQ(Announcement(3, order), "1++++++10+HKTUE:7654321'");
    EXPECT_EQ(Announcement(4, order, true), "1+++++++10+HKTUE:7654321:100,:EUR'");
    EXPECT_EQ(Announcement(5, order), "1+HKTUE++++++++22+100,:20030040:7654321:20300102:10020030:1234567:MEIER'");
    EXPECT_EQ(Announcement(5, SegmentFromBytes("HKTAN:3:5+2'")), "1'");
}

TEST(Challenge, MissingValuesKeepTheirPositions)
{
    const auto order = SegmentFromBytes("HKSAL:3:7+::1234567::280:10020030+N'");
    EXPECT_EQ(Challenge(5, order), "39+:10020030::1234567");
    EXPECT_EQ(Challenge(4, order), "90+HKSAL");

    TanMethodParameters method;
    method.AuftraggeberkontoErforderlich = u"2";
    EXPECT_THAT(Announcement(5, order, false, &method), testing::StartsWith("1+HKSAL+::1234567::280:10020030+"));
}

TEST(Challenge, NamesAreInTheCharacterSetOfTheOrder)
{
    const qvFNXSegmentWrapper domestic(u"HKUEB", 300);
    domestic.SetString(u"Jörg Weiß", u"EmpfaengerNameEins1");
    EXPECT_EQ(Challenge(5, domestic.Segment()), "4+:::::J\\RG WEI~");

    const qvFNXSegmentWrapper foreign(u"HKAOM", 300);
    foreign.SetString(u"Jörg Weiß", u"EmpfaengerName1");
    EXPECT_EQ(Challenge(5, foreign.Segment()), "10+::::::::J\xF6rg Wei\xDF");
}

TEST(Challenge, WhatCannotBeDescribedIsRefusedAndLeavesTheHktanAlone)
{
    DefineOnly("HKTUE", "Empty", {});
    const auto failure = [](LONG version, const IPtr<IFNXSegment>& order) {
        const auto hktan = SegmentFromBytes(fmt::format("HKTAN:2:{}+1'", version));
        const Failure result = FailureOf([&] { FNXChallenge().GenerateChallenge(nullptr, hktan, order, true); });
        EXPECT_EQ(result.hr, E_FAIL);
        EXPECT_THAT(SegmentBytes(hktan.Get()), testing::EndsWith("+1'"));
        return result.description;
    };
    EXPECT_EQ(failure(4, SegmentFromBytes(kTransfer)), "FNXChallenge not initialized");
    FindChallengeBank(u"10020030");
    EXPECT_EQ(failure(4, nullptr), "Missing ordersegment, cannot generate the challenge");
    EXPECT_EQ(failure(5, SegmentFromBytes(kTransfer)),
              "Missing challenge definition requiered for ordersegment: HKTUE");
    EXPECT_EQ(failure(4, CreateSegment(u"HKKAZ")),
              "There are no challenge parameters in the set for ordersegment: HKKAZ");
    EXPECT_EQ(failure(4, CreateSegment(u"HKSAL")), "Challenge parameter not found: Lost");
}

// Blanks, with texts at positions that count from 1.
std::string Record(size_t size, std::initializer_list<std::pair<size_t, std::string_view>> fields)
{
    std::string record(size, ' ');
    for (const auto& [position, text] : fields)
        record.replace(position - 1, text.size(), text);
    return record;
}

TEST(Challenge, ADomesticBatchGivesItsSums)
{
    const std::string file =
        Record(128, {{1, "0128ALK10020030"}, {61, "0001234567"}, {96, "02012030"}, {128, "1"}}) +
        Record(128, {{1, "0128E"}, {11, "0000002"}, {31, "00000000000004711"}, {65, "0000000001250"}});
    const auto order = OrderWith(u"HKSLE", u"DTADatensatz1", DataObject(file));
    EXPECT_EQ(Challenge(5, order), "31+2:12,5:10020030:1234567:4711:20300102");
    EXPECT_EQ(Challenge(2, order, true), "50+4711:12,5:EUR");
    EXPECT_EQ(Challenge(5, OrderWith(u"HKSLE", u"DTADatensatz1", DataObject("no record"))), "31+0:::::");
}

std::string Payment(std::string_view bank, std::string_view account, std::string_view kind = "00")
{
    return Record(
        768,
        {{1, "0768T10020030EUR0001234567"}, {54, bank}, {421, account}, {456, "USD00000000000012500"}, {651, kind}});
}

IPtr<IFNXSegment> ForeignOrder(const std::string& payments)
{
    const std::string file =
        Record(256, {{1, "0256Q10020030"}}) + payments + Record(256, {{1, "0256Z000000000000024"}});
    return OrderWith(u"HKAUB", u"DTAZVDatensatz1", DataObject(file));
}

TEST(Challenge, TheClassOfAForeignOrderFollowsItsPayments)
{
    const std::string byIban = Payment("ABCDCHZZXXX", "/CH4711");
    const std::string byNumber = Payment("///20030040", "/12345");
    const std::string cheque = Payment("", "", "25");
    EXPECT_EQ(Challenge(5, ForeignOrder(byIban)), "10+12,5::CH4711::ABCDCHZZXXX:10020030::1234567:");
    EXPECT_EQ(Challenge(5, ForeignOrder(byNumber)), "10+12,5:20030040::12345::10020030::1234567:");
    EXPECT_EQ(Challenge(5, ForeignOrder(cheque)), "11+12,5:10020030::1234567:");
    EXPECT_EQ(Challenge(5, ForeignOrder(byIban + byNumber)), "14+2:24:10020030::1234567:");
    EXPECT_EQ(Challenge(5, ForeignOrder(cheque + byNumber)), "14+2:24:10020030::1234567:");
}

TEST(Challenge, OlderDevicesHaveAClassForForeignAccountNumbers)
{
    DefineOnly("HKAUB", "DTAZVDatensatz", {"Count", "HisAccountNumberOrIBAN", "Currency"});
    EXPECT_EQ(Challenge(2, ForeignOrder(Payment("", "/12345", "25"))), "21+1:12345:USD");
    EXPECT_EQ(Challenge(2, ForeignOrder(Payment("", "/CH4711"))), "22+1:CH4711:USD");
    EXPECT_EQ(Challenge(2, ForeignOrder("")), "22+0::");
}

IPtr<IFNXAccount1> Account(TextView name, TextView iban, TextView bic)
{
    const auto account = CreateInstance<IFNXAccount1>(CLSID_FNXAccount);
    Call(account, &IFNXAccount::put_NameEins, name);
    Call(account, &IFNXAccount1::put_IBAN, iban);
    Call(account, &IFNXAccount1::put_BIC, bic);
    return account;
}

// Each payment is of 12,50.
IPtr<IFNXSepaMessage> SepaMessage(TextView descriptor, int payments, TextView otherIban = u"DE02")
{
    const auto message = CreateInstance<IFNXSepaMessage>(CLSID_FNXSepaMessage);
    Call(message, &IFNXSepaMessage::put_Descriptor, descriptor);
    Call(message, &IFNXSepaMessage::put_FromAccount, Account(u"Anna", u"DE01", u"OWNBDEFF"));
    for (int i = 0; i < payments; ++i) {
        const auto payment = Call(Call(message, &IFNXSepaMessage::get_Orders), &IFNXSepaOrders::Add);
        Call(payment, &IFNXSepaOrder::put_ToAccount, Account(u"Bernd", otherIban, u"OTHRDEFF"));
        Call(payment, &IFNXSepaOrder::put_Amount, CY{125'000});
        Call(payment, &IFNXSepaOrder::put_CurrencyCode, u"EUR");
    }
    return message;
}

TEST(Challenge, ASepaOrderIsReadFromItsDocument)
{
    const auto order = [](TextView type, const Variant& message) {
        return OrderWith(type, u"SEPAPainMessage1", message);
    };
    const auto single = SepaMessage(u"pain.001.003.03", 1);
    const auto stored = DataObject(frame::SaveObjectToBytes(single.Get()));
    EXPECT_EQ(Challenge(5, order(u"HKCCS", single)), "9+12,5:DE02:OTHRDEFF:DE01:Bernd");
    EXPECT_EQ(Challenge(5, order(u"HKCSE", stored)), "23+12,5:DE02::OTHRDEFF:DE01:Bernd");
    EXPECT_EQ(Challenge(2, order(u"HKCCS", single), true), "22+DE02:12,5:EUR");
    EXPECT_EQ(Challenge(2, order(u"HKCCS", SepaMessage(u"pain.001.003.03", 1, u"XX1ABC"))), "23+XX1ABC");
    EXPECT_EQ(Challenge(5, order(u"HKCCM", SepaMessage(u"pain.001.003.03", 0))), "13+:::");
    EXPECT_TRUE(FAILED(FailureOf([&] { Challenge(5, order(u"HKCCS", DataObject("no document"))); }).hr));

    const auto debits = SepaMessage(u"pain.008.003.02", 2);
    Call(debits, &IFNXSepaMessage::put_ExecutionDate, qvCOM::Date::ParseYYYYMMDD(u"20300102").Get());
    EXPECT_EQ(Challenge(5, order(u"HKDME", debits)), "32+2:25,:DE01::20300102");

    for (const LONG index : {0, 1}) {
        const auto debit = Call(Call(debits, &IFNXSepaMessage::get_Orders), &IFNXSepaOrders::get_Item, index);
        Call(debit, &IFNXSepaOrder::put_Amount, CY{5'000'000'000'000'000'000});
    }
    EXPECT_THROW(Challenge(5, order(u"HKDME", debits)), std::overflow_error);
}

TEST(Challenge, WithoutADocumentOnlyAMandatoryIbanIsTakenFromTheOrder)
{
    const auto order = SegmentFromBytes("HKCSL:3:1+DE01:OWNBDEFF+++4711'");
    EXPECT_EQ(Challenge(2, order), "22+DE01");
    EXPECT_EQ(Challenge(5, order), "40+:4711:::");
}

} // namespace
