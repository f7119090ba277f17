#include "platform/system/Base64.h"

#include "platform/automation/ComError.h"

#include <array>

namespace platform {
namespace {

constexpr std::string_view kDigits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::string_view kWhiteSpace = " \t\r\n";
constexpr std::string_view kTrailing = "= \t\r\n";
constexpr char kPadding = '=';
constexpr size_t kDigitsPerGroup = 4;
constexpr unsigned kBitsPerDigit = 6;
constexpr unsigned kBitsPerByte = 8;

constexpr unsigned kNoDigit = kDigits.size();
constexpr auto kDigitValues = [] {
    std::array<unsigned, 1U << kBitsPerByte> values{};
    values.fill(kNoDigit);
    for (unsigned value = 0; value < kDigits.size(); ++value)
        values[static_cast<unsigned char>(kDigits[value])] = value;
    return values;
}();

} // namespace

std::string ToBase64(std::string_view bytes)
{
    std::string text;
    unsigned bits = 0;
    unsigned count = 0;
    for (const char byte : bytes) {
        bits = bits << kBitsPerByte | static_cast<unsigned char>(byte);
        for (count += kBitsPerByte; count >= kBitsPerDigit; count -= kBitsPerDigit)
            text += kDigits[(bits >> (count - kBitsPerDigit)) % kDigits.size()];
    }
    if (count > 0)
        text += kDigits[(bits << (kBitsPerDigit - count)) % kDigits.size()];
    while (text.size() % kDigitsPerGroup != 0)
        text += kPadding;
    return text;
}

std::optional<std::string> TryFromBase64(std::string_view text)
{
    std::string bytes;
    unsigned bits = 0;
    unsigned count = 0;
    for (const char digit : text.substr(0, text.find_last_not_of(kTrailing) + 1)) {
        const unsigned value = kDigitValues[static_cast<unsigned char>(digit)];
        if (value == kNoDigit) {
            if (kWhiteSpace.find(digit) == std::string_view::npos)
                return std::nullopt;
            continue;
        }
        bits = bits << kBitsPerDigit | value;
        if ((count += kBitsPerDigit) >= kBitsPerByte)
            bytes += static_cast<char>(bits >> (count -= kBitsPerByte));
    }
    return bytes;
}

std::string FromBase64(std::string_view text)
{
    std::optional<std::string> bytes = TryFromBase64(text);
    if (!bytes)
        throw ComError(E_INVALIDARG);
    return std::move(*bytes);
}

} // namespace platform
