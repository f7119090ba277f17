/*
 * Builds the RSA, triple DES, digest and text encodings of the test bank on Crypto++. An
 * RdhProfile selects the hash, signature format and session key format, and Sign, Verify and the
 * session key functions branch on its modes. Byte strings become numbers through ToInteger and
 * return through ToBytes, which restores the fixed length that a number loses with its leading
 * zeros. Sign and Verify share SignatureBlock, so a change to a block format affects both sides
 * alike.
 */
#include "bank/Crypto.h"

#include <cryptopp/base64.h>
#include <cryptopp/des.h>
#include <cryptopp/hex.h>
#include <cryptopp/modes.h>
#include <cryptopp/osrng.h>
#include <cryptopp/pssr.h>
#include <cryptopp/ripemd.h>
#include <cryptopp/rsa.h>
#include <cryptopp/sha.h>

#include <algorithm>
#include <array>

namespace testbank {
namespace {

using CryptoPP::Integer;
using Pss = CryptoPP::RSASS<CryptoPP::PSS, CryptoPP::SHA256>;
using TripleDes = CryptoPP::CBC_Mode<CryptoPP::DES_EDE2>;

// There is no version 4. Each PSS row must use SHA-256, because Pss is fixed to it, and Pkcs1Block
// has prefixes for SHA-1 and SHA-256 only.
constexpr RdhProfile kRdhProfiles[] = {
    {1, Hash::Ripemd160, 999, SignatureMode::Iso9796_1, CipherMode::ZeroPadded},
    {2, Hash::Ripemd160, 999, SignatureMode::Iso9796_2, CipherMode::ZeroPadded},
    {3, Hash::Sha1, 1, SignatureMode::Pkcs1, CipherMode::Pkcs1},
    {5, Hash::Sha1, 1, SignatureMode::Pkcs1, CipherMode::Pkcs1},
    {6, Hash::Sha256, 3, SignatureMode::Pkcs1, CipherMode::Pkcs1},
    {7, Hash::Sha256, 6, SignatureMode::Pss, CipherMode::Pkcs1},
    {8, Hash::Sha256, 3, SignatureMode::Pkcs1, CipherMode::Pkcs1},
    {9, Hash::Sha256, 6, SignatureMode::Pss, CipherMode::Pkcs1},
    {10, Hash::Sha256, 6, SignatureMode::Pss, CipherMode::ZeroPadded},
};

constexpr std::size_t kBlockSize = CryptoPP::DES_EDE2::BLOCKSIZE;
constexpr std::size_t kIso9796RandomSize = 8;

const CryptoPP::byte* Bytes(std::string_view text)
{
    return reinterpret_cast<const CryptoPP::byte*>(text.data());
}

CryptoPP::byte* WritableBytes(std::string& text)
{
    return reinterpret_cast<CryptoPP::byte*>(text.data());
}

CryptoPP::RandomNumberGenerator& Random()
{
    // One generator per thread, as a Crypto++ generator must not be shared between threads without
    // a lock.
    thread_local CryptoPP::AutoSeededRandomPool random;
    return random;
}

Integer ToInteger(std::string_view bytes)
{
    return {Bytes(bytes), bytes.size()};
}

// Keeps the low bytes of a number that is too long.
std::string ToBytes(const Integer& number, std::size_t size)
{
    // A shorter number gets zeros in front: 65537 in four bytes is 00 01 00 01.
    std::string bytes(size, '\0');
    number.Encode(WritableBytes(bytes), size);
    return bytes;
}

CryptoPP::RSA::PublicKey LoadPublicKey(std::string_view modulus)
{
    CryptoPP::RSA::PublicKey key;
    key.Initialize(ToInteger(modulus), ToInteger(kPublicExponent));
    return key;
}

CryptoPP::RSA::PrivateKey LoadPrivateKey(const RsaKey& key)
{
    CryptoPP::RSA::PrivateKey loaded;
    CryptoPP::StringSource source(key.privateKey, true);
    loaded.Load(source);
    return loaded;
}

template <class Algorithm>
std::string DigestWith(std::string_view bytes)
{
    std::string digest(Algorithm::DIGESTSIZE, '\0');
    Algorithm().CalculateDigest(WritableBytes(digest), Bytes(bytes), bytes.size());
    return digest;
}

// Works in place on its own copy of the data, whose length must be a multiple of kBlockSize; the
// length does not change.
template <class Cipher>
std::string RunCipher(std::string_view key, std::string data)
{
    const std::array<CryptoPP::byte, kBlockSize> zeroVector{};
    Cipher(Bytes(key), key.size(), zeroVector.data()).ProcessString(WritableBytes(data), data.size());
    return data;
}

std::string RunFilter(CryptoPP::BufferedTransformation&& filter, std::string_view input)
{
    // Ending the message flushes a last incomplete group, which would otherwise stay inside the
    // filter.
    filter.PutMessageEnd(Bytes(input), input.size());
    std::string output(filter.MaxRetrievable(), '\0');
    filter.Get(WritableBytes(output), output.size());
    return output;
}

// The digest is repeated to half the modulus, and every byte gets its "shadow" in front.
Integer Iso9796_1Block(std::string_view digest, const Integer& modulus)
{
    constexpr unsigned kShadow[] = {14, 3, 5, 8, 9, 4, 2, 15, 0, 13, 11, 6, 7, 10, 12, 1};
    // For a modulus of 1024 bits this is 1022. The loop then makes 64 pairs of bytes, and the last
    // line cuts the block to 1022 bits and sets the bit above them, which keeps it below the
    // modulus.
    const unsigned bits = modulus.BitCount() - 2;
    Integer block;
    for (std::size_t i = 0; i * 16 < bits; ++i) {
        // Counts from the last digest byte to the first and starts over: with 20 bytes, i = 0 and
        // i = 20 both take byte 19.
        const auto value = static_cast<CryptoPP::byte>(digest[digest.size() - 1 - i % digest.size()]);
        // Flips the lowest bit of the shadow where the first copy of the digest ends, which marks
        // its length.
        const unsigned boundary = i + 1 == digest.size() ? 1 : 0;
        block.SetByte(2 * i, value);
        // The two halves of the byte are replaced separately: 0x12 has the shadow 0x35.
        block.SetByte(2 * i + 1,
                      static_cast<CryptoPP::byte>((kShadow[value >> 4] << 4 | kShadow[value & 15]) ^ boundary));
    }
    // The low half moves up and 6 takes its place, so 0xA7 becomes 0x76. This makes the block
    // even, which Verify relies on.
    block.SetByte(0, static_cast<CryptoPP::byte>(block.GetByte(0) << 4 | 6));
    return block % Integer::Power2(bits) + Integer::Power2(bits);
}

Integer Iso9796_2Block(std::string_view digest, const Integer& modulus, std::string_view random)
{
    // Sets the two bits below the top bit of the modulus, so the block is always smaller than the
    // modulus. The final byte 0xBC makes it even.
    const Integer header = Integer(3) << (modulus.BitCount() - 3);
    return header + ToInteger("\x01" + std::string(random) + std::string(digest) + "\xBC");
}

Integer Pkcs1Block(Hash hash, std::string_view digest, const Integer& modulus)
{
    // The DER header that names the hash algorithm and the digest length, followed by the digest.
    const std::string info =
        FromHex(hash == Hash::Sha1 ? "3021300906052B0E03021A05000414" : "3031300D060960864801650304020105000420") +
        std::string(digest);
    // With SHA-256 and a modulus of 256 bytes, info has 51 bytes and 202 bytes of FF are added.
    // That makes 255 bytes; the leading zero byte of the format vanishes in a number.
    return ToInteger("\x01" + std::string(modulus.ByteCount() - info.size() - 3, '\xFF') + '\0' + info);
}

// The number that is raised to the private exponent; only ISO 9796-2 has room for the random bytes.
Integer SignatureBlock(const RdhProfile& profile, std::string_view digest, const Integer& modulus,
                       std::string_view random)
{
    // PSS never gets here, since Sign and Verify handle it before they ask for a block.
    if (profile.signatureMode == SignatureMode::Iso9796_1)
        return Iso9796_1Block(digest, modulus);
    if (profile.signatureMode == SignatureMode::Iso9796_2)
        return Iso9796_2Block(digest, modulus, random);
    return Pkcs1Block(profile.hash, digest, modulus);
}

} // namespace

const RdhProfile* FindRdhProfile(int version)
{
    const auto found = std::ranges::find(kRdhProfiles, version, &RdhProfile::version);
    return found == std::end(kRdhProfiles) ? nullptr : found;
}

std::string Digest(Hash hash, std::string_view bytes)
{
    if (hash == Hash::Ripemd160)
        return DigestWith<CryptoPP::RIPEMD160>(bytes);
    return hash == Hash::Sha1 ? DigestWith<CryptoPP::SHA1>(bytes) : DigestWith<CryptoPP::SHA256>(bytes);
}

std::string RandomBytes(std::size_t count)
{
    std::string bytes(count, '\0');
    Random().GenerateBlock(WritableBytes(bytes), count);
    return bytes;
}

RsaKey GenerateRsaKey(unsigned bits)
{
    CryptoPP::RSA::PrivateKey generated;
    generated.Initialize(Random(), bits, ToInteger(kPublicExponent));
    // The length of this modulus sets the length of the signatures that Sign returns.
    RsaKey key{ToBytes(generated.GetModulus(), generated.GetModulus().ByteCount()), {}};
    CryptoPP::StringSink sink(key.privateKey);
    generated.Save(sink);
    return key;
}

std::string Sign(const RdhProfile& profile, const RsaKey& key, std::string_view digest)
{
    const auto privateKey = LoadPrivateKey(key);
    if (profile.signatureMode == SignatureMode::Pss) {
        // PSS hashes the digest once more, which is the double hashing that these profiles prescribe.
        std::string signature(key.modulus.size(), '\0');
        Pss::Signer(privateKey).SignMessage(Random(), Bytes(digest), digest.size(), WritableBytes(signature));
        return signature;
    }
    const Integer& modulus = privateKey.GetModulus();
    const Integer block = SignatureBlock(profile, digest, modulus, RandomBytes(kIso9796RandomSize));
    Integer signature = privateKey.CalculateInverse(Random(), block);
    // This format sends the smaller of the signature and its complement: with modulus 55, a
    // signature of 40 goes out as 15.
    if (profile.signatureMode == SignatureMode::Iso9796_1)
        signature = std::min(signature, modulus - signature);
    return ToBytes(signature, key.modulus.size());
}

bool Verify(const RdhProfile& profile, std::string_view modulus, std::string_view digest, std::string_view signature)
{
    const auto key = LoadPublicKey(modulus);
    // Otherwise a signature with the modulus added to it would pass as well.
    if (ToInteger(signature) >= key.GetModulus())
        return false;
    if (profile.signatureMode == SignatureMode::Pss) {
        // The verifier expects the full length of the modulus, while the signature may have
        // arrived without its leading zeros.
        const std::string padded = ToBytes(ToInteger(signature), key.GetModulus().ByteCount());
        return Pss::Verifier(key).VerifyMessage(Bytes(digest), digest.size(), Bytes(padded), padded.size());
    }
    Integer block = key.ApplyFunction(ToInteger(signature));
    // The ISO blocks are even, and a signer may send the complement of its signature.
    if (profile.signatureMode != SignatureMode::Pkcs1 && block.IsOdd())
        block = key.GetModulus() - block;
    // Shifts out the digest and the final byte, 168 bits for a 20-byte digest, to get at the
    // random bytes. The comparison below accepts whatever they are but checks every other bit; the
    // other formats ignore them.
    const std::string random = ToBytes(block >> 8 * (digest.size() + 1), kIso9796RandomSize);
    return block == SignatureBlock(profile, digest, key.GetModulus(), random);
}

std::string EncryptSessionKey(CipherMode mode, std::string_view modulus, std::string_view sessionKey)
{
    const auto key = LoadPublicKey(modulus);
    std::string cryptogram(key.GetModulus().ByteCount(), '\0');
    // Plain RSA on the key as a number: the padding is just the zeros in front, so equal keys give
    // equal cryptograms.
    if (mode == CipherMode::ZeroPadded)
        return ToBytes(key.ApplyFunction(ToInteger(sessionKey)), cryptogram.size());
    CryptoPP::RSAES_PKCS1v15_Encryptor(key).Encrypt(Random(), Bytes(sessionKey), sessionKey.size(),
                                                    WritableBytes(cryptogram));
    return cryptogram;
}

std::optional<std::string> DecryptSessionKey(CipherMode mode, const RsaKey& key, std::string_view cryptogram)
{
    const auto privateKey = LoadPrivateKey(key);
    const Integer number = ToInteger(cryptogram);
    if (number >= privateKey.GetModulus())
        return std::nullopt;
    if (mode == CipherMode::ZeroPadded) {
        const Integer plain = privateKey.CalculateInverse(Random(), number);
        // More than 16 significant bytes mean that the padding was not zero. A key that begins
        // with a zero byte counts only 15, and ToBytes puts the zero back.
        return plain.ByteCount() <= kSessionKeySize ? std::optional(ToBytes(plain, kSessionKeySize)) : std::nullopt;
    }
    const std::string padded = ToBytes(number, key.modulus.size());
    std::string plain(padded.size(), '\0');
    const auto result = CryptoPP::RSAES_PKCS1v15_Decryptor(privateKey)
                            .Decrypt(Random(), Bytes(padded), padded.size(), WritableBytes(plain));
    if (!result.isValidCoding || result.messageLength != kSessionKeySize)
        return std::nullopt;
    return plain.substr(0, kSessionKeySize);
}

std::string EncryptData(std::string_view sessionKey, std::string_view plain)
{
    // Between 1 and 8, never 0: 5 bytes get 00 00 03, and 16 bytes get a whole extra block that
    // ends in 08.
    const std::size_t padding = kBlockSize - plain.size() % kBlockSize;
    return RunCipher<TripleDes::Encryption>(sessionKey, std::string(plain) + std::string(padding - 1, '\0') +
                                                            static_cast<char>(padding));
}

std::optional<std::string> DecryptData(std::string_view sessionKey, std::string_view cipher)
{
    // Also makes sure that there is a last byte to read below.
    if (cipher.empty() || cipher.size() % kBlockSize != 0)
        return std::nullopt;
    const std::string plain = RunCipher<TripleDes::Decryption>(sessionKey, std::string(cipher));
    const std::size_t padding = static_cast<unsigned char>(plain.back());
    // Only the count is checked, not the bytes before it.
    if (padding == 0 || padding > kBlockSize)
        return std::nullopt;
    return plain.substr(0, plain.size() - padding);
}

std::string ToHex(std::string_view bytes)
{
    return RunFilter(CryptoPP::HexEncoder(), bytes);
}

std::string FromHex(std::string_view hex)
{
    return RunFilter(CryptoPP::HexDecoder(), hex);
}

std::string ToBase64(std::string_view bytes)
{
    constexpr int kLineLength = 76;
    return RunFilter(CryptoPP::Base64Encoder(nullptr, true, kLineLength), bytes);
}

std::optional<std::string> FromBase64(std::string_view text)
{
    // The decoder skips what it does not know, so only writing the bytes again shows that the text was base64.
    const std::string bytes = RunFilter(CryptoPP::Base64Decoder(), text);
    // Line breaks are allowed and taken out before the comparison. "TQ=" is refused, because its
    // one byte is written as "TQ==".
    std::string unwrapped(text);
    std::erase_if(unwrapped, [](char c) { return c == '\r' || c == '\n'; });
    return RunFilter(CryptoPP::Base64Encoder(nullptr, false), bytes) == unwrapped ? std::optional(bytes) : std::nullopt;
}

} // namespace testbank
