// The PIN/TAN medium. Its "signature" is the PIN, with a TAN when one was put. It encrypts nothing and has no keys of
// its own, since TLS protects the messages.

#include "components/Secret.h"
#include "frame/Object.h"
#include "frame/Server.h"

#include <map>
#include <unordered_map>

using platform::EqualsNoCase;

namespace {

constexpr char16_t kTanSeparator = u':';
constexpr TextView kNoTanRequired = u"#NoTanRequired#";
constexpr TextView kNoSessionKey = u"0000000000000000";

struct BankKey
{
    FNXKeyStates status = fnxKeyStatusNull;
    LONG number = 0;
    LONG version = 0;
    BString modulus;
    LONG certificateType = 0;
    BString certificate;
};

[[noreturn]] void Refuse(const BString& reason)
{
    throw qvCOM::Error(qvCOM::ControlError(fnxErrorSecurity), reason);
}

BString AttributeOf(const BankKey& key, FNXKeyAttributes attribute)
{
    switch (attribute) {
    case fnxKeyStatus:
        return NumberText(LONG{key.status});
    case fnxKeyNumber:
        return NumberText(key.number);
    case fnxKeyVersion:
        return NumberText(key.version);
    case fnxKeyModulus:
        return key.modulus;
    case fnxKeyCertificateType:
        return key.certificateType != 0 ? NumberText(key.certificateType) : BString();
    case fnxKeyCertificate:
        return key.certificate;
    }
    throw qvCOM::Exception(E_INVALIDARG);
}

// Written straight into the result, so that no other copy of the secrets is left in memory.
BString JoinPinAndTan(TextView pin, TextView tan)
{
    BString signature = BString::Attach(BString::Allocate(pin.size() + 1 + tan.size()));
    char16_t* const separator = std::ranges::copy(pin, signature.Get()).out;
    *separator = kTanSeparator;
    std::ranges::copy(tan, separator + 1);
    return signature;
}

class FNXSecurityTAN final : public frame::Object<CLSID_FNXSecurityTAN, IFNXSecurity4, ISupportErrorInfo>
{
public:
    HRESULT put_Parameter(BSTR sName, BSTR sValue) override
    {
        return Guarded([&] {
            if (EqualsNoCase(sName, u"PIN"))
                SetPin(sValue);
            else if (EqualsNoCase(sName, u"TAN"))
                m_tan = Secret(sValue);
            else
                m_parameters[std::u16string(TextView(sName))] = sValue;
        });
    }

    HRESULT get_Parameter(BSTR sName, BSTR* psValue) override
    {
        return Returning(psValue, [&] { return Parameter(sName); });
    }

    HRESULT Authenticate(BSTR /*sSecurityMediaID*/, BSTR sPassphrase) override
    {
        return Guarded([&] { SetPin(sPassphrase); });
    }

    HRESULT SignMessageDigest(FNXKeyIDs nKeyID, BSTR /*sHexDigest*/, BSTR* psHexSignature) override
    {
        return Returning(psHexSignature, [&] {
            if (nKeyID != fnxPINKeyID && nKeyID != fnxPINTANKeyID)
                throw qvCOM::Exception(E_INVALIDARG);
            return Sign();
        });
    }

    // Banks leave the signature of their answers empty. One that is there cannot be checked, so it is not called good.
    HRESULT VerifySignature(FNXKeyIDs /*nKeyID*/, BSTR /*sHexDigest*/, BSTR sHexSignature,
                            VARIANT_BOOL* pfValid) override
    {
        return Returning(pfValid, [&] { return TextView(sHexSignature).empty(); });
    }

    HRESULT DecryptSessionKey(FNXKeyIDs /*nKeyID*/, BSTR /*sHexCryptogram*/, BSTR* psHexSessionKey) override
    {
        return Returning(psHexSessionKey, [] { return kNoSessionKey; });
    }

    HRESULT ImportPublicKey(FNXKeyIDs nKeyID, LONG lKeyNumber, LONG lKeyVersion, BSTR sHexModulus,
                            LONG lCertificateType, BSTR sHexCertificate) override
    {
        return Guarded([&] {
            if (nKeyID != fnxBankSignatureKeyID && nKeyID != fnxBankCipheringKeyID)
                throw qvCOM::Exception(E_INVALIDARG);
            m_bankKeys[nKeyID] = {fnxKeyStatusInactive, lKeyNumber,       lKeyVersion,
                                  sHexModulus,          lCertificateType, sHexCertificate};
        });
    }

