// What both stand-in media have in common: a passphrase, parameters, and the file that keeps them.
#pragma once

#include "frame/Object.h"
#include "frame/Server.h"
#include "platform/system/IniDocument.h"

#include <filesystem>

[[noreturn]] void Refuse(const BString& reason);

// Keys, digests and signatures cross the interface as hexadecimal text.
std::string BytesOf(TextView hex);
BString HexOf(std::string_view bytes);

// Named texts in sections. They are read from the file whenever they are asked for, so that no object sees old ones.
class MediumFile
{
public:
    void Open(TextView mediumID, TextView passphrase);
    void ChangePassphrase(TextView oldPassphrase, TextView newPassphrase);

    std::optional<BString> Find(std::string_view section, TextView name) const;
    void Set(std::string_view section, TextView name, TextView value);
    void RemoveSection(std::string_view section);

private:
    platform::IniDocument Load() const;
    void Save(const platform::IniDocument& content);

    std::filesystem::path m_path;
    std::string m_memory; // The content while there is no file.
};

struct DefaultParameter
{
    TextView name;
    TextView value;
};

template <const CLSID& Clsid>
class Medium : public frame::Object<Clsid, IFNXSecurity4, ISupportErrorInfo>
{
public:
    HRESULT put_Parameter(BSTR sName, BSTR sValue) final
    {
        return this->Guarded([&] {
            if (BString* const secret = SecretNamed(sName))
                *secret = sValue;
            else
                m_file.Set(kParameters, sName, sValue);
        });
    }

    HRESULT get_Parameter(BSTR sName, BSTR* psValue) final
    {
        return this->Returning(psValue, [&] {
            const BString* const secret = SecretNamed(sName);
            return secret ? *secret : Parameter(sName);
        });
    }

    HRESULT Authenticate(BSTR sSecurityMediaID, BSTR sPassphrase) final
    {
        return this->Guarded([&] {
            m_file.Open(sSecurityMediaID, sPassphrase);
            m_pin = sPassphrase;
        });
    }

    HRESULT AuthenticateUI(BSTR /*sSecurityMediaID*/) final
    {
        return this->Guarded([] { return E_NOTIMPL; });
    }

    HRESULT ChangePassphrase(BSTR sOldPassphrase, BSTR sNewPassphrase) final
    {
        return this->Guarded([&] {
            m_file.ChangePassphrase(sOldPassphrase, sNewPassphrase);
            m_pin = sNewPassphrase;
        });
    }

protected:
    explicit Medium(std::span<const DefaultParameter> defaults) : m_defaults(defaults) {}

    MediumFile& File() { return m_file; }

    BString Parameter(TextView name) const
    {
        if (const std::optional<BString> value = m_file.Find(kParameters, name))
            return *value;
        const auto found = std::ranges::find_if(
            m_defaults, [&](const DefaultParameter& row) { return platform::EqualsNoCase(row.name, name); });
        return found != m_defaults.end() ? found->value : TextView();
    }

    void CountSignature()
    {
        if (const BString id = Parameter(u"SignatureID"); !id.IsEmpty())
            m_file.Set(kParameters, u"SignatureID", Format(u"{}", id.ParseLeadingNumber() + 1));
    }

private:
    static constexpr std::string_view kParameters = "Parameters";

    BString* SecretNamed(TextView name)
    {
        if (platform::EqualsNoCase(name, u"PIN"))
            return &m_pin;
        return platform::EqualsNoCase(name, u"TAN") ? &m_tan : nullptr;
    }

    std::span<const DefaultParameter> m_defaults;
    MediumFile m_file;
    BString m_pin;
    BString m_tan;
};

frame::NewObject NewFNXSecurityRDH();
frame::NewObject NewFNXSecurityDDV();
