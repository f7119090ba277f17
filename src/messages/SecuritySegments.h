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
