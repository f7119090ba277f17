/*
 * Exercises the PIN/TAN medium, whose signature is the PIN itself, followed by a colon and the TAN
 * if one is set. The fixture gives each test a new medium that already has the PIN 12345. The
 * tests follow the TAN through signing, PINs that cannot be used, and a bank key from import to
 * erasure.
 */
#include "support/Support.h"

using namespace test;
using testing::HasSubstr;

namespace {

class PinTanMedium : public testing::Test
{
protected:
    PinTanMedium() { Authenticate(u"12345"); }

    void Authenticate(const char16_t* pin) { Call(m_medium, &IFNXSecurity::Authenticate, u"", pin); }
    void PutTan(const char16_t* tan) { Call(m_medium, &IFNXSecurity::put_Parameter, u"TAN", tan); }
    std::string Sign(FNXKeyIDs key) { return Utf8(Call(m_medium, &IFNXSecurity::SignMessageDigest, key, u"00")); }

    // Status, number and version.
    std::string Describe(FNXKeyIDs key)
    {
        const auto get = [&](auto attribute) {
            return Utf8(Call(m_medium, &IFNXSecurity::get_KeyAttribute, key, attribute));
        };
        return get(fnxKeyStatus) + ' ' + get(fnxKeyNumber) + ' ' + get(fnxKeyVersion);
    }

    // Initialized before the constructor's body runs, which already authenticates with it.
    const IPtr<IFNXSecurity4> m_medium = CreateInstance<IFNXSecurity4>(u"Norvik.FNXSecurityTAN.1");
};

TEST_F(PinTanMedium, PutsATanIntoTheNextSignatureOnly)
{
    for (const FNXKeyIDs key : {fnxPINKeyID, fnxPINTANKeyID}) {
        PutTan(u"65:4321");
        EXPECT_EQ(Sign(key), "12345:65:4321");
        // The first signature used up the TAN, so the second has the PIN alone.
        EXPECT_EQ(Sign(key), "12345");

        PutTan(u"#NoTanRequired#");
        EXPECT_EQ(Sign(key), "12345");
        EXPECT_EQ(Utf8(Call(m_medium, &IFNXSecurity::get_Parameter, u"TAN")), "");
    }
    EXPECT_EQ(FailureOf([&] { Sign(fnxUserSignatureKeyID); }).hr, E_INVALIDARG);
}

TEST_F(PinTanMedium, NeverSignsWithAPinThatTheBankWouldCountAsWrong)
{
    const Failure colon = FailureOf([&] { Authenticate(u"12:345"); });
    EXPECT_EQ(colon.hr, qvCOM::ControlError(fnxErrorSecurity));
    EXPECT_THAT(colon.description, HasSubstr("Doppelpunkt"));
    // The refused PIN also displaces the earlier 12345: signing fails instead of falling back to
    // it.
    EXPECT_THAT(FailureOf([&] { Sign(fnxPINKeyID); }).description, HasSubstr("keine PIN"));

    Authenticate(u""); // Enough for an anonymous dialog.
    EXPECT_THAT(FailureOf([&] { Sign(fnxPINKeyID); }).description, HasSubstr("keine PIN"));

    Authenticate(u"neu-ä");
    EXPECT_EQ(Sign(fnxPINKeyID), "neu-ä");
}

TEST_F(PinTanMedium, KeepsTheBanksKeysButVouchesForNoSignature)
{
    EXPECT_EQ(Describe(fnxBankSignatureKeyID), "8 0 0");
    // Import sets number 2 and version 5. Activation changes the status alone, from 7 to 16, and
    // the ciphering key stays as it was.
    Call(m_medium, &IFNXSecurity::ImportPublicKey, fnxBankSignatureKeyID, 2, 5, u"C0FFEE", 0, u"");
    EXPECT_EQ(Describe(fnxBankSignatureKeyID), "7 2 5");
    Call(m_medium, &IFNXSecurity::ActivateKey, fnxBankSignatureKeyID);
    EXPECT_EQ(Describe(fnxBankSignatureKeyID), "16 2 5");
    EXPECT_EQ(Describe(fnxBankCipheringKeyID), "8 0 0");

    EXPECT_TRUE(Call(m_medium, &IFNXSecurity::VerifySignature, fnxBankSignatureKeyID, u"00", u""));
    // Even with the bank's key active, a signature that is not empty is reported as not verified.
    EXPECT_FALSE(Call(m_medium, &IFNXSecurity::VerifySignature, fnxBankSignatureKeyID, u"00", u"1234"));

    Call(m_medium, &IFNXSecurity2::EraseKey, fnxBankSignatureKeyID);
    EXPECT_EQ(Describe(fnxBankSignatureKeyID), "8 0 0");
}

} // namespace
