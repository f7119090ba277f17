// A key file with RSA keys, for every RDH version.

#include "Medium.h"
#include "bank/Crypto.h"

namespace {

// Short, since making a key takes time, yet long enough for the test bank and for every signature format.
constexpr unsigned kKeyBits = 768;

constexpr DefaultParameter kDefaults[] = {
    {u"SecurityProcedureCode", u"RDH"}, {u"SecurityProcedureVersion", u"1"},
    {u"CustomerSystemStatus", u"1"},    {u"SecurityMediaDetailID", u"File.RDH.Keyfile"},
    {u"CanChangePassphrase", u"1"},
};

constexpr FNXKeyIDs kUserKeys[] = {fnxUserSignatureKeyID, fnxUserCipheringKeyID, fnxUserDigSigKeyID,
                                   fnxTempSignatureKeyID, fnxTempCipheringKeyID};
constexpr FNXKeyIDs kBankKeys[] = {fnxBankSignatureKeyID, fnxBankCipheringKeyID};

struct Key
{
    LONG status = fnxKeyStatusNull;
    LONG number = 0;
    LONG version = 0;
    testbank::RsaKey rsa{};
    LONG certificateType = 0;
    BString certificate{};
};

void RequireOneOf(std::span<const FNXKeyIDs> allowed, FNXKeyIDs id)
{
    if (std::ranges::count(allowed, id) == 0)
        throw qvCOM::Exception(E_INVALIDARG);
}

// Where a key goes when it is activated.
FNXKeyIDs FinalPlaceOf(FNXKeyIDs id)
{
    if (id == fnxTempSignatureKeyID)
        return fnxUserSignatureKeyID;
    return id == fnxTempCipheringKeyID ? fnxUserCipheringKeyID : id;
}

BString AttributeOf(const Key& key, FNXKeyAttributes attribute)
{
    switch (attribute) {
    case fnxKeyStatus:
        return Format(u"{}", key.status);
    case fnxKeyNumber:
        return Format(u"{}", key.number);
    case fnxKeyVersion:
        return Format(u"{}", key.version);
    case fnxKeyModulus:
        return HexOf(key.rsa.modulus);
    case fnxKeyCertificateType:
        return key.certificateType != 0 ? Format(u"{}", key.certificateType) : BString();
    case fnxKeyCertificate:
        return key.certificate;
    }
    throw qvCOM::Exception(E_INVALIDARG);
}

class FNXSecurityRDH final : public Medium<CLSID_FNXSecurityRDH>
{
public:
    FNXSecurityRDH() : Medium(kDefaults) {}

    HRESULT EncryptSessionKey(FNXKeyIDs nKeyID, BSTR sHexSessionKey, BSTR* psHexCryptogram) override
    {
        return Returning(psHexCryptogram, [&] {
            RequireOneOf({{fnxBankCipheringKeyID}}, nKeyID);
            const Key key = ExistingKey(nKeyID);
            return HexOf(testbank::EncryptSessionKey(Profile().cipherMode, key.rsa.modulus, BytesOf(sHexSessionKey)));
        });
    }

    HRESULT DecryptSessionKey(FNXKeyIDs nKeyID, BSTR sHexCryptogram, BSTR* psHexSessionKey) override
    {
        return Returning(psHexSessionKey, [&] {
            RequireOneOf({{fnxUserCipheringKeyID, fnxTempCipheringKeyID}}, nKeyID);
            const auto sessionKey =
                testbank::DecryptSessionKey(Profile().cipherMode, ExistingKey(nKeyID).rsa, BytesOf(sHexCryptogram));
            if (!sessionKey)
                Refuse(u"The session key was not encrypted for this key.");
            return HexOf(*sessionKey);
        });
    }

    HRESULT SignMessageDigest(FNXKeyIDs nKeyID, BSTR sHexDigest, BSTR* psHexSignature) override
    {
        return Returning(psHexSignature, [&] {
            RequireOneOf({{fnxUserSignatureKeyID, fnxTempSignatureKeyID, fnxUserDigSigKeyID}}, nKeyID);
            const std::string signature = testbank::Sign(Profile(), ExistingKey(nKeyID).rsa, BytesOf(sHexDigest));
            CountSignature();
            return HexOf(signature);
        });
    }

