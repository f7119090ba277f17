// The cryptography of HBCI and of the library's own files. Keys, data and digests are bytes. Any thread may call.
#pragma once

#include <string>
#include <string_view>

inline constexpr size_t kDesBlockSize = 8;
inline constexpr size_t kSessionKeySize = 16;

// Padding always adds 1 to 8 bytes.
constexpr size_t QV2K3DESPaddedLength(size_t length)
{
    return (length / kDesBlockSize + 1) * kDesBlockSize;
}

struct Decrypted
{
    // With bad padding, the last block is missing; of a ciphertext that is not whole blocks, everything.
    std::string plaintext;
    bool isPaddingValid = false;
};

// Two-key triple DES in CBC mode with a zero vector. The padding is zeros and their count, which Decrypt also takes as
// a count of bits with the top bit set. A key that does not have 16 bytes is E_INVALIDARG.
std::string QV2K3DESEncrypt(std::string_view key, std::string_view plaintext);
Decrypted QV2K3DESDecrypt(std::string_view key, std::string_view ciphertext);

// With odd parity, and never weak or semi-weak.
std::string QVDESGenerateKey();
std::string QV2K3DESGenerateKey();

// From the operating system's secure generator.
std::string RandomBytes(size_t count);

std::string QVRIPEMD160(std::string_view data);
std::string QVSHA1(std::string_view data);
std::string QVSHA256(std::string_view data);

// Whether signature ^ 65537 mod modulus ends in the expected bytes. The numbers are big-endian, of at most 512 bytes.
bool QVRSAVerify(std::string_view expected, std::string_view modulus, std::string_view signature);
