// The life of RDH keys, from the first request for those of the bank to the lock of the user's.
#include "host/dialog/DialogFixture.h"

#include "bank/Crypto.h"
#include "platform/system/CodePage.h"

using platform::FromUtf8;
using testbank::BankConfig;
using testbank::kHbci22;
using testbank::kHbci30;
using testbank::ToHex;
using testing::ElementsAre;
using testing::EndsWith;
using testing::HasSubstr;
using testing::Not;

namespace test {
namespace {

// The library reports this for a bank hash that does not match, for a null medium in a key change,
// and for a dialog that needs keys no medium holds.
constexpr HRESULT kSecurityFailure = qvCOM::ControlError(fnxErrorSecurity);
// Both flags go into one special transaction, which leaves as a single message with two HKSAK
// orders.
constexpr auto kBothKeys =
    FNXSpecialTransactionTypes{fnxSpecialTransactionUpdateSignatureKey | fnxSpecialTransactionUpdateCipheringKey};

std::string Attribute(const IPtr<IFNXSecurity>& medium, FNXKeyIDs key, FNXKeyAttributes attribute)
{
    return Utf8(Call(medium, &IFNXSecurity::get_KeyAttribute, key, attribute));
}

// Attributes come back as text, so the status is compared with the decimal form of the enumerator.
// Any other status counts as inactive.
bool IsActive(const IPtr<IFNXSecurity>& medium, FNXKeyIDs key)
{
    return Attribute(medium, key, fnxKeyStatus) == std::to_string(fnxKeyStatusActive);
}

void ExecuteSpecial(HostDialog& dialog, FNXSpecialTransactionTypes type)
{
    dialog.Complete([&] { Call(dialog.Get(), &IFNXDialog::ExecuteSpecial, type, nullptr); });
}

// The keys live in m_medium and outlast the single dialog: RunDialog opens a new dialog each time
// on the same customer and medium. NewAccess or EstablishAccess must run first, since Open passes
// on whatever the members hold at that moment.
class Keys : public DialogTest
{
protected:
    Keys()
    {
        RegisterStandIn("media");
        // Short keys are quick to make.
        m_bank.Configure([](BankConfig& config) { config.keyBits = 768; });
    }

    // The procedure version is set before the keys are generated. Signature and ciphering key are
    // the two that an access here needs; a test that wants a DigSig key adds it itself and then
    // sees a third HKSAK.
    static IPtr<IFNXSecurity> NewMedium(int rdhVersion)
    {
        const auto medium = CreateInstance<IFNXSecurity>(CLSID_FNXSecurityRDH);
        Call(medium, &IFNXSecurity::put_Parameter, u"SecurityProcedureVersion", Format(u"{}", rdhVersion));
        Call(medium, &IFNXSecurity::GeneratePrivateKey, fnxUserSignatureKeyID);
        Call(medium, &IFNXSecurity::GeneratePrivateKey, fnxUserCipheringKeyID);
        return medium;
    }

    // An access of which the bank knows no keys yet.
    void NewAccess(int rdhVersion, LONG hbciVersion = kHbci30)
    {
        // The RDH version is kept twice, in the medium and in the customer. Whoever swaps the
        // medium for one of another version must change the customer's field too.
        m_medium = NewMedium(rdhVersion);
        m_customer = NewCustomer("anna", hbciVersion);
        SetField(m_customer, u"SecurityMediaDetailID", "File.RDH.Keyfile");
        SetField(m_customer, u"SecurityProcedureVersion", std::to_string(rdhVersion));
    }

    // The order matters: the bank's keys come first, then the user's are submitted, and only then
    // can signed dialogs follow. No BankHash is set on the way, unlike in KeyLife.
    void EstablishAccess(int rdhVersion)
    {
        NewAccess(rdhVersion);
        for (const auto type : {fnxDialogRequestBankKeys, fnxDialogSubmitUserKeys, fnxDialogSynchronizeCustomerSystemID,
                                fnxDialogStandard})
            RunDialog(type);
        // Tests count exchanges from their own first dialog, so that index 0 is its initialisation
        // and index 1 its first order.
        m_bank.ClearTranscript();
    }

    // m_medium may be null, as after the loss of a medium. Then the customer's fields are all that
    // describes the access.
    HostDialog Open()
    {
        return HostDialog(Call(m_banking, &IFNXBanking::NewDialog, m_customer, nullptr, m_medium), m_mode);
    }

