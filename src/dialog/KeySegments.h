// The segments with which keys are requested, submitted and locked, and the one that brings a key of the bank.
#pragma once

#include "hbci/qvFNXSegmentWrapper.h"

// Only the segments of HBCI 3.0 have room for it.
struct KeyProfile
{
    BString procedureCode;
    BString procedureVersion;
};

struct KeyName
{
    LONG countryCode = 0;
    BString bankCode;
    BString userID;
    BString type; // "S" signs, "V" ciphers, and "D" makes digital signatures.
    BString number;
    BString version;
};

// The exponent is always 65537.
struct PublicKey
{
    BString modulus;         // Hexadecimal.
    BString certificateType; // Empty without a certificate.
    BString certificate;
};

inline constexpr TextView kPublicExponent = u"010001";

TextView KeyTypeOf(FNXKeyIDs key);

qvFNXSegmentWrapper NewHKISA(LONG hbciVersion, const KeyProfile& profile, const KeyName& name);
qvFNXSegmentWrapper NewHKSAK(LONG hbciVersion, const KeyProfile& profile, const KeyName& name, const PublicKey& key);
qvFNXSegmentWrapper NewHKSSP(LONG hbciVersion, const KeyProfile& profile, const KeyName& name);

// Of an HIISA, or of one of the three orders.
KeyName KeyNameOf(const qvFNXSegmentWrapper& segment);

// The modulus comes without leading zero bytes.
PublicKey PublicKeyOf(const qvFNXSegmentWrapper& hiisa);

// Of an HKPAE or DKPAE. The host may have put it by name or by position.
BString NewPinOf(const qvFNXSegmentWrapper& order);
