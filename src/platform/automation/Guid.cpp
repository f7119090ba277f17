/*
 * Converts GUIDs to and from their text in braces and makes random ones. FormatGuid and ParseGuid
 * walk the same form and byte order, so parsing a formatted GUID gives the same value back.
 */
#include "platform/automation/Guid.h"

#include "platform/automation/ComError.h"

#include <array>
#include <bit>

#include <unistd.h>

namespace platform {
namespace {

using GuidBytes = std::array<BYTE, sizeof(GUID)>;

constexpr std::u16string_view kForm = u"{########-####-####-####-############}";
constexpr std::u16string_view kDigits = u"0123456789ABCDEF";

// The text shows the first three fields with their high byte first; in memory it comes last.
static_assert(std::endian::native == std::endian::little);
// Data1 = 0x12345678 lies in memory as 78 56 34 12; the indexes 3, 2, 1, 0 write it as 12345678.
constexpr std::array<size_t, sizeof(GUID)> kTextOrder = {3, 2, 1, 0, 5, 4, 7, 6, 8, 9, 10, 11, 12, 13, 14, 15};

} // namespace

std::u16string FormatGuid(const GUID& guid)
{
    const auto bytes = std::bit_cast<GuidBytes>(guid);
    std::u16string text(kForm);
    size_t position = 0;
    for (const size_t index : kTextOrder) {
        // The digits written below replace their placeholders, so the search moves on without
        // advancing `position`.
        position = text.find(u'#', position);
        text[position] = kDigits[bytes[index] >> 4];
        text[position + 1] = kDigits[bytes[index] & 0xF];
    }
    return text;
}

std::optional<GUID> ParseGuid(TextView text)
{
    if (text.size() != kForm.size())
        return std::nullopt;
    GuidBytes bytes{};
    size_t digitCount = 0;
    for (size_t i = 0; i < kForm.size(); ++i) {
        // Lower-case digits are accepted too. Where the form has a brace or hyphen, `digit` is not
        // used.
        const size_t digit = kDigits.find(ToUpper(text[i]));
        if (kForm[i] == u'#' ? digit == std::u16string_view::npos : text[i] != kForm[i])
            return std::nullopt;
        if (kForm[i] == u'#') {
            // Two digits share a byte, the high one first: 'A' gives 0x0A, then '7' gives 0xA7.
            BYTE& byte = bytes[kTextOrder[digitCount++ / 2]];
            byte = static_cast<BYTE>(size_t{byte} << 4 | digit);
        }
    }
    return std::bit_cast<GUID>(bytes);
}

GUID NewGuid()
{
    GUID guid{};
    if (getentropy(&guid, sizeof guid) != 0)
        throw ComError(E_FAIL);
    // Version 4 and the standard variant mark it as random.
    guid.Data3 = static_cast<uint16_t>((guid.Data3 & 0x0FFF) | 0x4000);
    // Keeps six random bits under the top bits 10: 0xFF becomes 0xBF.
    guid.Data4[0] = static_cast<uint8_t>((guid.Data4[0] & 0x3F) | 0x80);
    return guid;
}

} // namespace platform