    // The orders run between initialisation and end. By default there are none, and the dialog
    // consists of its first and last message.
    void RunDialog(FNXDialogTypes type, const std::function<void(HostDialog&)>& orders = [](HostDialog&) {})
    {
        HostDialog dialog = Open();
        dialog.Begin(type);
        orders(dialog);
        dialog.End();
    }

    // This is a whole dialog of its own. It adds its messages to the bank's transcript, so callers
    // that compare the conversation afterwards clear it first.
    void ExpectThatOrdersWork()
    {
        RunDialog(fnxDialogStandard, [&](HostDialog& dialog) {
            EXPECT_EQ(AnswerValue(dialog.Execute(BalanceOrder()), 3, 1), "Girokonto");
        });
    }

    // The user is returned by value. Call this again after a dialog to see the keys the bank holds
    // by then.
    testbank::User Anna() const { return m_bank.Config().users.front(); }

    // Taking also clears, so each expectation covers just the dialogs since the last call. A line
    // names the signing user, or "-" if there is none, then the orders and the outcome.
    Lines TakeConversation()
    {
        const Lines lines = m_bank.Conversation();
        m_bank.ClearTranscript();
        return lines;
    }

    // Open reads this for each dialog, so a test must set it before its first one.
    Mode m_mode = Mode::Synchronous;
    IPtr<IFNXCustomer> m_customer;
    IPtr<IFNXSecurity> m_medium;
};

struct Profile
{
    int rdhVersion;
    LONG hbciVersion;
    bool isOfCard; // Then the dialog activates the user's keys, and the customer keeps those of the bank.
    Mode mode = Mode::Synchronous;

