/*
 * Checks a module against the detached signature beside it, and takes certificates apart into
 * comparable DER strings. CheckFileTrust reads both files, has Verify test one against the other
 * with a single certificate as the anchor, and has SignerOf name the signer whatever the outcome.
 * Certificate::Parse and CheckFileTrust each open an ErrorQueueScope before their first OpenSSL
 * call, and the helpers count on that.
 */
#include "platform/system/Trust.h"

#include "platform/automation/ComError.h"
#include "platform/system/File.h"
#include "platform/system/Module.h"

#include <limits>

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/pkcs7.h>
#include <openssl/x509v3.h>

namespace platform {
namespace {

template <class T, auto Free>
using Owned = std::unique_ptr<T, decltype([](T* object) { Free(object); })>;

using OwnedCertificate = Owned<X509, X509_free>;

// The host may use OpenSSL too, and must not find our failures in its error queue.
struct ErrorQueueScope
{
    ErrorQueueScope() { ERR_set_mark(); }
    ErrorQueueScope(const ErrorQueueScope&) = delete;
    ErrorQueueScope& operator=(const ErrorQueueScope&) = delete;
    ~ErrorQueueScope() { ERR_pop_to_mark(); }
};

auto Reader(std::string_view bytes)
{
    const bool fits = bytes.size() <= std::numeric_limits<int>::max();
    // The BIO reads the bytes in place, so they must outlive it. An empty view may hold a null
    // pointer, from which OpenSSL makes no BIO.
    return Owned<BIO, BIO_free>(
        BIO_new_mem_buf(bytes.empty() ? "" : bytes.data(), fits ? static_cast<int>(bytes.size()) : 0));
}

template <class T>
std::string Encode(const T* object, int (*encode)(const T*, unsigned char**))
{
    // The first call only measures. A negative result means failure and ends as an empty string.
    std::string bytes(static_cast<size_t>(std::max(encode(object, nullptr), 0)), '\0');
    // The encoder moves this pointer past what it has written, so it needs a variable of its own.
    auto* target = reinterpret_cast<unsigned char*>(bytes.data());
    if (!bytes.empty())
        encode(object, &target);
    return bytes;
}

OwnedCertificate Decode(std::string_view bytes)
{
    if (OwnedCertificate certificate{d2i_X509_bio(Reader(bytes).get(), nullptr)})
        return certificate;
    // The first attempt has consumed its reader, so PEM starts over with a new one.
    return OwnedCertificate(PEM_read_bio_X509(Reader(bytes).get(), nullptr, nullptr, nullptr));
}

// The parts are DER whatever the input was, so a certificate read from PEM equals the same one
// read from DER.
Certificate Describe(const X509* certificate)
{
    return {Encode(certificate, i2d_X509), Encode(X509_get_issuer_name(certificate), i2d_X509_NAME),
            Encode(X509_get_X509_PUBKEY(certificate), i2d_X509_PUBKEY)};
}

std::optional<Certificate> SignerOf(PKCS7* signature)
{
    STACK_OF(X509)* signers = PKCS7_get0_signers(signature, nullptr, 0);
    const X509* first = sk_X509_value(signers, 0);
    // This frees the list alone. The certificates in it belong to the signature, so `first` stays
    // usable.
    sk_X509_free(signers);
    return first ? std::optional(Describe(first)) : std::nullopt;
}

// PKCS7_NO_DUAL_CONTENT refuses a signature that brings content of its own, so the check is about
// `image`.
bool Verify(PKCS7* signature, std::string_view image, const Certificate& trusted)
{
    const Owned<X509_STORE, X509_STORE_free> store(X509_STORE_new());
    // A signature stays good after its certificate has run out, and that certificate need not be a root.
    return store && X509_STORE_add_cert(store.get(), Decode(trusted.encoded).get()) == 1 &&
           X509_STORE_set_flags(store.get(), X509_V_FLAG_NO_CHECK_TIME | X509_V_FLAG_PARTIAL_CHAIN) == 1 &&
           X509_STORE_set_purpose(store.get(), X509_PURPOSE_ANY) == 1 &&
           PKCS7_verify(signature, nullptr, store.get(), Reader(image).get(), nullptr,
                        PKCS7_BINARY | PKCS7_NO_DUAL_CONTENT) == 1;
}

} // namespace

std::optional<Certificate> Certificate::Parse(std::string_view bytes)
{
    const ErrorQueueScope errors;
    const OwnedCertificate certificate = Decode(bytes);
    return certificate ? std::optional(Describe(certificate.get())) : std::nullopt;
}

FileTrust CheckFileTrust(const std::filesystem::path& path, const std::optional<Certificate>& trusted)
{
    const ErrorQueueScope errors;
    try {
        const std::string image = ReadFile(path);
        if (!IsModuleImage(image))
            return {Trust::UnknownFileType, std::nullopt};
        const std::string encoded = ReadFile(path.native() + ".p7s");
        const Owned<PKCS7, PKCS7_free> signature(d2i_PKCS7_bio(Reader(encoded).get(), nullptr));
        if (!signature)
            return {};
        // Without a trusted certificate the result is Invalid, but the signer is still named.
        const bool valid = trusted && Verify(signature.get(), image, *trusted);
        return {valid ? Trust::Valid : Trust::Invalid, SignerOf(signature.get())};
    } catch (const ComError&) {
        return {};
    }
}

} // namespace platform
