// The digests, ciphers and RSA formats of HBCI. Keys, digests and signatures are raw bytes, most significant first.
// A stand-in security medium can use these functions for the client's side.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace testbank {

enum class Hash
{
    Ripemd160,
    Sha1,
    Sha256
};

// The values of these two are the operation modes that travel in the security segments.
enum class SignatureMode
{
    Iso9796_1 = 16,
    Iso9796_2 = 17,
    Pkcs1 = 18,
    Pss = 19
};
enum class CipherMode
{
    ZeroPadded = 2,
    Pkcs1 = 18
};

struct RdhProfile
{
    int version;
    Hash hash;
    int hashCode;
    SignatureMode signatureMode;
    CipherMode cipherMode;
};

// Null for a version that is none of 1 to 3 and 5 to 10.
const RdhProfile* FindRdhProfile(int version);

// The public exponent is always 65537, so the modulus is the public key.
struct RsaKey
{
    std::string modulus;
    std::string privateKey; // PKCS #8
};

inline constexpr std::string_view kPublicExponent{"\x01\x00\x01", 3};
inline constexpr std::size_t kSessionKeySize = 16;

std::string Digest(Hash hash, std::string_view bytes);
std::string RandomBytes(std::size_t count);

RsaKey GenerateRsaKey(unsigned bits);
std::string Sign(const RdhProfile& profile, const RsaKey& key, std::string_view digest);
bool Verify(const RdhProfile& profile, std::string_view modulus, std::string_view digest, std::string_view signature);
std::string EncryptSessionKey(CipherMode mode, std::string_view modulus, std::string_view sessionKey);
std::optional<std::string> DecryptSessionKey(CipherMode mode, const RsaKey& key, std::string_view cryptogram);

// Two-key triple DES in CBC mode with a zero vector; the last byte of the padding counts it.
std::string EncryptData(std::string_view sessionKey, std::string_view plain);
std::optional<std::string> DecryptData(std::string_view sessionKey, std::string_view cipher);

std::string ToHex(std::string_view bytes);
std::string FromHex(std::string_view hex);

// Written in lines of 76 characters, as many banks do.
std::string ToBase64(std::string_view bytes);
std::optional<std::string> FromBase64(std::string_view text);

} // namespace testbank
