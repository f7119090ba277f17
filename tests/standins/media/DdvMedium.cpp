// A DDV chip card. It shares two triple-DES keys with the bank: one for the MAC, and one for session keys.

#include "Medium.h"

#include <cryptopp/des.h>

namespace {

constexpr size_t kBlockSize = CryptoPP::DES::BLOCKSIZE;
constexpr size_t kSessionKeySize = 16;
constexpr size_t kDigestSize = 20;

constexpr TextView kMacKey = u"0123456789ABCDEFFEDCBA9876543210";
constexpr TextView kCipherKey = u"89ABCDEF0123456776543210FEDCBA98";

constexpr DefaultParameter kDefaults[] = {
    {u"SecurityProcedureCode", u"DDV"}, {u"SecurityProcedureVersion", u"1"},
    {u"CustomerSystemStatus", u"0"},    {u"SecurityMediaDetailID", u"Chipkarte.DDV.Type1"},
    {u"CID", u"3132333435363738"},      {u"SignatureID", u"1"},
};

CryptoPP::byte* Data(std::string& bytes)
{
    return reinterpret_cast<CryptoPP::byte*>(bytes.data());
}

// The length is checked in hex digits before decoding, so 16 bytes need exactly 32 digits. The
// block operations below rely on this, since they work at fixed offsets.
std::string BytesOfSize(TextView hex, size_t size)
{
    if (hex.size() != 2 * size)
        throw qvCOM::Exception(E_INVALIDARG);
    return BytesOf(hex);
}

// Each half of the session key on its own.
template <class Cipher>
BString TransformSessionKey(TextView hex)
{
    std::string key = BytesOf(kCipherKey);
    const Cipher cipher(Data(key), key.size());
    std::string bytes = BytesOfSize(hex, kSessionKeySize);
    // Both calls work in place, on bytes 0 to 7 and 8 to 15. Nothing is chained between them, so
    // equal halves give equal results.
    cipher.ProcessBlock(Data(bytes));
    cipher.ProcessBlock(Data(bytes) + kBlockSize);
    return HexOf(bytes);
}

// A CBC-MAC of the digest, padded with zeros: single DES for all blocks but the last, and triple DES for that.
BString RetailMac(TextView hexDigest)
{
    std::string key = BytesOf(kMacKey);
    // Single DES takes just the first 8 bytes of the 16-byte key; triple DES uses both halves.
    const CryptoPP::DES::Encryption single(Data(key), kBlockSize);
    const CryptoPP::DES_EDE2::Encryption triple(Data(key), key.size());

    const std::string digest = BytesOfSize(hexDigest, kDigestSize);
    std::string mac(kBlockSize, '\0');
    for (size_t i = 0; i < digest.size(); ++i) {
        // Encrypts the finished block before the next one is mixed in. With 20 bytes this happens
        // at 8 and 16; the last 4 bytes then change only the first half of the block. The other
        // half needs no explicit padding, since XOR with zero changes nothing.
        if (i > 0 && i % kBlockSize == 0)
            single.ProcessBlock(Data(mac));
        mac[i % kBlockSize] ^= digest[i];
    }
    triple.ProcessBlock(Data(mac));
    return HexOf(mac);
}

// Each operation accepts a single key identifier. The bank's and the user's identifiers still lead
// to the same key bytes, as the keys are shared: kCipherKey encrypts and decrypts, and kMacKey
// signs and verifies.
void RequireKey(FNXKeyIDs id, FNXKeyIDs expected)
{
    if (id != expected)
        throw qvCOM::Exception(E_INVALIDARG);
}

class FNXSecurityDDV final : public Medium<CLSID_FNXSecurityDDV>
{
public:
    FNXSecurityDDV() : Medium(kDefaults) {}

    HRESULT EncryptSessionKey(FNXKeyIDs nKeyID, BSTR sHexSessionKey, BSTR* psHexCryptogram) override
    {
        return Returning(psHexCryptogram, [&] {
            RequireKey(nKeyID, fnxBankCipheringKeyID);
            return TransformSessionKey<CryptoPP::DES_EDE2::Encryption>(sHexSessionKey);
        });
    }

    HRESULT DecryptSessionKey(FNXKeyIDs nKeyID, BSTR sHexCryptogram, BSTR* psHexSessionKey) override
    {
        return Returning(psHexSessionKey, [&] {
            RequireKey(nKeyID, fnxUserCipheringKeyID);
            return TransformSessionKey<CryptoPP::DES_EDE2::Decryption>(sHexCryptogram);
        });
    }

    HRESULT SignMessageDigest(FNXKeyIDs nKeyID, BSTR sHexDigest, BSTR* psHexSignature) override
    {
        return Returning(psHexSignature, [&] {
            RequireKey(nKeyID, fnxUserSignatureKeyID);
            // Comes after the key check but before the digest's length is checked, so a wrong key
            // identifier is not counted, whereas a digest of the wrong length is.
            CountSignature();
            return RetailMac(sHexDigest);
        });
    }

    HRESULT VerifySignature(FNXKeyIDs nKeyID, BSTR sHexDigest, BSTR sHexSignature, VARIANT_BOOL* pfValid) override
    {
        return Returning(pfValid, [&] {
            RequireKey(nKeyID, fnxBankSignatureKeyID);
            // The MAC cannot be reversed, so it is computed again and compared. A signature that
            // differs gives false, but a digest of the wrong length is an error.
            return RetailMac(sHexDigest) == sHexSignature;
        });
    }

    HRESULT get_KeyAttribute(FNXKeyIDs nKeyID, FNXKeyAttributes nAttribute, BSTR* psValue) override
    {
        return Returning(psValue, [&] {
            // The temporary keys are the only ones reported as absent. Number and version are 1
            // for every identifier, temporary ones included, and other attributes give an empty
            // text.
            const bool isTemporary = nKeyID == fnxTempSignatureKeyID || nKeyID == fnxTempCipheringKeyID;
            if (nAttribute == fnxKeyStatus)
                return Format(u"{}", LONG{isTemporary ? fnxKeyStatusNull : fnxKeyStatusActive});
            return BString(nAttribute == fnxKeyNumber || nAttribute == fnxKeyVersion ? u"1" : u"");
        });
    }

    // The bank has put the keys on the card for good.
    HRESULT ImportPublicKey(FNXKeyIDs, LONG, LONG, BSTR, LONG, BSTR) override { return NotOnThisCard(); }
    HRESULT GeneratePrivateKey(FNXKeyIDs) override { return NotOnThisCard(); }
    HRESULT ActivateKey(FNXKeyIDs) override { return NotOnThisCard(); }
    HRESULT DeactivateKey(FNXKeyIDs) override { return NotOnThisCard(); }
    HRESULT EraseKey(FNXKeyIDs) override { return NotOnThisCard(); }

private:
    HRESULT NotOnThisCard() const
    {
        return Guarded([] { return E_NOTIMPL; });
    }
};

} // namespace

// The class is local to this file, so other files can create the medium only through this
// function.
frame::NewObject NewFNXSecurityDDV()
{
    return frame::New<FNXSecurityDDV>();
}
