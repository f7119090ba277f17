#include "dialog/TestDefinitions.h"

#include "dialog/ChallengeDefinitions.h"
#include "foundation/Hex.h"
#include "frame/Resources.h"
#include "home/Home.h"

#include <fstream>

#include <cryptopp/osrng.h>
#include <cryptopp/rsa.h>
#include <zlib.h>

// The linker sends the library's calls of frame::EmbeddedResources to the second of these.
std::span<const frame::Resource> BuiltInResources() asm("__real__ZN5frame17EmbeddedResourcesEv");
std::span<const frame::Resource> TestResources() asm("__wrap__ZN5frame17EmbeddedResourcesEv");

namespace {

using Signer = CryptoPP::RSASS<CryptoPP::PKCS1v15, CryptoPP::SHA1>::Signer;

constexpr int kKeyBits = 1024;
constexpr int kPublicExponent = 65537;

const Signer& TestSigner()
{
    static const Signer signer = [] {
        CryptoPP::AutoSeededRandomPool random;
        CryptoPP::RSA::PrivateKey key;
        key.Initialize(random, kKeyBits, kPublicExponent);
        return Signer(key);
    }();
    return signer;
}

struct Replacement
{
    std::string definitions;
    std::string modulus;
    std::vector<frame::Resource> resources;
} replacement;

frame::Resource AsResource(std::string_view name, std::string_view bytes)
{
    return {name, bytes.begin(), bytes.end()};
}

} // namespace

std::span<const frame::Resource> TestResources()
{
    return replacement.resources.empty() ? BuiltInResources() : replacement.resources;
}

namespace test {

std::string SignDefinitions(std::string_view document)
{
    CryptoPP::AutoSeededRandomPool random;
    std::string signature(kKeyBits / 8, '\0');
    TestSigner().SignMessage(random, reinterpret_cast<const CryptoPP::byte*>(document.data()), document.size(),
                             reinterpret_cast<CryptoPP::byte*>(signature.data()));
    return signature.append(document);
}

std::string DefinitionsModulus()
{
    std::string modulus(kKeyBits / 8, '\0');
    TestSigner().GetKey().GetModulus().Encode(reinterpret_cast<CryptoPP::byte*>(modulus.data()), modulus.size());
    return modulus;
}

std::string Deflate(std::string_view bytes)
{
    uLong size = compressBound(bytes.size());
    std::string packed(size, '\0');
    compress(reinterpret_cast<Bytef*>(packed.data()), &size, reinterpret_cast<const Bytef*>(bytes.data()),
             bytes.size());
    return packed.substr(0, size);
}

void UseDefinitions(std::string packed)
{
    replacement.definitions = std::move(packed);
    replacement.modulus = QVBinToHex(DefinitionsModulus()).CopyToChars();
    // The first resource of a name is the one that is found.
    replacement.resources = {AsResource(kChallengeResource, replacement.definitions),
                             AsResource(kChallengeModulusResource, replacement.modulus)};
    std::ranges::copy(BuiltInResources(), std::back_inserter(replacement.resources));
}

void ListBank(std::string_view bankCode, std::string_view hash)
{
    constexpr std::string_view kNoBanks = "<Banken/>";
    std::ifstream source(SourcePath("resources/ChallengeDefinitions.xml"));
    std::string document(std::istreambuf_iterator<char>(source), {});
    document.replace(document.find(kNoBanks), kNoBanks.size(),
                     fmt::format(R"(<Banken><Bank BLZ="{}" Hash="{}"/></Banken>)", bankCode, hash));
    UseDefinitions(Deflate(SignDefinitions(document)));
}

} // namespace test
