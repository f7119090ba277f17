#include "hbci/Occurrence.h"

namespace qvHBCI {
namespace {

struct ValueDetails
{
    LONG hbciCode;
    Detail ofElement;
    Detail ofMember;
};

constexpr ValueDetails kValueDetails[] = {
    {kInvalidSyntax, Detail::ElementInvalid, Detail::MemberInvalid},
    {kTooLong, Detail::ElementTooLong, Detail::MemberTooLong},
    {kTooShort, Detail::ElementTooShort, Detail::MemberTooShort},
    {kEmptyContent, Detail::ElementTooShort, Detail::MemberTooShort},
};

} // namespace

std::u16string Occurrence::Name() const
{
    std::u16string name;
    Name(name);
    return name;
}

TextView Occurrence::Name(std::u16string& buffer) const
{
    buffer.clear();
    if (node && !node->name.empty()) {
        buffer += node->name;
        // Most elements occur once, or a few times.
        if (constexpr LONG kFirstTwoDigitNumber = 10; number >= 0 && number < kFirstTwoDigitNumber) {
            buffer += static_cast<char16_t>(u'0' + number);
            return buffer;
        }
        const fmt::format_int digits(number);
        for (const char digit : std::string_view(digits.data(), digits.size()))
            buffer += static_cast<char16_t>(digit);
    }
    return buffer;
}

Error ErrorAt(LONG hbciCode, Detail detail, Position position, Occurrence element, Occurrence member)
{
    return Error(hbciCode, position, detail, element.Name(), member.Name());
}

Error ValueErrorAt(const Error& failure, Position position, Occurrence element, Occurrence member)
{
    const LONG code = failure.HbciCode();
    if (code == kStatusUnknown)
        return Error(code, position, Detail::ReadFailed);
    const auto* details = std::ranges::find(kValueDetails, code, &ValueDetails::hbciCode);
    if (details == std::end(kValueDetails) || !element.node)
        return ErrorAt(code, Detail::None, position, element, member);
    return ErrorAt(code, member.node ? details->ofMember : details->ofElement, position, element, member);
}

} // namespace qvHBCI
