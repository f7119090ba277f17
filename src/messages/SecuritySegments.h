// The segments that sign and encrypt a message: HNSHK and HNSHA around the orders, and HNVSK before the encrypted data.
#pragma once

#include "hbci/qvFNXSegmentWrapper.h"
#include "messages/Signer.h"

// What a signer brings to the segments of one message.
struct SecurityContext
{
    const Signer& signer;
    const SecurityProfile& profile;
    LONG hbciVersion;
};

qvFNXSegmentWrapper CreateSignatureHeader(const SecurityContext& context, FNXSignerRole role, LONG number);
// `value` is the signature as the medium has returned it.
qvFNXSegmentWrapper CreateSignatureTrailer(const SecurityContext& context, const qvFNXSegmentWrapper& header,
                                           TextView value, LONG number);
qvFNXSegmentWrapper CreateEncryptionHeader(const SecurityContext& context, LONG securityFunction, TextView cryptogram);

// A PIN, new PIN or TAN that would not reach the bank as it is refuses the message with E_INVALIDARG and a text that
// says why, but shows nothing of the secret. The wire drops blanks at either end and keeps only the low byte of a
// character, so the user would have a PIN that nothing else accepts.
void RequireUnchangedOnTheWire(TextView secret, TextView name);

// The trailer itself, or a copy when it holds a PIN or a TAN.
qvFNXSegmentWrapper WithoutPinAndTan(const qvFNXSegmentWrapper& trailer);

// Ties a trailer to its header. It takes either of them.
BString ControlReferenceOf(const qvFNXSegmentWrapper& segment);
// The procedure that a signature header names; null for the versions that name none.
const SecurityProcedure* ProcedureOf(const qvFNXSegmentWrapper& signatureHeader);
BString SignatureValueOf(const qvFNXSegmentWrapper& trailer);

struct EncryptedSessionKey
{
    BString cryptogram;
    LONG keyVersion; // Of the key that decrypts it.
};

EncryptedSessionKey SessionKeyOf(const qvFNXSegmentWrapper& encryptionHeader);
