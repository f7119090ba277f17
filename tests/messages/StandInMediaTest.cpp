/*
 * Tests the security media that RegisterStandIn("media") provides, which each test calls before it
 * creates one. A key file goes through generating, activating, importing and erasing keys, then
 * opens a complete dialog with a test bank, and a card is checked against fixed results. The
 * dialog test depends on its order: both sides exchange public keys before the message is signed,
 * encrypted and answered.
 */
#include "Messages.h"
#include "bank/CheckedBank.h"
#include "bank/Crypto.h"
#include "messages/ReturnMessageSummary.h"
#include "platform/system/File.h"

using test::FailureOf;

namespace {

// Attributes come as text whatever they hold; a modulus is a string of hex digits.
std::string Attribute(const IPtr<IFNXSecurity>& medium, FNXKeyIDs key, FNXKeyAttributes attribute)
{
    return test::Utf8(Call(medium, &IFNXSecurity::get_KeyAttribute, key, attribute));
}

TEST(StandInMedia, KeyFileKeepsItsKeysThroughTheirLife)
{
    test::RegisterStandIn("media");
    // Each call makes a new medium on the same file, so it knows no more than the file holds.
    const auto open = [](TextView passphrase) {
        auto medium = CreateInstance<IFNXSecurity4>(u"Norvik.FNXSecurityRDH.1");
        Call(medium, &IFNXSecurity::Authenticate, platform::FromPath(test::Home() / "anna.key"), passphrase);
        return medium;
    };
    const auto medium = open(u"secret");
    // Reads status and version through a second medium while the first is still open. This shows
    // that every change is written to the file at once.
    const auto state = [&](FNXKeyIDs key) {
        const auto other = open(u"secret");
        return Attribute(other, key, fnxKeyStatus) + " v" + Attribute(other, key, fnxKeyVersion);
    };
    EXPECT_EQ(FailureOf([&] { open(u"wrong"); }).hr, kSecurityError);

    Call(medium, &IFNXSecurity::GeneratePrivateKey, fnxUserSignatureKeyID);
    EXPECT_EQ(state(fnxUserSignatureKeyID), "7 v1");
    Call(medium, &IFNXSecurity::GeneratePrivateKey, fnxTempSignatureKeyID);
    // Has to be read before ActivateKey, which moves the key away and leaves the temporary place
    // at version 0.
    const std::string next = Attribute(medium, fnxTempSignatureKeyID, fnxKeyModulus);
    Call(medium, &IFNXSecurity::ActivateKey, fnxTempSignatureKeyID);
    // Activation puts the temporary key in the place of the old one: the version rises from 1 to
    // 2, and the modulus is the one read before.
    EXPECT_EQ(state(fnxUserSignatureKeyID), "16 v2");
    EXPECT_EQ(state(fnxTempSignatureKeyID), "8 v0");
    EXPECT_EQ(Attribute(medium, fnxUserSignatureKeyID, fnxKeyModulus), next);

    // The 5 is the version of the key itself, which the state shows as v5.
    Call(medium, &IFNXSecurity::ImportPublicKey, fnxBankCipheringKeyID, 1, 5, BString(next), 0, u"");
    EXPECT_EQ(state(fnxBankCipheringKeyID), "7 v5");
    Call(medium, &IFNXSecurity2::EraseKey, fnxBankCipheringKeyID);
    // Called directly and not through Call, so that the error code itself can be compared.
    EXPECT_EQ(medium->ActivateKey(fnxBankCipheringKeyID), kSecurityError);
}

TEST(StandInMedia, KeyFileOpensADialogWithTheTestBank)
{
    test::RegisterStandIn("media");
    const test::Party anna(CLSID_FNXSecurityRDH);
    // Must agree with the system ID in the HKIDN below, and replaces the one that Party sets.
    anna.SetField(u"CustomerSystemID", u"SYSTEM-ANNA");
    anna.SetParameter(u"SecurityProcedureVersion", u"10");
    // Creates the key pair inside the medium and returns the public half, in the form in which the
    // bank knows its users.
    const auto newKey = [&](FNXKeyIDs id) {
        Call(anna.medium, &IFNXSecurity::GeneratePrivateKey, id);
        return testbank::PublicKey{10, 1, testbank::FromHex(Attribute(anna.medium, id, fnxKeyModulus))};
    };
    const testbank::User user{.signatureKey = newKey(fnxUserSignatureKeyID),
                              .cipherKey = newKey(fnxUserCipheringKeyID)};
    testbank::CheckedBank bank({.users = {user}});
    // The medium needs both bank keys, one to verify the answer and one to encrypt the request.
    for (const auto& [id, type] : {std::pair{fnxBankSignatureKeyID, 'S'}, {fnxBankCipheringKeyID, 'V'}})
        Call(anna.medium, &IFNXSecurity::ImportPublicKey, id, 10, 1, BString(testbank::ToHex(bank.Modulus(type))), 0,
             u"");

    const auto message =
        test::NewMessage(300, {"HKIDN:0:2+280:12345678+anna+SYSTEM-ANNA+1'", "HKVVB:0:3+0+0+0+Test+1'"});
    anna.Sign(message);
    // Spelled out because Party::Send would use dialog D1 and number 2, whereas an opening message
    // has dialog 0 and number 1.
    const auto request =
        Call(message, &IFNXMessage::GenerateMessageBuffer, anna.customer, anna.medium, 300, u"0", 1, true);
    // Both flags together show that the bank's answer was decrypted and its signature checked.
    EXPECT_EQ(anna.Receive(message, bank.Answer(test::BytesOf(request))),
              fnxMessageFlagEncrypted | fnxMessageFlagSignature);
    ReturnMessageSummary summary;
    summary.Evaluate(message.Get());
    EXPECT_TRUE(summary.IsOk()) << test::Utf8(summary.Messages());
}

// The expected values were worked out with the openssl tool.
TEST(StandInMedia, CardComputesARetailMacAndEncryptsSessionKeys)
{
    test::RegisterStandIn("media");
    const auto card = CreateInstance<IFNXSecurity>(u"Norvik.FNXSecurityDDV.1");
    // Twenty bytes in hex. The first 32 digits, 16 bytes, serve below as the session key, and the
    // result has the same length.
    constexpr TextView kDigest = u"000102030405060708090A0B0C0D0E0F10111213";
    EXPECT_EQ(test::Utf8(Call(card, &IFNXSecurity::SignMessageDigest, fnxUserSignatureKeyID, kDigest)),
              "B9E2787EDCC996AF");
    EXPECT_EQ(test::Utf8(Call(card, &IFNXSecurity::EncryptSessionKey, fnxBankCipheringKeyID, kDigest.substr(0, 32))),
              "4742C2A7BE1B121697CB52D56295DFB3");
}

} // namespace
