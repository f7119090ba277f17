/*
 * Compares digests, two-key triple DES, key generation, RSA verification and hex conversion with
 * fixed values, mostly written as hex. Binary data travels in std::string, and Hex makes it
 * readable for a failure message. The decryption tests make their input with the encryption, so
 * the fixed vectors for encryption have to hold before those results mean anything.
 */
#include "foundation/Crypto.h"

#include "foundation/Hex.h"
#include "support/Support.h"

#include <bit>
#include <set>

using namespace std::string_literals;
using test::FailureOf;

namespace {

std::string Hex(std::string_view bytes)
{
    return test::Utf8(QVBinToHex(bytes));
}

// The two halves differ, so a mix-up of the two DES keys changes the result, which equal halves
// would hide.
const std::string kKey = QVHexToBin(u"0123456789ABCDEFFEDCBA9876543210");

TEST(Crypto, DigestsMatchThePublishedVectors)
{
    EXPECT_EQ(Hex(QVRIPEMD160("")), "9C1185A5C5E9FC54612808977EE8F548B2258D31");
    EXPECT_EQ(Hex(QVRIPEMD160("abc")), "8EB208F7E05D987A9B044A8E98C6B087F15A0BFC");
    EXPECT_EQ(Hex(QVSHA1("abc")), "A9993E364706816ABA3E25717850C26C9CD0D89D");
    // 56 bytes, whose length no longer fits into their own block, and a million, in many blocks.
    const std::string twoBlocks = "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq";
    EXPECT_EQ(Hex(QVRIPEMD160(twoBlocks)), "12A053384A9C0C88E405A06C27DCF49ADA62EB2B");
    EXPECT_EQ(Hex(QVSHA1(twoBlocks)), "84983E441C3BD26EBAAE4AA1F95129E5E54670F1");
    EXPECT_EQ(Hex(QVRIPEMD160(std::string(1000000, 'a'))), "52783243C1697BDBE16D37F97F68F08325DC1528");
    EXPECT_EQ(Hex(QVSHA1(std::string(1000000, 'a'))), "34AA973CD4C4DAA4F61EEB2BDBAD27316534016F");
    EXPECT_EQ(Hex(QVSHA256("abc")), "BA7816BF8F01CFEA414140DE5DAE2223B00361A396177A9CB410FF61F20015AD");
}

TEST(Crypto, EncryptsWithTwoKeysChainingAndCountPadding)
{
    // Two equal keys make single DES, for which FIPS 81 gives this block.
    EXPECT_THAT(Hex(QV2K3DESEncrypt(QVHexToBin(u"0123456789ABCDEF0123456789ABCDEF"), "Now is t")),
                testing::StartsWith("3FA40E8A984D4815"));
    // From `openssl enc -des-ede-cbc -nopad` over the text, four zeros and 05.
    EXPECT_EQ(Hex(QV2K3DESEncrypt(kKey, "Hello, bank")), "6689BCACDB1745A2007FA3677657AD0D");

    // Padding is added even to a full block: 0 to 7 bytes fit into one block of 8, while 8 bytes
    // of text make 16 of ciphertext.
    for (const std::string& plaintext : {""s, "abc"s, "1234567"s, "12345678"s}) {
        const std::string ciphertext = QV2K3DESEncrypt(kKey, plaintext);
        EXPECT_EQ(ciphertext.size(), plaintext.size() < 8 ? 8 : 16);
        EXPECT_EQ(QV2K3DESDecrypt(kKey, ciphertext).plaintext, plaintext);
    }
    // Five bytes are no key of two halves, and the key is refused instead of being filled up.
    EXPECT_EQ(FailureOf([] { QV2K3DESEncrypt("short", "abc"); }).hr, E_INVALIDARG);
}

TEST(Crypto, JudgesThePaddingByItsLastByte)
{
    // Each row gives the last byte, the length left after decryption and the verdict. Byte 08
    // takes 16 - 8 = 8 bytes and is valid although the bytes before it are all x. A wrong padding
    // still yields a shortened text.
    const std::tuple<char, size_t, bool> cases[] = {
        {'\x01', 15, true}, {'\x08', 8, true},  {'\x88', 15, true}, {'\xC0', 8, true},
        {'\x00', 8, false}, {'\x09', 8, false}, {'\x83', 8, false}, {'\x8B', 15, false},
    };
    for (const auto& [last, length, isValid] : cases) {
        const std::string blocks = std::string(15, 'x') + last;
        // Encrypting 16 bytes adds a whole block of padding. Cutting the 24 bytes back to 16
        // removes it, so that the chosen last byte is taken for the padding.
        const Decrypted result = QV2K3DESDecrypt(kKey, QV2K3DESEncrypt(kKey, blocks).substr(0, 16));
        EXPECT_EQ(result.plaintext, blocks.substr(0, length)) << int{last};
        EXPECT_EQ(result.isPaddingValid, isValid) << int{last};
    }
    // Neither a broken block nor an empty text has a padding to judge; both are reported through
    // the flag and not thrown.
    EXPECT_FALSE(QV2K3DESDecrypt(kKey, std::string(12, 'x')).isPaddingValid);
    EXPECT_FALSE(QV2K3DESDecrypt(kKey, "").isPaddingValid);
}

TEST(Crypto, SessionKeysDifferAndHaveOddParity)
{
    // Twenty keys give 40 halves. A half that came twice, even within one key, would leave fewer
    // in the set.
    std::set<std::string> halves;
    for (int i = 0; i < 20; ++i) {
        const std::string key = QV2K3DESGenerateKey();
        ASSERT_EQ(key.size(), kSessionKeySize);
        // std::popcount takes unsigned types only, hence the cast.
        EXPECT_TRUE(std::ranges::all_of(key, [](char c) { return std::popcount(static_cast<BYTE>(c)) % 2 == 1; }));
        halves.insert({key.substr(0, 8), key.substr(8)});
    }
    EXPECT_EQ(halves.size(), 40);
}

TEST(Crypto, RsaCheckComparesTheLowBytes)
{
    const std::string modulus = QVHexToBin(u"C0254C1AB4E2500CAA0EC47651D81071671C9A064E46867637D8062793F8D896"
                                           u"A24BB5FD0212403EEFF5D6E9FC2ECA4C63F8AFFD9C8A4819B37F3AA0A957E8F1");
    const std::string signature = QVHexToBin(u"7903448A2677264616508874EE1DBF34A4FF0EDAADF75078FA4A85C1A997321F"
                                             u"8B1F5679ADDB39497DFD382F1D830D662C732A0DF6ED36DD9E8EAB531A067365");

    EXPECT_TRUE(QVRSAVerify(QVSHA1("abc"), modulus, signature));
    EXPECT_FALSE(QVRSAVerify(QVSHA1("abd"), modulus, signature));
    // An empty digest leaves no bytes to compare and must not count as a match.
    EXPECT_FALSE(QVRSAVerify("", modulus, signature));
    // Nothing can be reduced by a modulus of zero, and the answer is false instead of an
    // exception.
    EXPECT_FALSE(QVRSAVerify(QVSHA1("abc"), std::string(64, '\0'), signature));
}

TEST(Hex, FitsAValueIntoTheWantedLength)
{
    // The length counts bytes. Leading zeros are added or dropped first, and what is still too
    // long loses its end, as 123456 does in two bytes. The odd last digit of ABC is dropped, which
    // leaves 00AB.
    const std::tuple<TextView, size_t, const char*> cases[] = {
        {u"1234", 4, "00001234"}, {u"00001234", 2, "1234"}, {u"123456", 2, "1234"},
        {u"ABC", 2, "00AB"},      {u"zzaf", 2, "00AF"},     {u"", 1, "00"},
    };
    for (const auto& [text, length, bytes] : cases)
        EXPECT_EQ(Hex(QVHexToBin(text, length)), bytes);
    // One byte is kept of each character, so 01FF becomes FF.
    EXPECT_EQ(test::Utf8(WideToHex(u"\n\u01FF")), "0AFF");
}

} // namespace