    HRESULT VerifySignature(FNXKeyIDs nKeyID, BSTR sHexDigest, BSTR sHexSignature, VARIANT_BOOL* pfValid) override
    {
        return Returning(pfValid, [&] {
            const Key key = ExistingKey(nKeyID);
            return testbank::Verify(Profile(), key.rsa.modulus, BytesOf(sHexDigest), BytesOf(sHexSignature));
        });
    }

    HRESULT ImportPublicKey(FNXKeyIDs nKeyID, LONG lKeyNumber, LONG lKeyVersion, BSTR sHexModulus,
                            LONG lCertificateType, BSTR sHexCertificate) override
    {
        return Guarded([&] {
            RequireOneOf(kBankKeys, nKeyID);
            const testbank::RsaKey rsa{BytesOf(sHexModulus), {}};
            if (rsa.modulus.empty())
                throw qvCOM::Exception(E_INVALIDARG);
            Store(nKeyID, {fnxKeyStatusInactive, lKeyNumber, lKeyVersion, rsa, lCertificateType, sHexCertificate});
        });
    }

    HRESULT get_KeyAttribute(FNXKeyIDs nKeyID, FNXKeyAttributes nAttribute, BSTR* psValue) override
    {
        return Returning(psValue, [&] { return AttributeOf(KeyAt(nKeyID), nAttribute); });
    }

    HRESULT GeneratePrivateKey(FNXKeyIDs nKeyID) override
    {
        return Guarded([&] {
            RequireOneOf(kUserKeys, nKeyID);
            const auto wanted = static_cast<LONG>(Parameter(u"NextKeyVersion").ParseLeadingNumber());
            const LONG version = wanted != 0 ? wanted : KeyAt(FinalPlaceOf(nKeyID)).version + 1;
            Store(nKeyID, {fnxKeyStatusInactive, Profile().version, version, testbank::GenerateRsaKey(kKeyBits)});
        });
    }

    HRESULT ActivateKey(FNXKeyIDs nKeyID) override
    {
        return Guarded([&] {
            Key key = ExistingKey(nKeyID);
            key.status = fnxKeyStatusActive;
            File().RemoveSection(SectionOf(nKeyID));
            Store(FinalPlaceOf(nKeyID), key);
        });
    }

    HRESULT DeactivateKey(FNXKeyIDs nKeyID) override
    {
        return Guarded([&] {
            Key key = ExistingKey(nKeyID);
            key.status = fnxKeyStatusInactive;
            Store(nKeyID, key);
        });
    }

    HRESULT EraseKey(FNXKeyIDs nKeyID) override
    {
        return Guarded([&] { File().RemoveSection(SectionOf(nKeyID)); });
    }

private:
    static std::string SectionOf(FNXKeyIDs id) { return fmt::format("Key {}", LONG{id}); }

    const testbank::RdhProfile& Profile() const
    {
        const auto version = static_cast<int>(Parameter(u"SecurityProcedureVersion").ParseLeadingNumber());
        const testbank::RdhProfile* const profile = testbank::FindRdhProfile(version);
        if (!profile)
            Refuse(Format(u"There is no RDH-{}.", version));
        return *profile;
    }

    Key ExistingKey(FNXKeyIDs id)
    {
        Key key = KeyAt(id);
        if (key.status == fnxKeyStatusNull)
            Refuse(Format(u"The medium has no key {}.", LONG{id}));
        return key;
    }

    // A key is one entry, so that it is saved in one step.
    Key KeyAt(FNXKeyIDs id)
    {
        const std::optional<BString> entry = File().Find(SectionOf(id), u"Value");
        if (!entry)
            return {};
        std::u16string_view rest = entry->View();
        const auto text = [&] { return BString(platform::TakeUntil(rest, u',')); };
        const auto number = [&] { return static_cast<LONG>(text().ParseLeadingNumber()); };
        return {number(), number(), number(), {BytesOf(text()), BytesOf(text())}, number(), text()};
    }

    void Store(FNXKeyIDs id, const Key& key)
    {
        File().Set(SectionOf(id), u"Value",
                   Format(u"{},{},{},{},{},{},{}", key.status, key.number, key.version, HexOf(key.rsa.modulus),
                          HexOf(key.rsa.privateKey), key.certificateType, key.certificate));
    }
};

} // namespace

frame::NewObject NewFNXSecurityRDH()
{
    return frame::New<FNXSecurityRDH>();
}