    // GoogleTest finds this by argument-dependent lookup and prints "RDH-9" for a failed case
    // instead of the raw bytes of the struct.
    friend void PrintTo(const Profile& profile, std::ostream* out) { *out << "RDH-" << profile.rdhVersion; }
};

class KeyLife : public Keys, public testing::WithParamInterface<Profile>
{};

// The RDH version is the suffix of the test name, as in "Rdh9", so no two profiles may share a
// version. RDH-5 and RDH-9 stand for cards, and RDH-9 also covers the asynchronous mode.
INSTANTIATE_TEST_SUITE_P(, KeyLife,
                         testing::Values(Profile{1, kHbci22, false}, Profile{2, kHbci22, false},
                                         Profile{5, kHbci30, true}, Profile{9, kHbci30, true, Mode::Asynchronous},
                                         Profile{10, kHbci30, false}),
                         [](const auto& test) { return "Rdh" + std::to_string(test.param.rdhVersion); });

TEST_P(KeyLife, RunsFromTheFirstRequestToTheLock)
{
    const auto [rdhVersion, hbciVersion, isOfCard, mode] = GetParam();
    m_mode = mode;
    // The lambda needs no capture, because GetParam is static. The bank is left with this one RDH
    // version.
    m_bank.Configure([](BankConfig& config) { config.rdhVersions = {GetParam().rdhVersion}; });
    NewAccess(rdhVersion, hbciVersion);

    RunDialog(fnxDialogRequestBankKeys, [&](HostDialog& dialog) {
        EXPECT_EQ(Utf8(Call(dialog.Get(), &IFNXDialog::get_SynchronizationResult).ToBString()), m_bank.Config().code);
    });
    // One HKISA asks for each of the bank's two keys, for signatures and for ciphering. No user is
    // named yet, since the bank has none of anna's keys.
    EXPECT_THAT(TakeConversation(), ElementsAre("-: HKIDN HKVVB HKISA HKISA -> ok", "-: HKEND -> ok"));
    EXPECT_EQ(Attribute(m_medium, fnxBankSignatureKeyID, fnxKeyModulus), ToHex(m_bank.Modulus('S')));
    EXPECT_EQ(Field(m_customer, u"BankCipheringKey"), isOfCard ? ToHex(m_bank.Modulus('V')) : "");
    // The signature vouches for the ciphering key. Its own key needs the user's look at the hash.
    EXPECT_TRUE(IsActive(m_medium, fnxBankCipheringKeyID));
    EXPECT_FALSE(IsActive(m_medium, fnxBankSignatureKeyID));
    // The hash must be in the medium before the next dialog is opened, because that is when a
    // wrong one is refused.
    Call(m_medium, &IFNXSecurity::put_Parameter, u"BankHash", FromUtf8(m_bank.KeyHash()));

    RunDialog(fnxDialogSubmitUserKeys);
    EXPECT_THAT(TakeConversation(), ElementsAre("anna: HKIDN HKSAK HKSAK -> ok", "-: HKEND -> ok"));
    // Without a card the submitted keys are still inactive here, and yet the next dialogs go out
    // in anna's name without a call of ActivateKey.
    EXPECT_EQ(IsActive(m_medium, fnxUserSignatureKeyID), isOfCard);
    EXPECT_EQ(IsActive(m_medium, fnxUserCipheringKeyID), isOfCard);

    RunDialog(fnxDialogSynchronizeCustomerSystemID);
    EXPECT_THAT(TakeConversation(), ElementsAre("anna: HKIDN HKVVB HKISA HKISA HKSYN -> ok", "anna: HKEND -> ok"));

    ExpectThatOrdersWork();
    // An encrypted message hides its signature head, so the name of that segment in the raw bytes
    // would show that a request or an answer had travelled in clear.
    for (const testbank::Exchange& exchange : m_bank.Transcript())
        EXPECT_THAT(exchange.requestBytes + exchange.answerBytes, Not(HasSubstr("HNSHK")));
    m_bank.ClearTranscript();

    // The new keys wait in the temporary slots, beside the current ones, which still have to sign
    // the update.
    Call(m_medium, &IFNXSecurity::GeneratePrivateKey, fnxTempSignatureKeyID);
    Call(m_medium, &IFNXSecurity::GeneratePrivateKey, fnxTempCipheringKeyID);
    RunDialog(fnxDialogUpdateUserKeys, [](HostDialog& dialog) { ExecuteSpecial(dialog, kBothKeys); });
    EXPECT_THAT(TakeConversation(),
                ElementsAre("anna: HKIDN HKVVB HKISA HKISA -> ok", "anna: HKSAK HKSAK -> ok", "anna: HKEND -> ok"));
    // For a card the dialog has already put the new keys in place. In the other profiles the test
    // must do so, or the medium would go on with version 1 while the bank already holds version 2.
    if (!isOfCard) {
        Call(m_medium, &IFNXSecurity::ActivateKey, fnxTempSignatureKeyID);
        Call(m_medium, &IFNXSecurity::ActivateKey, fnxTempCipheringKeyID);
    }
    EXPECT_EQ(Anna().signatureKey->version, 2);
    EXPECT_EQ(Anna().cipherKey->version, 2);
    ExpectThatOrdersWork();
    m_bank.ClearTranscript();

    RunDialog(fnxDialogBlockUserKeys,
              [](HostDialog& dialog) { ExecuteSpecial(dialog, fnxSpecialTransactionBlockUserKeys); });
    // After the lock has been accepted, the closing HKEND no longer goes out in anna's name.
    EXPECT_THAT(TakeConversation(),
                ElementsAre("anna: HKIDN HKVVB HKISA HKISA -> ok", "anna: HKSSP -> ok", "-: HKEND -> ok"));
    EXPECT_TRUE(Anna().keysLocked);
}

// Its messages show no secret, and most are encrypted, so they need neither TLS nor a bank on this machine: from the
// first request for the bank's keys, which is neither signed nor encrypted, to the orders.
TEST_F(Keys, TravelOverTcpToAnyHost)
{
    const std::optional<std::string> address = OtherAddressOfThisMachine();
    // GTEST_SKIP returns from the test, so the address is dereferenced below only if there is one.
    if (!address)
        GTEST_SKIP() << "This machine has no address but loopback.";
    NewAccess(10);
    // This is a second entrance to the same bank: the keys, the configuration and the transcript
    // are those of m_bank.
    const testbank::Server remote(m_bank, {.protocol = testbank::Protocol::Tcp, .host = *address});
    SetField(m_customer, u"CommunicationsAddress", remote.Address());
    for (const auto type :
         {fnxDialogRequestBankKeys, fnxDialogSubmitUserKeys, fnxDialogSynchronizeCustomerSystemID, fnxDialogStandard}) {
        // A count that grows with each dialog proves that it really used this server and not the
        // fixture's usual way to the bank.
        const size_t requests = remote.RequestCount();
        RunDialog(type);
        EXPECT_GT(remote.RequestCount(), requests) << type;
    }
    m_bank.ClearTranscript();
    ExpectThatOrdersWork();
    EXPECT_THAT(TakeConversation(),
                ElementsAre("anna: HKIDN HKVVB HKISA HKISA -> ok", "anna: HKSAL -> ok", "anna: HKEND -> ok"));
}

TEST_F(Keys, BankKeysWithAnotherHashThanExpectedAreNotUsed)
{
    NewAccess(10);
    RunDialog(fnxDialogRequestBankKeys);
    std::string hash = m_bank.KeyHash();
    // The last digit becomes '0', or '1' if it was '0' already. The hash thus always differs from
    // the right one but keeps its length and stays hexadecimal.
    hash.back() = hash.back() == '0' ? '1' : '0';
    Call(m_medium, &IFNXSecurity::put_Parameter, u"BankHash", FromUtf8(hash));

    // The refusal comes from opening the dialog, before Begin could send anything.
    const Failure failure = FailureOf([&] { Open(); });
    EXPECT_EQ(failure.hr, kSecurityFailure);
    EXPECT_EQ(failure.description, MessageText("InvalidBankKeys"));
}

TEST_F(Keys, AForgedSignatureOfTheBankAbortsTheDialog)
{
    constexpr HRESULT kUnreadable = qvCOM::ControlError(fnxErrorCantParseMessage);
    NewAccess(10);
    // The forged answer is the one that brings the bank's keys, so the ciphering key in it must
    // not become active.
    m_bank.OverrideAnswer({.forgeSignature = true});
    EXPECT_EQ(FailureOf([&] { Open().Begin(fnxDialogRequestBankKeys); }).hr, kUnreadable);
    EXPECT_FALSE(IsActive(m_medium, fnxBankCipheringKeyID));

    // A new medium and customer replace those of the failed request. The second forgery is set
    // only after Begin, so that it hits the answer to an order in a running dialog.
    EstablishAccess(10);
    HostDialog dialog = Open();
    dialog.Begin();
    m_bank.OverrideAnswer({.forgeSignature = true});
    EXPECT_EQ(FailureOf([&] { dialog.Execute(BalanceOrder()); }).hr, kUnreadable);
    EXPECT_EQ(dialog.State(), fnxDialogAborted);
}

TEST_F(Keys, KeysThatNoSignatureVouchesForStayInactive)
{
    // Without signed answers nothing confirms the ciphering key, and the client asks for one bank
    // key instead of two. The request for a letter keeps the user's keys inactive after their
    // submission, too.
    m_bank.Configure([](BankConfig& config) {
        config.signsAnswers = false;
        config.asksForIniLetter = true;
    });
    NewAccess(7);
    Call(m_medium, &IFNXSecurity::GeneratePrivateKey, fnxUserDigSigKeyID);
    RunDialog(fnxDialogRequestBankKeys);
    EXPECT_FALSE(IsActive(m_medium, fnxBankCipheringKeyID));
    m_bank.ClearTranscript();

    RunDialog(fnxDialogSubmitUserKeys);
    EXPECT_FALSE(IsActive(m_medium, fnxUserSignatureKeyID));
    // A later version of the ciphering key arrives with the next initialisation. It is stored as
    // version 2 but is as unconfirmed as the first.
    m_bank.Configure([](BankConfig& config) { config.cipherKeyVersion = 2; });
    RunDialog(fnxDialogSynchronizeCustomerSystemID);
    EXPECT_EQ(Attribute(m_medium, fnxBankCipheringKeyID, fnxKeyVersion), "2");
    EXPECT_FALSE(IsActive(m_medium, fnxBankCipheringKeyID));
    EXPECT_THAT(TakeConversation(), ElementsAre("anna: HKIDN HKSAK HKSAK HKSAK -> ok", "-: HKEND -> ok",
                                                "anna: HKIDN HKVVB HKISA HKSYN -> ok", "anna: HKEND -> ok"));
}

TEST_F(Keys, ANewKeyOfTheBankIsTakenOverFromItsSignedAnswer)
{
    EstablishAccess(9);
    // These values belong to the old key. They are set to show that a change of the key clears its
    // certificate, which would otherwise be paired with the wrong key.
    SetField(m_customer, u"BankCipheringKeyCertificateType", "3");
    SetField(m_customer, u"BankCipheringKeyCertificate", "AB01");
    m_bank.Configure([](BankConfig& config) { config.cipherKeyVersion = 2; });
    ExpectThatOrdersWork();
    EXPECT_TRUE(IsActive(m_medium, fnxBankCipheringKeyID));
    EXPECT_EQ(Field(m_customer, u"BankCipheringKey"), ToHex(m_bank.Modulus('V')));
    EXPECT_EQ(Field(m_customer, u"BankCipheringKeyCertificate"), "");

    // A card has forgotten the bank's keys when it is opened again.
    for (const FNXKeyIDs key : {fnxBankSignatureKeyID, fnxBankCipheringKeyID})
        Call(Query<IFNXSecurity2>(m_medium), &IFNXSecurity2::EraseKey, key);
    m_bank.ClearTranscript();
    ExpectThatOrdersWork();
    // The last order of the initialisation asks for the ciphering key again and already names
    // version 2, although the medium's copy has been erased.
    EXPECT_EQ(m_bank.Transcript().front().orders.back().Text(), "HKISA:6:3+2+124+RDH:9+280:12345678:12345678:V:9:2'");
}

TEST_F(Keys, ARefusedKeyDoesNotReplaceTheOldOne)
{
    EstablishAccess(9);
    Call(m_medium, &IFNXSecurity::GeneratePrivateKey, fnxTempSignatureKeyID);
    // A positive code stands before the refusal, so a look at the first code alone would take the
    // key as accepted. RDH-9 is used because there the dialog itself activates accepted keys.
    m_bank.AnswerOrder("HKSAK", {{20, "Erhalten"}, {9010, "Abgelehnt"}});
    RunDialog(fnxDialogUpdateUserKeys,
              [](HostDialog& dialog) { ExecuteSpecial(dialog, fnxSpecialTransactionUpdateSignatureKey); });
    EXPECT_EQ(Attribute(m_medium, fnxUserSignatureKeyID, fnxKeyVersion), "1");
    ExpectThatOrdersWork();
}

TEST_F(Keys, AKeyCanBeSubmittedForAnotherRdhVersion)
{
    EstablishAccess(2);
    Call(m_medium, &IFNXSecurity::GeneratePrivateKey, fnxTempSignatureKeyID);
    RunDialog(fnxDialogUpdateUserKeys, [](HostDialog& dialog) {
        // The parameter must be set before the order is built. The access itself stays at RDH-2;
        // just the submitted key is announced as RDH:10, with key number 10 and version 2.
        Call(dialog.Get(), &IFNXDialog1::put_Parameter, u"SupplyKeyVersion", u"10");
        ExecuteSpecial(dialog, fnxSpecialTransactionUpdateSignatureKey);
    });
    EXPECT_THAT(m_bank.Transcript().at(1).orders.at(0).Text(), HasSubstr("+RDH:10+280:12345678:anna:S:10:2+6:19:10:"));
}

TEST_F(Keys, TheOldMediumSignsForTheKeysOfANewOne)
{
    // The old medium has to carry this dialog to its end, even after the bank has received the
    // keys of the new one.
    m_bank.Configure([](BankConfig& config) { config.usesNewKeysAtOnce = false; });
    EstablishAccess(2);
    const auto newMedium = NewMedium(10);
    RunDialog(fnxDialogUpdateUserKeys, [&](HostDialog& dialog) {
        const auto change = [&](const IPtr<IFNXSecurity>& medium) {
            Call(dialog.Get(), &IFNXDialog1::ChangeSecurityMedia, medium, kBothKeys, nullptr);
        };
        // A refused change leaves the dialog usable, since the next call succeeds in the same one.
        EXPECT_EQ(FailureOf([&] { change(nullptr); }).hr, kSecurityFailure);
        change(newMedium);
    });
    EXPECT_EQ(ToHex(Anna().signatureKey->modulus), Attribute(newMedium, fnxUserSignatureKeyID, fnxKeyModulus));

    // The new medium knows no keys of the bank yet, so these are requested again. The user's keys
    // need no submission, as the old medium has signed for them.
    m_medium = newMedium;
    SetField(m_customer, u"SecurityProcedureVersion", "10");
    RunDialog(fnxDialogRequestBankKeys);
    RunDialog(fnxDialogSynchronizeCustomerSystemID);
    ExpectThatOrdersWork();
}

TEST_F(Keys, TheKeysOfALostMediumCanBeLocked)
{
    EstablishAccess(10);
    m_medium = nullptr;
    SetField(m_customer, u"SecurityMediaDetailID", "File.RDH.10.Keyfile");
    // Even the request for the bank's keys fails without a medium. The anonymous lock below is the
    // dialog that gets through.
    EXPECT_EQ(FailureOf([&] { Open().Begin(fnxDialogRequestBankKeys); }).hr, kSecurityFailure);

    RunDialog(fnxDialogBlockUserKeysAnonymous,
              [](HostDialog& dialog) { ExecuteSpecial(dialog, fnxSpecialTransactionBlockUserKeys); });
    // With no medium to name the key, 999 takes the places of its number and version, where a
    // known key would have, say, 10 and 2.
    EXPECT_THAT(m_bank.Transcript().at(1).orders.at(0).Text(), EndsWith("+RDH:10+280:12345678:anna:S:999:999+999'"));
    EXPECT_TRUE(Anna().keysLocked);
}

} // namespace
} // namespace test
