// What the security procedures RDH, DDV and PIN/TAN, in their versions, write into the security segments, and how they
// digest a message.
#pragma once

#include "qvcom/qvCOM.h"

// The numbers are the standard's codes. Where a procedure has none, the element stays empty.
struct SecurityProcedure
{
    static constexpr LONG kNoCode = 0;

    TextView code;
    TextView version; // Empty for all versions that have no row of their own.
    LONG securityFunction;
    LONG hashAlgorithm;
    TextView digestMethod; // Empty for the buffer's plain Hash.
    LONG signatureAlgorithm;
    LONG signatureMode;
    LONG cipherMode;
    LONG sessionKeyKind;

    // Never fails: an unknown procedure gets a row that lacks most codes.
    static const SecurityProcedure& Find(TextView code, TextView version);

    bool IsPinTan() const { return code == u"TAN"; }
    // Of the signature whose header is the buffer's first record, in hexadecimal digits.
    BString Digest(const IPtr<IFNXMessageBuffer>& buffer) const;
};
