/*
 * Takes records off the front of a payment file and reads their fields by position. Each
 * construction moves the caller's view past the record, so constructing one after another walks
 * through the file.
 */
#include "components/records/FixedRecord.h"

#include <charconv>

namespace {

// In "0128A" the length fills the indexes 0 to 3, and the kind is at 4.
constexpr size_t kKindOffset = 4;

} // namespace

FixedRecord::FixedRecord(std::string_view& bytes, char kind, size_t size) : m_bytes(bytes.substr(0, size))
{
    if (m_bytes.size() < size || KindOfNext(m_bytes) != kind)
        throw qvCOM::Error(E_FAIL, fmt::format("Der Datensatz {} der Zahlungsdatei fehlt oder ist zu kurz.", kind));
    // Moved only after the checks, so a refused record leaves `bytes` unchanged.
    bytes.remove_prefix(size);
}

char FixedRecord::KindOfNext(std::string_view bytes)
{
    return bytes.size() > kKindOffset ? bytes[kKindOffset] : '\0';
}

std::string_view FixedRecord::Text(Field field) const
{
    return platform::Trimmed(Raw(field));
}

std::string_view FixedRecord::Digits(Field field) const
{
    if (!std::ranges::all_of(Raw(field), platform::IsDigit<char>))
        Reject(field);
    return Raw(field);
}

LONGLONG FixedRecord::Number(Field field) const
{
    const std::string_view digits = Digits(field);
    LONGLONG number = 0;
    // Blanks and signs were refused by Digits; a number too large for LONGLONG fails here.
    if (std::from_chars(digits.data(), digits.data() + digits.size(), number).ec != std::errc())
        Reject(field);
    return number;
}

BString FixedRecord::NumberText(Field field) const
{
    return Format(u"{}", Number(field));
}

void FixedRecord::Reject(Field field) const
{
    throw qvCOM::Error(E_FAIL, Format(u"Der Datensatz {} der Zahlungsdatei hat ab Stelle {} einen ungültigen Wert.",
                                      static_cast<char16_t>(KindOfNext(m_bytes)), field.position));
}
