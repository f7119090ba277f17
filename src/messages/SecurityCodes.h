// The fixed values of the security procedures that both the segments around a message and the dialog's own orders use.
#pragma once

#include "qvcom/qvCOM.h"

// What a key is used for.
inline constexpr LONG kOwnerCiphering = 5;
inline constexpr LONG kOwnerSigning = 6;

// Signature algorithms.
inline constexpr LONG kDes = 1;
inline constexpr LONG kRsa = 10;

// Operation modes.
inline constexpr LONG kCbc = 2;
inline constexpr LONG kIso9796_1 = 16;
inline constexpr LONG kIso9796_2 = 17;
inline constexpr LONG kPkcs1 = 18;
inline constexpr LONG kPss = 19;
inline constexpr LONG kRetailMac = 999;

// In place of a user id or a customer id.
inline constexpr TextView kAnonymousID = u"9999999999";

// The security function with which the TAN travels with the order.
inline constexpr TextView kOneStepFunction = u"999";

// As a medium's "TAN", this has the next message signed with the PIN alone, though its order needs a TAN.
inline constexpr TextView kNoTanRequired = u"#NoTanRequired#";
