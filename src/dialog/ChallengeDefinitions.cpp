/*
 * Unpacks the signed definitions that are built into the library and hands out one shared
 * read-only copy. The bytes pass through Inflate, then VerifiedContent, then UTF-8 decoding and
 * the XML reader, so nothing is parsed before its signature has been checked.
 * LoadChallengeDefinitions decodes on the first successful call and keeps the result behind a
 * mutex, which guards only the pointer. Callers hold a shared_ptr and read the maps without a
 * lock.
 */
#include "dialog/ChallengeDefinitions.h"

#include "foundation/Crypto.h"
#include "foundation/Hex.h"
#include "foundation/MessageText.h"
#include "foundation/XmlTools.h"
#include "frame/Resources.h"
#include "platform/system/CodePage.h"
#include "platform/system/Lasting.h"
#include "qvcom/Upcalls.h"

#include <mutex>

#define ZLIB_CONST
#include <zlib.h>

namespace {

// The signature takes the first 128 bytes of the inflated data, the size of an RSA signature with
// a 1024-bit modulus. The same size is used when the modulus is read from its hexadecimal text.
constexpr size_t kSignatureSize = 128;
// A list of all German banks would take less than a tenth of this.
constexpr size_t kMaxDefinitionsSize = 8 * 1024 * 1024;
// The size limit is checked after each step, so the buffer never grows beyond the limit plus one
// step.
constexpr uInt kInflateStep = 64 * 1024;
constexpr DWORD kResourceNotFound = 1814;

[[noreturn]] void ThrowInvalidData()
{
    throw qvCOM::Error(E_FAIL, u"Invalid Challenge Data");
}

// A stream may end early, for instance without its checksum: the signature tells whether all is there.
std::string Inflate(std::string_view packed)
{
    // The limit on the packed size also ensures that the cast to uInt below loses nothing.
    if (packed.empty() || packed.size() > kMaxDefinitionsSize)
        ThrowInvalidData();
    z_stream stream{};
    if (inflateInit(&stream) != Z_OK)
        throw qvCOM::Error(E_FAIL, u"Invalid zlib init");
    // Made only after inflateInit has succeeded, so that each way out from here on, exceptions
    // included, releases zlib's state. It points to stream, which therefore has to be declared
    // first.
    const std::unique_ptr<z_stream, decltype(&inflateEnd)> ending(&stream, inflateEnd);
    stream.next_in = reinterpret_cast<const Bytef*>(packed.data());
    stream.avail_in = static_cast<uInt>(packed.size());

    std::string bytes;
    int result = Z_OK;
    // Z_OK means that there may be more to come. 150,000 bytes of output, for example, need three
    // rounds with buffers of 65,536, 131,072 and 196,608 bytes, and are trimmed to 150,000 at the
    // end.
    while (result == Z_OK) {
        bytes.resize(stream.total_out + kInflateStep);
        // Taken anew in each round, because resize may have moved the bytes.
        stream.next_out = reinterpret_cast<Bytef*>(&bytes[stream.total_out]);
        stream.avail_out = kInflateStep;
        result = inflate(&stream, Z_NO_FLUSH);
        if (stream.total_out > kMaxDefinitionsSize)
            ThrowInvalidData();
    }
    // Since there is always room for output, Z_BUF_ERROR means that the input ran out, which
    // counts as an early end. Damaged data gives other codes and is refused.
    if (result != Z_STREAM_END && result != Z_BUF_ERROR)
        ThrowInvalidData();
    // Without this, the unused rest of the last step would be hashed as part of the content.
    bytes.resize(stream.total_out);
    return bytes;
}

// The result is a view into bytes, which must outlive it. Data of 128 bytes or fewer leaves no
// content and is refused before any RSA work.
std::string_view VerifiedContent(std::string_view bytes, std::string_view modulus)
{
    const std::string_view signature = bytes.substr(0, kSignatureSize);
    const std::string_view content = bytes.substr(signature.size());
    if (content.empty() || !QVRSAVerify(QVSHA1(content), modulus, signature))
        throw qvCOM::Error(E_FAIL, LoadMessageText("InvalidChallengeResource"));
    return content;
}

// A missing attribute and an empty one look the same to the callers.
std::u16string AttributeOf(const xml::Node& element, TextView name)
{
    return element.Attribute(name).value_or(u"");
}

// An entry without Param uses the parameter set that has the name of the segment type itself.
ChallengeDefinitions::ByName<std::u16string> ReadChallengeSet(const xml::Node& set)
{
    ChallengeDefinitions::ByName<std::u16string> parameterSetNames;
    for (const xml::Node& order : set.Elements()) {
        const std::u16string name = AttributeOf(order, u"Param");
        parameterSetNames.emplace(order.Name(), name.empty() ? order.Name() : name);
    }
    return parameterSetNames;
}

// The parameters keep the order of the document. One without Status is mandatory, just as with
// "M"; any other status makes it optional.
ChallengeDefinitions::ParameterSet ReadParameterSet(const xml::Node& set)
{
    std::vector<ChallengeParameter> parameters;
    for (const xml::Node& parameter : set.Elements()) {
        const std::u16string status = AttributeOf(parameter, u"Status");
        parameters.push_back({.source = parameter.Name(),
                              .detail = AttributeOf(parameter, u"Detail"),
                              .isMandatory = status.empty() || status == u"M",
                              .isAmount = AttributeOf(parameter, u"Value") == u"1"});
    }
    return {AttributeOf(set, u"Class"), std::move(parameters)};
}

// Of entries with the same name, the first counts.
ChallengeDefinitions ReadDefinitions(const xml::Node& root)
{
    ChallengeDefinitions definitions;
    for (const xml::Node& bank : root.SelectNodes(u"Banken/Bank[@BLZ]"))
        definitions.bankHashes.emplace(AttributeOf(bank, u"BLZ"), AttributeOf(bank, u"Hash"));
    for (const xml::Node& set : root.SelectNodes(u"ChallengeSets/*"))
        definitions.challengeSets.emplace(set.Name(), ReadChallengeSet(set));
    for (const xml::Node& set : root.SelectNodes(u"ChallengeParameters/*"))
        definitions.parameterSets.emplace(set.Name(), ReadParameterSet(set));
    return definitions;
}

std::string_view RequireResource(std::string_view name)
{
    const std::optional<std::string_view> bytes = frame::FindResource(name);
    if (!bytes)
        throw qvCOM::Exception(HRESULT_FROM_WIN32(kResourceNotFound));
    return *bytes;
}

// The pointer is null until the first load succeeds, and is never replaced afterwards.
struct SharedDefinitions
{
    std::mutex mutex;
    std::shared_ptr<const ChallengeDefinitions> definitions;
};

SharedDefinitions& Shared()
{
    static platform::Lasting<SharedDefinitions> shared;
    return *shared;
}

} // namespace

