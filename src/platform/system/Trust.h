// Whether a module is the file that its publisher signed. The signature lies beside the module as "<file>.p7s":
// detached PKCS #7 in DER, with the signer's certificate inside.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace platform {

enum class Trust
{
    UnknownFileType = 0,
    Valid = 1,
    Invalid = 2
};

struct Certificate
{
    std::string encoded; // DER, as the other two.
    std::string issuer;
    std::string publicKey; // With its algorithm and that algorithm's parameters.

    // Takes PEM or DER.
    static std::optional<Certificate> Parse(std::string_view bytes);
    bool operator==(const Certificate&) const = default;
};

struct FileTrust
{
    Trust trust = Trust::Invalid;
    std::optional<Certificate> signer; // Whom the signature names, valid or not; none when the file is unsigned.
};

// Valid when the signature matches the file and its signer is `trusted` or was certified by it.
FileTrust CheckFileTrust(const std::filesystem::path& path, const std::optional<Certificate>& trusted);

} // namespace platform
