// Dialogs with a bank whose key hash is built in.
#include "dialog/TestDefinitions.h"
#include "host/dialog/DialogFixture.h"

#include "bank/Crypto.h"

using testing::ElementsAre;
using testing::HasSubstr;

namespace test {
namespace {

class ListedBank : public BothModes
{
protected:
    ListedBank()
    {
        m_bank.Configure([](testbank::BankConfig& config) { config.keyBits = 768; });
    }

    // The opening of the next RDH dialog after one that has fetched the bank's keys.
    Failure FailureWithFetchedKeys()
    {
        RegisterStandIn("media");
        const auto medium = CreateInstance<IFNXSecurity>(CLSID_FNXSecurityRDH);
        Call(medium, &IFNXSecurity::put_Parameter, u"SecurityProcedureVersion", u"2");
        const auto customer = NewCustomer();
        SetField(customer, u"SecurityMediaDetailID", "File.RDH.Keyfile");
        const auto newDialog = [&] { return Call(m_banking, &IFNXBanking::NewDialog, customer, nullptr, medium); };

        HostDialog dialog(newDialog(), GetParam());
        dialog.Begin(fnxDialogRequestBankKeys);
        dialog.End();
        return FailureOf(newDialog);
    }
};
TEST_IN_BOTH_MODES(ListedBank);

TEST_P(ListedBank, KeysWithTheListedHashAreAccepted)
{
    ListBank(m_bank.Config().code, m_bank.KeyHash());
    EXPECT_EQ(FailureWithFetchedKeys().hr, S_OK);
}

TEST_P(ListedBank, KeysWithAnotherHashAreRefused)
{
    ListBank(m_bank.Config().code, std::string(40, 'A'));
    EXPECT_EQ(FailureWithFetchedKeys().hr, qvCOM::ControlError(fnxErrorSecurity));
}

TEST_P(ListedBank, APinTanCustomerFetchesTheKeysOnce)
{
    ListBank(m_bank.Config().code, m_bank.KeyHash());
    HostDialog first = Open(SynchronisedCustomer());
    first.Begin();
    first.End();
    Lines lines = m_bank.Conversation();
    lines.resize(3); // The account update follows.
    EXPECT_THAT(lines, ElementsAre("-: HKIDN HKVVB HKISA HKISA -> ok", "-: HKEND -> ok", "anna: HKIDN HKVVB -> ok"));
    EXPECT_THAT(m_bank.Transcript().at(0).requestBytes, HasSubstr("+RDH:2+280:12345678:999:V:999:999'"));
    m_bank.ClearTranscript();

    const auto stored = CreateInstance<IFNXContact>(CLSID_FNXContact);
    Call(stored, &IFNXContact::Load, u"280:12345678:anna");
    EXPECT_EQ(Field(stored, u"BankSignatureKey"), testbank::ToHex(m_bank.Modulus('S')));
    EXPECT_EQ(Field(stored, u"BankUserID"), "12345678");
    HostDialog second = Open(stored);
    second.Begin();
    second.End();
    EXPECT_THAT(m_bank.Conversation(), ElementsAre("anna: HKIDN HKVVB -> ok", "anna: HKEND -> ok"));
}

} // namespace
} // namespace test
