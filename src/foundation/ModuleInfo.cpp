/*
 * Reads version texts and checks signatures against the certificate in the library's resources,
 * which is loaded again for each check.
 */
#include "foundation/ModuleInfo.h"

#include "frame/Resources.h"
#include "platform/system/Lasting.h"

using platform::Certificate;
using platform::Trust;

std::optional<Certificate> LoadCertificateResource()
{
    const auto bytes = frame::FindResource("certificate.pem");
    return bytes ? Certificate::Parse(*bytes) : std::nullopt;
}

platform::FileTrust VerifyFileTrust(const std::filesystem::path& path)
{
    return platform::CheckFileTrust(path, LoadCertificateResource());
}

// Only a known signer that differs turns the result into Invalid. Without `expected`, or without a
// signer in the file, the result of VerifyFileTrust is passed on as it is.
Trust CheckModuleSignature(const std::filesystem::path& path, const std::optional<Certificate>& expected)
{
    const auto [trust, signer] = VerifyFileTrust(path);
    const bool isOtherSigner =
        expected && signer && (signer->issuer != expected->issuer || signer->publicKey != expected->publicKey);
    return isOtherSigner ? Trust::Invalid : trust;
}

BString GetFileVersionString(const std::filesystem::path& path, std::string_view name)
{
    return platform::ReadVersionValue(path, name);
}

BString GetOwnVersionString(size_t maxLength)
{
    // Read once per process; the limit is applied to a copy on each call.
    static const platform::Lasting<std::u16string> version(
        platform::ReadVersionValue(frame::OwnModulePath(), "FileVersion"));
    return ShortenVersion(*version, maxLength);
}

// "10.12.345" with a limit of 6 becomes "1012345" and then "101234".
BString ShortenVersion(TextView version, size_t maxLength)
{
    if (maxLength == 0 || version.size() <= maxLength)
        return version;
    std::u16string digits(version);
    std::erase(digits, u'.');
    return digits.substr(0, maxLength);
}
