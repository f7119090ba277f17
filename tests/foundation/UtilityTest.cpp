/*
 * Checks how a key is chosen by its version, and the helpers that map names, replace text, read
 * numbers and skip whitespace. SelectUserKeyID sees a medium through its key attributes, which
 * Medium answers from a map that the test fills. The helpers are given inputs whose results are
 * written out beside them.
 */
#include "foundation/Utility.h"

#include "frame/Object.h"
#include "support/Support.h"

#include <map>
#include <sstream>

using test::Utf8;

namespace {

// A medium that has only key attributes.
class Medium final : public frame::Object<CLSID_NULL, IFNXSecurity>
{
public:
    // A pair that is not entered makes at() throw within Returning, so leaving it out stands for
    // an attribute that the medium cannot supply.
    std::map<std::pair<FNXKeyIDs, FNXKeyAttributes>, BString> attributes;

    HRESULT get_KeyAttribute(FNXKeyIDs key, FNXKeyAttributes attribute, BSTR* value) override
    {
        return Returning(value, [&] { return attributes.at({key, attribute}); });
    }

    // Choosing a key needs none of these; a call that came here all the same would get a failure.
    HRESULT put_Parameter(BSTR, BSTR) override { return E_NOTIMPL; }
    HRESULT get_Parameter(BSTR, BSTR*) override { return E_NOTIMPL; }
    HRESULT Authenticate(BSTR, BSTR) override { return E_NOTIMPL; }
    HRESULT EncryptSessionKey(FNXKeyIDs, BSTR, BSTR*) override { return E_NOTIMPL; }
    HRESULT DecryptSessionKey(FNXKeyIDs, BSTR, BSTR*) override { return E_NOTIMPL; }
    HRESULT SignMessageDigest(FNXKeyIDs, BSTR, BSTR*) override { return E_NOTIMPL; }
    HRESULT VerifySignature(FNXKeyIDs, BSTR, BSTR, VARIANT_BOOL*) override { return E_NOTIMPL; }
    HRESULT ImportPublicKey(FNXKeyIDs, LONG, LONG, BSTR, LONG, BSTR) override { return E_NOTIMPL; }
    HRESULT GeneratePrivateKey(FNXKeyIDs) override { return E_NOTIMPL; }
    HRESULT ActivateKey(FNXKeyIDs) override { return E_NOTIMPL; }
    HRESULT ChangePassphrase(BSTR, BSTR) override { return E_NOTIMPL; }
};

TEST(Utility, SelectsTheKeyThatHasTheVersion)
{
    const auto medium = frame::Make<Medium>();
    // The temporary ciphering key has a status but no version, so asking V for version 3 finds
    // nothing, whereas S finds its temporary key.
    medium->attributes = {
        {{fnxUserSignatureKeyID, fnxKeyVersion}, u"2"}, {{fnxTempSignatureKeyID, fnxKeyVersion}, u"3"},
        {{fnxTempSignatureKeyID, fnxKeyStatus}, u"16"}, {{fnxUserCipheringKeyID, fnxKeyVersion}, u"2"},
        {{fnxTempCipheringKeyID, fnxKeyStatus}, u"8"},  {{fnxUserDigSigKeyID, fnxKeyVersion}, u"2"},
    };
    const std::tuple<TextView, LONG, FNXKeyIDs> cases[] = {
        {u"s", 2, fnxUserSignatureKeyID}, {u"S", 3, fnxTempSignatureKeyID}, {u"S", 4, fnxInvalidKeyID},
        {u"V", 2, fnxUserCipheringKeyID}, {u"V", 3, fnxInvalidKeyID},       {u"D", 2, fnxUserDigSigKeyID},
        {u"D", 3, fnxInvalidKeyID},
    };
    for (const auto& [type, version, key] : cases)
        EXPECT_EQ(SelectUserKeyID(medium, type, version), key) << Utf8(type) << version;
}

TEST(Utility, MapsNamesToPrintableAscii)
{
    EXPECT_EQ(Utf8(ExeBaseName()), "test_foundation");
    // One character gives one character, even ß or Æ, so the length of a name does not change.
    EXPECT_EQ(Utf8(MapToAscii(u"Überweisung\t5€ `|~ ©½¿ ÆÐ×ØÞß æð÷þÿ")), "Uberweisung 5E --- c-? ADxOPs ao/py");
}

TEST(Utility, ReplacementsAreNotSearchedAgain)
{
    std::u16string text = u"aaaab";
    // The matches do not overlap: aaaab holds aa twice and becomes aab. Each a is then doubled
    // once, without looking at the new ones, which would never end.
    EXPECT_EQ(ReplaceAll(text, u"aa", u"a"), 2);
    EXPECT_EQ(ReplaceAll(text, u"a", u"aa"), 2);
    // An empty search text would match everywhere; it gives -1 and leaves the text alone.
    EXPECT_EQ(ReplaceAll(text, u"", u"x"), -1);
    EXPECT_EQ(Utf8(text), "aaaab");
}

TEST(Utility, ReadsLeadingNumbersAndSkipsWhitespace)
{
    // Reading stops at the first character that does not belong to the number, so +12x3 gives 12.
    // Without a digit after the sign the result is 0, and a number that is too large becomes the
    // largest LONG.
    const std::pair<TextView, LONG> cases[] = {
        {u" +12x3", 12}, {u"-2147467259", E_FAIL}, {u"", 0}, {u"--1", 0}, {u"99999999999999999999999", INT32_MAX}};
    for (const auto& [text, number] : cases)
        EXPECT_EQ(ParseLong(text), number);

    std::istringstream input(" \r\n\tH \n");
    // The result tells whether the input has ended. The H must still be there to be read.
    EXPECT_FALSE(SkipWhitespace(input));
    EXPECT_EQ(input.get(), 'H');
    EXPECT_TRUE(SkipWhitespace(input));
}

} // namespace