ChallengeDefinitions DecodeChallengeDefinitions(std::string_view packed, std::string_view modulus)
{
    // Has to be a named variable, since VerifiedContent returns a view into it.
    const std::string bytes = Inflate(packed);
    return ReadDefinitions(LoadXML(platform::FromUtf8(VerifiedContent(bytes, modulus))).Root());
}

std::shared_ptr<const ChallengeDefinitions> LoadChallengeDefinitions()
{
    if (auto loaded = LoadedChallengeDefinitions())
        return loaded;

    // No lock is held meanwhile, since a failure asks the host for its text. Of threads that race, the first one wins.
    const std::string modulus = QVHexToBin(BString(RequireResource(kChallengeModulusResource)), kSignatureSize);
    auto decoded = std::make_shared<const ChallengeDefinitions>(
        DecodeChallengeDefinitions(RequireResource(kChallengeResource), modulus));
    const std::scoped_lock lock(Shared().mutex);
    // A thread that comes second drops its own copy and returns the first one, so all callers
    // share the same object.
    if (!Shared().definitions)
        Shared().definitions = std::move(decoded);
    return Shared().definitions;
}

std::shared_ptr<const ChallengeDefinitions> LoadedChallengeDefinitions()
{
    const std::scoped_lock lock(Shared().mutex);
    return Shared().definitions;
}

// A bank that is not listed gives nullopt, while one that is listed without a hash gives a result
// with an empty hash. The call may load the definitions first, and so may throw.
std::optional<ChallengeBank> FindChallengeBank(TextView bankCode)
{
    const auto definitions = LoadChallengeDefinitions();
    const auto bank = definitions->bankHashes.find(bankCode);
    if (bank == definitions->bankHashes.end())
        return std::nullopt;
    return ChallengeBank{bank->second};
}
