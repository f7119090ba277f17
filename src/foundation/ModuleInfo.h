// The versions of the product's modules, and whether they are signed by their publisher. Nothing here throws for a
// missing or damaged file, and nothing refuses a module: the state is only reported.
#pragma once

#include "platform/system/Trust.h"
#include "qvcom/qvCOM.h"

// The built-in certificate of the expected signer.
std::optional<platform::Certificate> LoadCertificateResource();

// The file's signature, with the built-in certificate as the one that is trusted.
platform::FileTrust VerifyFileTrust(const std::filesystem::path& path);

// Valid only when the signature is, and its signer has the issuer and the public key of `expected`, if that is given.
platform::Trust CheckModuleSignature(const std::filesystem::path& path,
                                     const std::optional<platform::Certificate>& expected);

// "FileVersion" or "FileDescription"; empty when the file has none.
BString GetFileVersionString(const std::filesystem::path& path, std::string_view name);

// "major.minor.build". When that is longer than a limit other than 0, it loses its points and then its end.
BString GetOwnVersionString(size_t maxLength = 0);
BString ShortenVersion(TextView version, size_t maxLength);
