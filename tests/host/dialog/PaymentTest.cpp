// SEPA payments on their way to the bank, which checks the document against its segment and against its own totals.
#include "host/dialog/DialogFixture.h"

using testing::HasSubstr;

namespace test {
namespace {

// Runs SEPA transfers (HKCCS) and direct debits (HKDSE) through a dialog with the test bank and
// compares what the bank has recorded. Where a test needs a special bank, it configures it before
// it establishes the customer and opens the dialog. A new payment amounts to 12,50 EUR, hence the
// 1250 cents that the tests expect.
class Payment : public BothModes
{
protected:
    // Looks only at the newest payment, so it has to follow the order directly. On an empty list
    // the assertion leaves this helper before back() is reached, but the calling test goes on.
    void ExpectLastPayment(std::string_view type, std::string_view descriptor, std::int64_t cents)
    {
        const std::vector<testbank::Payment> payments = m_bank.Payments();
        ASSERT_FALSE(payments.empty());
        EXPECT_EQ(payments.back().type, type);
        EXPECT_EQ(payments.back().descriptor, descriptor);
        EXPECT_EQ(payments.back().cents, cents);
        // The name needs XML escaping and holds an umlaut. The purpose holds ', ? and +, which are
        // syntax characters of HBCI and must not be altered or cut on the way.
        EXPECT_THAT(payments.back().document, HasSubstr("<Nm>Müller &amp; Söhne</Nm>"));
        EXPECT_THAT(payments.back().document, HasSubstr("<Ustrd>Wie geht's? 1+1</Ustrd>"));
    }

private:
    const EventSink m_user = UserWithTan();
};
TEST_IN_BOTH_MODES(Payment);

TEST_P(Payment, ATransferAndADebitReachTheBankInItsNewestVersions)
{
    const auto customer = EstablishedCustomer();
    HostDialog dialog = Open(customer);
    dialog.Begin();

    dialog.Execute(NewPayment(u"HKCCS", Variant(customer)));
    ExpectLastPayment("HKCCS", "urn:iso:std:iso:20022:tech:xsd:pain.001.003.03", 1250);

    const auto answer = dialog.Execute(NewPayment(u"HKDSE", Variant(customer)));
    ExpectLastPayment("HKDSE", "urn:iso:std:iso:20022:tech:xsd:pain.008.003.02", 1250);
    EXPECT_THAT(AnswerValue(answer, 2, 1), HasSubstr("DEBIT"));
    dialog.End();
}

// Most banks give no BIC with their accounts any more; the IBAN is enough.
TEST_P(Payment, AnAccountWithoutBicPaysAndCollectsAsWell)
{
    m_bank.Configure([](testbank::BankConfig& config) { config.bic = ""; });
    const auto customer = EstablishedCustomer();
    HostDialog dialog = Open(customer);
    dialog.Begin();

    dialog.Execute(NewPayment(u"HKCCS", Variant(customer)));
    ExpectLastPayment("HKCCS", "urn:iso:std:iso:20022:tech:xsd:pain.001.003.03", 1250);
    // Without a BIC the document still needs an agent. It is the debtor's for a transfer and the
    // creditor's for a debit, as the customer is on the other side there.
    EXPECT_THAT(m_bank.Payments().back().document, HasSubstr("<DbtrAgt><FinInstnId><Othr><Id>NOTPROVIDED</Id>"));

    dialog.Execute(NewPayment(u"HKDSE", Variant(customer)));
    ExpectLastPayment("HKDSE", "urn:iso:std:iso:20022:tech:xsd:pain.008.003.02", 1250);
    EXPECT_THAT(m_bank.Payments().back().document, HasSubstr("<CdtrAgt><FinInstnId><Othr><Id>NOTPROVIDED</Id>"));
    dialog.End();
}

TEST_P(Payment, ABankThatAsksForTheChallengeClassIsToldWhatTheTanIsFor)
{
    // Each method wants other details of the same order, so each has its own expected piece of the
    // HKTAN. The amount 12,50 goes out as 12,5, without the trailing zero.
    const std::pair<testbank::TanMethod, std::string> cases[] = {
        {{.function = 914, .version = 4, .process = 1, .classRequired = true, .amountRequired = true},
         "+22+HKCCS:DE89370400440532013000:12,5:EUR'"},
        {{.function = 915, .version = 5, .process = 1, .classRequired = true, .accountRequired = true},
         "+9+12,5:DE89370400440532013000:COBADEFFXXX:DE87123456781234567890:M"}};
    m_bank.Configure([&](testbank::BankConfig& config) { config.tanMethods = {cases[0].first, cases[1].first}; });
    const auto customer = EstablishedCustomer();
    for (const auto& [method, challenge] : cases) {
        SetField(customer, u"Sicherheitsfunktion", std::to_string(method.function));
        HostDialog dialog = Open(customer);
        dialog.Begin();
        // Drops the messages of Begin, so that at(0) is the announcement, which process 1 sends
        // before the order.
        m_bank.ClearTranscript();
        dialog.Execute(NewPayment(u"HKCCS", Variant(customer)));
        EXPECT_THAT(m_bank.Transcript().at(0).requestBytes, HasSubstr(challenge));
    }
    EXPECT_EQ(m_bank.Payments().size(), std::size(cases));
}

// In TAN process 1 the bank compares the order with the hash that it was told before.
TEST_P(Payment, ASegmentThatIsSentAgainCarriesWhatWasChangedSince)
{
    m_bank.Configure([](testbank::BankConfig& config) {
        config.tanMethods = {{.version = 3, .process = 1}};
        // The bank offers just this older format, so the descriptor must be this one and not the
        // newest.
        config.sepaFormats = {"sepade.pain.008.001.01.xsd"};
        config.nationalAccountsAllowed = false;
    });
    const auto customer = EstablishedCustomer();
    HostDialog dialog = Open(customer);
    dialog.Begin();
    const auto segment = NewPayment(u"HKDSE", Variant(customer));
    dialog.Execute(segment);

    const LateBound message = Call(segment, &IFNXSegment::get_Item, u"SEPAPainMessage1", 1);
    // Changes the segment object that has already been sent. A document or hash kept from the
    // first run would still stand for 1250 cents, not 99.
    LateBound(LateBound(message(u"Orders"))(u"Item", 0)).Put(u"Amount", u"0,99");
    dialog.Execute(segment);
    ExpectLastPayment("HKDSE", "sepade.pain.008.001.01.xsd", 99);
    dialog.End();
}

} // namespace
} // namespace test