    // A key that does not exist has the number and version 0, which is what the key name of a PIN/TAN message carries.
    HRESULT get_KeyAttribute(FNXKeyIDs nKeyID, FNXKeyAttributes nAttribute, BSTR* psValue) override
    {
        return Returning(psValue, [&] {
            const auto key = m_bankKeys.find(nKeyID);
            return AttributeOf(key != m_bankKeys.end() ? key->second : BankKey(), nAttribute);
        });
    }

    HRESULT ActivateKey(FNXKeyIDs nKeyID) override
    {
        return Guarded([&] { ImportedKey(nKeyID).status = fnxKeyStatusActive; });
    }

    HRESULT DeactivateKey(FNXKeyIDs nKeyID) override
    {
        return Guarded([&] { ImportedKey(nKeyID).status = fnxKeyStatusInactive; });
    }

    HRESULT EraseKey(FNXKeyIDs nKeyID) override
    {
        return Guarded([&] { m_bankKeys.erase(nKeyID); });
    }

    HRESULT EncryptSessionKey(FNXKeyIDs /*nKeyID*/, BSTR /*sHexSessionKey*/, BSTR* psHexCryptogram) override
    {
        return Returning(psHexCryptogram, [] { return frame::Outcome{BString(), E_NOTIMPL}; });
    }

    HRESULT GeneratePrivateKey(FNXKeyIDs /*nKeyID*/) override
    {
        return Guarded([] { return E_NOTIMPL; });
    }

    // Only the bank can change the PIN.
    HRESULT ChangePassphrase(BSTR /*sOldPassphrase*/, BSTR /*sNewPassphrase*/) override
    {
        return Guarded([] { return E_NOTIMPL; });
    }

    // The library then asks for the PIN through the request channel.
    HRESULT AuthenticateUI(BSTR /*sSecurityMediaID*/) override
    {
        return Guarded([] { return E_NOTIMPL; });
    }

private:
    BString Parameter(TextView name) const
    {
        if (EqualsNoCase(name, u"PIN"))
            return m_pin.View();
        if (EqualsNoCase(name, u"TAN"))
            return m_tan.View();
        const auto found = m_parameters.find(name);
        return found != m_parameters.end() ? found->second : BString();
    }

    // The old PIN goes even when the new one is refused: after a PIN change, the bank no longer takes it.
    void SetPin(TextView pin)
    {
        m_pin = {};
        if (pin.find(kTanSeparator) != TextView::npos)
            Refuse(u"Die PIN darf keinen Doppelpunkt enthalten. Bitte ändern Sie die PIN bei Ihrer Bank.");
        m_pin = Secret(pin);
    }

    // The key id does not decide on the TAN: the HKTAN that carries one is signed like an order that needs none.
    BString Sign()
    {
        const Secret tan = std::move(m_tan);
        if (m_pin.View().empty())
            Refuse(u"Es wurde keine PIN eingegeben.");
        if (tan.View().empty() || EqualsNoCase(tan.View(), kNoTanRequired))
            return m_pin.View();
        return JoinPinAndTan(m_pin.View(), tan.View());
    }

    BankKey& ImportedKey(FNXKeyIDs id)
    {
        const auto key = m_bankKeys.find(id);
        if (key == m_bankKeys.end())
            throw qvCOM::Exception(E_INVALIDARG);
        return key->second;
    }

    Secret m_pin;
    Secret m_tan;
    std::map<FNXKeyIDs, BankKey> m_bankKeys;
    // Asked for by name many times for every message. An ordered map compared a name letter by letter with several
    // that share long beginnings, such as "SecurityProcedure".
    std::unordered_map<std::u16string, BString, platform::HashNoCase, platform::EqualNoCase> m_parameters = {
        {u"SecurityProcedureCode", u"TAN"},
        {u"SecurityMediaDetailID", u"Pin.TAN.Verfahren"},
        {u"SecurityProcedureVersion", u"1"}, // One step. The dialog makes it 2 for a two-step method.
        {u"CustomerSystemStatus", u"1"},     // The bank assigns a system id, and the customer record keeps it.
        {u"EncryptionMode", u"998"},         // Plain text.
        {u"HBCIVersion", u"300"},            // For a customer who names none; the library's own 2.01 has no PIN/TAN.
        {u"CanChangePassphrase", u"1"},
    };
};

constexpr frame::ClassEntry kClasses[] = {
    {CLSID_FNXSecurityTAN, u"Norvik.FNXSecurityTAN", u"Norvik QVFNX FNXSecurityTAN Class", frame::New<FNXSecurityTAN>}};

} // namespace

std::span<const frame::ClassEntry> frame::ClassTable()
{
    return kClasses;
}
