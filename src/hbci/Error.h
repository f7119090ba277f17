// A fault in HBCI text, or in the values that are to become such text, told in the terms of an HBCI return message.
#pragma once

#include "qvcom/qvCOM.h"

namespace qvHBCI {

// The return codes that the syntax engine raises.
inline constexpr LONG kStatusUnknown = 9000;
inline constexpr LONG kInvalidSyntax = 9130;
inline constexpr LONG kTooLong = 9140;
inline constexpr LONG kTooShort = 9145;
inline constexpr LONG kEmptyContent = 9146;
inline constexpr LONG kMissing = 9160;
inline constexpr LONG kInvalidContent = 9210;

// Says more than the return code does. An element stands at the top level of a segment, a member inside a group.
enum class Detail
{
    None = 0,
    ElementMissingInText = 1003,
    ReadFailed = 1004,
    MemberMissing = 1005,
    InnerMemberMissing = 1006,
    ElementMissing = 1008,
    ElementSeparator = 1009,
    ElementInvalid = 1010,
    ElementTooLong = 1011,
    ElementTooShort = 1012,
    MemberSeparator = 1013,
    MemberInvalid = 1014,
    MemberTooLong = 1015,
    MemberTooShort = 1016,
};

// A place in a segment. Both count from 1, the segment head being the first data element; 0 is unknown.
struct Position
{
    LONG dataElement = 0;
    LONG groupElement = 0;
};

// Its HRESULT is 0x800A0000 plus the return code.
class Error : public qvCOM::Exception
{
public:
    explicit Error(LONG hbciCode, Position position = {}, Detail detail = Detail::None, TextView name = {},
                   TextView memberName = {});

    LONG HbciCode() const { return m_hbciCode; }

    // For instance "9160:3,1:DE (Kontoverbindung1) mit Muß-Status fehlt!:Kontoverbindung1'".
    BString Description() const override;

private:
    LONG m_hbciCode;
    Position m_position;
    Detail m_detail;
    std::u16string m_name;
    std::u16string m_memberName;
};

// The standard's wording of a return code; "Unbekannter Fehler" for a code that has none.
TextView ReturnCodeText(LONG code);

// For a malformed format notation, description or element list.
[[noreturn]] void ThrowMalformedDescription(qvCOM::Location where = qvCOM::Location::current());

} // namespace qvHBCI
