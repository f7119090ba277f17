/*
 * Wraps Crypto++ in functions that take and return byte strings and keep no state between calls.
 * Encryption and decryption share RunCipher, which works in place on whole blocks, so padding is
 * added before it and taken off after it. Generated keys get their parity bits first and are then
 * compared with the weak keys.
 */
#include "foundation/Crypto.h"

#include "platform/automation/ComError.h"

#include <array>

#include <cryptopp/des.h>
#include <cryptopp/integer.h>
#include <cryptopp/modes.h>
#include <cryptopp/osrng.h>
#include <cryptopp/ripemd.h>
#include <cryptopp/sha.h>

namespace {

using CryptoPP::byte;
using TripleDes = CryptoPP::CBC_Mode<CryptoPP::DES_EDE2>;

constexpr byte kPaddingIsInBits = 0x80;
constexpr size_t kBitsPerByte = 8;
constexpr size_t kMaxRsaSize = 512;
constexpr long kPublicExponent = 65537;

// The four weak keys and the six pairs of semi-weak ones.
constexpr uint64_t kWeakDesKeys[] = {
    0x0101010101010101, 0xFEFEFEFEFEFEFEFE, 0x1F1F1F1F0E0E0E0E, 0xE0E0E0E0F1F1F1F1,
    0x01FE01FE01FE01FE, 0xFE01FE01FE01FE01, 0x1FE01FE00EF10EF1, 0xE01FE01FF10EF10E,
    0x01E001E001F101F1, 0xE001E001F101F101, 0x1FFE1FFE0EFE0EFE, 0xFE1FFE1FFE0EFE0E,
    0x011F011F010E010E, 0x1F011F010E010E01, 0xE0FEE0FEF1FEF1FE, 0xFEE0FEE0FEF1FEF1,
};

const byte* AsBytes(std::string_view bytes)
{
    // An empty view may hold a null pointer, so it is swapped for a valid address.
    return reinterpret_cast<const byte*>(bytes.empty() ? "" : bytes.data());
}

byte* AsWritable(std::string& bytes)
{
    return reinterpret_cast<byte*>(bytes.data());
}

// The cipher is made anew for each call, so each text starts its chain at the zero vector.
// `blocks` must hold whole blocks.
template <class Direction>
void RunCipher(std::string_view key, std::string& blocks)
{
    constexpr std::array<byte, kDesBlockSize> kZeroVector{};
    if (key.size() != kSessionKeySize)
        throw platform::ComError(E_INVALIDARG);
    Direction cipher(AsBytes(key), key.size(), kZeroVector.data());
    cipher.ProcessData(AsWritable(blocks), AsBytes(blocks), blocks.size());
}

// Needs at least one whole block. A last byte of 0x03 means 3 bytes; 0x98 is 0x80 plus 24 bits, so
// also 3 bytes. A count outside 1 to 8, such as 0 or 9, drops the whole last block and marks the
// padding as bad.
Decrypted WithoutPadding(std::string blocks)
{
    const auto last = static_cast<byte>(blocks.back());
    const size_t bits = last >= kPaddingIsInBits ? size_t{last} - kPaddingIsInBits : last * kBitsPerByte;
    const size_t count = bits / kBitsPerByte;
    const bool fits = count >= 1 && count <= kDesBlockSize;
    blocks.erase(blocks.size() - (fits ? count : kDesBlockSize));
    return {std::move(blocks), fits && bits % kBitsPerByte == 0};
}

// Reads the first 8 bytes as a big-endian number, to match the way the table is written. The
// table's entries have odd parity, so the key's parity must be set before.
bool IsWeakDesKey(std::string_view key)
{
    const auto number = CryptoPP::GetWord<uint64_t>(false, CryptoPP::BIG_ENDIAN_ORDER, AsBytes(key));
    return std::ranges::find(kWeakDesKeys, number) != std::end(kWeakDesKeys);
}

template <class Hash>
std::string Digest(std::string_view data)
{
    std::string digest(Hash::DIGESTSIZE, '\0');
    Hash().CalculateDigest(AsWritable(digest), AsBytes(data), data.size());
    return digest;
}

} // namespace

std::string QV2K3DESEncrypt(std::string_view key, std::string_view plaintext)
{
    std::string blocks(QV2K3DESPaddedLength(plaintext.size()), '\0');
    std::ranges::copy(plaintext, blocks.begin());
    // The rest of the padding is already zero. 5 bytes become 8 and end in 3; 8 bytes become 16
    // and end in 8.
    blocks.back() = static_cast<char>(blocks.size() - plaintext.size());
    RunCipher<TripleDes::Encryption>(key, blocks);
    return blocks;
}

Decrypted QV2K3DESDecrypt(std::string_view key, std::string_view ciphertext)
{
    // Also ensures that WithoutPadding has a last byte to read and a block to cut.
    if (ciphertext.empty() || ciphertext.size() % kDesBlockSize != 0)
        return {};
    std::string blocks(ciphertext);
    RunCipher<TripleDes::Decryption>(key, blocks);
    return WithoutPadding(std::move(blocks));
}

std::string QVDESGenerateKey()
{
    for (;;) {
        std::string key = RandomBytes(kDesBlockSize);
        CryptoPP::DES::CorrectKeyParityBits(AsWritable(key));
        if (!IsWeakDesKey(key))
            return key;
    }
}

std::string QV2K3DESGenerateKey()
{
    return QVDESGenerateKey() + QVDESGenerateKey();
}

std::string RandomBytes(size_t count)
{
    std::string bytes(count, '\0');
    CryptoPP::OS_GenerateRandomBlock(false, AsWritable(bytes), count);
    return bytes;
}

std::string QVRIPEMD160(std::string_view data)
{
    return Digest<CryptoPP::RIPEMD160>(data);
}

std::string QVSHA1(std::string_view data)
{
    return Digest<CryptoPP::SHA1>(data);
}

std::string QVSHA256(std::string_view data)
{
    return Digest<CryptoPP::SHA256>(data);
}

bool QVRSAVerify(std::string_view expected, std::string_view modulus, std::string_view signature)
{
    // An empty `expected` would equal the empty `lowBytes` whatever the signature.
    if (expected.empty() || modulus.size() > kMaxRsaSize || signature.size() > kMaxRsaSize)
        return false;
    const CryptoPP::Integer n(AsBytes(modulus), modulus.size());
    // The reduction modulo n below would divide by zero.
    if (n.IsZero())
        return false;
    const CryptoPP::Integer s(AsBytes(signature), signature.size());
    std::string lowBytes(expected.size(), '\0');
    // Encode writes the lowest bytes of the result, as many as the buffer holds, with zeros in
    // front of a short number. For 20 expected bytes, the last 20 are compared.
    a_exp_b_mod_c(s % n, CryptoPP::Integer(kPublicExponent), n).Encode(AsWritable(lowBytes), lowBytes.size());
    return lowBytes == expected;
}
