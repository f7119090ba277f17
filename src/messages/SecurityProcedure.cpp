/*
 * Maps the name and version of a security procedure to one row of fixed codes, held in a constant
 * table. Find picks the row, and the builders of the security segments copy its codes into their
 * headers. Digest uses the same row to choose how the message buffer is hashed, so the algorithm
 * named in the header and the one applied come from one place. Nothing here changes at run time.
 */
#include "messages/SecurityProcedure.h"

#include "messages/SecurityCodes.h"

namespace {

constexpr LONG kNone = SecurityProcedure::kNoCode;

// Security functions. That of PIN/TAN is the customer's TAN method.
constexpr LONG kNonRepudiation = 1;
constexpr LONG kAuthentication = 2;

// Hash algorithms.
constexpr LONG kSha1 = 1;
constexpr LONG kSha256 = 3;
// Differs from kSha256 only in the code written to the header; the rows with either one pass the
// same method name to the buffer.
constexpr LONG kSha256Twice = 6;
constexpr LONG kRipemd160 = 999;

// The kind of key under which the session key is encrypted.
constexpr LONG kSymmetric = 5;
constexpr LONG kPublic = 6;

// clang-format off
constexpr SecurityProcedure kProcedures[] = {
    // code  version  function         hash          digest        signature         cipher  session key
    {u"TAN", u"",     kNone,           kRipemd160,   u"",          kRsa, kIso9796_1, kCbc,   kSymmetric},
    {u"DDV", u"",     kAuthentication, kRipemd160,   u"",          kDes, kRetailMac, kCbc,   kSymmetric},
    {u"RDH", u"1",    kNonRepudiation, kRipemd160,   u"",          kRsa, kIso9796_1, kCbc,   kPublic},
    {u"RDH", u"2",    kAuthentication, kRipemd160,   u"",          kRsa, kIso9796_2, kCbc,   kPublic},
    {u"RDH", u"3",    kAuthentication, kSha1,        u"SHA1",      kRsa, kPkcs1,     kPkcs1, kPublic},
    {u"RDH", u"5",    kAuthentication, kSha1,        u"SHA1",      kRsa, kPkcs1,     kPkcs1, kPublic},
    {u"RDH", u"6",    kAuthentication, kSha256,      u"SHA256",    kRsa, kPkcs1,     kPkcs1, kPublic},
    {u"RDH", u"7",    kAuthentication, kSha256Twice, u"SHA256",    kRsa, kPss,       kPkcs1, kPublic},
    {u"RDH", u"8",    kAuthentication, kSha256,      u"SHA256",    kRsa, kPkcs1,     kPkcs1, kPublic},
    {u"RDH", u"9",    kAuthentication, kSha256Twice, u"SHA256",    kRsa, kPss,       kPkcs1, kPublic},
    {u"RDH", u"10",   kAuthentication, kSha256Twice, u"SHA256",    kRsa, kPss,       kCbc,   kPublic},
    {u"RDH", u"",     kNone,           kNone,        u"",          kNone, kNone,     kNone,  kPublic},
};
// clang-format on

constexpr SecurityProcedure kUnknownProcedure{u"", u"", kNone, kRipemd160, u"", kNone, kNone, kCbc, kNone};

} // namespace

const SecurityProcedure& SecurityProcedure::Find(TextView code, TextView version)
{
    // The first match wins, so the RDH row without a version must stay below the numbered ones, or
    // it would hide them. RDH 10 finds its own row, while RDH 4 falls through to that last one.
    // The name is compared without regard to case, but the row returned has the table's spelling,
    // on which IsPinTan relies.
    const auto* const found = std::ranges::find_if(kProcedures, [&](const SecurityProcedure& row) {
        return platform::EqualsNoCase(row.code, code) && (row.version.empty() || row.version == version);
    });
    // Either way the reference is to a constant with static lifetime, so callers may keep it.
    return found != std::end(kProcedures) ? *found : kUnknownProcedure;
}

BString SecurityProcedure::Digest(const IPtr<IFNXMessageBuffer>& buffer) const
{
    if (digestMethod.empty())
        return Call(buffer, &IFNXMessageBuffer::Hash);
    // A named method needs the newer buffer interface, which is queried only for the rows that
    // have one.
    return Call(Query<IFNXMessageBuffer4>(buffer), &IFNXMessageBuffer4::HashByMethod, digestMethod, 0);
}
