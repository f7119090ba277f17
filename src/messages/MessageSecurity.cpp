// How a message is signed and encrypted.

#include "foundation/Crypto.h"
#include "foundation/Hex.h"
#include "foundation/Monitor.h"
#include "foundation/Trace.h"
#include "foundation/Utility.h"
#include "messages/SecuritySegments.h"
#include "messages/SegmentStreams.h"
#include "messages/qvFNXMessage.h"
#include "messages/qvFNXMessageBuffer.h"

namespace {

// The security functions of an encryption header. PIN/TAN leaves the ciphering to TLS.
constexpr LONG kEncryptedData = 4;
constexpr LONG kClearData = 998;

// Encrypts the buffer, and gives the session key as only the bank can read it.
BString EncryptUnderNewKey(const IPtr<IFNXMessageBuffer>& buffer, const Signer& signer)
{
    BString sessionKey = signer.Parameter(u"RandomBytes");
    // A non-empty RandomBytes parameter serves as the session key as it is; only without one is a
    // fresh key generated and turned into hex.
    if (sessionKey.IsEmpty())
        sessionKey = QVBinToHex(QV2K3DESGenerateKey());
    // Both calls need the same key string: the buffer is enciphered with it, and the result of the
    // second call is the cryptogram from which the bank recovers it.
    Call(buffer, &IFNXMessageBuffer::Encrypt, sessionKey);
    return Call(signer.Security(), &IFNXSecurity::EncryptSessionKey, fnxBankCipheringKeyID, sessionKey);
}

} // namespace

HRESULT FNXMessage::AddSignature(IFNXCustomer* piCustomer, IFNXSecurity* piSecurity, FNXSignerRole nSignerRole)
{
    return Guarded([&] {
        const Signer signer(piCustomer, piSecurity);
        PrepareSigning(signer);
        const IPtr<IFNXMessageBuffer> buffer = TakeOrBuildBuffer();
        Sign(buffer, signer, nSignerRole);
        // Buffer and state are set only after Sign has returned, so a throw in an earlier step
        // never moves the message on to the signed state.
        m_buffer = buffer;
        m_progress.state = fnxMessageSigned;
    });
}

void FNXMessage::PrepareSigning(const Signer& signer)
{
    // A version already set wins, then the parameter of customer or security, then fnxVersionHBCI.
    // It must be settled before ChooseSignatureMode, which depends on it.
    if (m_progress.hbciVersion == 0)
        m_progress.hbciVersion = ParseLong(signer.CustomerOrSecurityParameter(u"HBCIVersion"));
    if (m_progress.hbciVersion == 0)
        m_progress.hbciVersion = fnxVersionHBCI;
    signer.ChooseSignatureMode(m_progress.hbciVersion);

    LONG& required = m_progress.signaturesRequired;
    switch (m_progress.state) {
    case fnxMessageSent:
    case fnxMessageInit:
        m_progress.state = fnxMessageInit;
        // Without an explicit number, one signature is enough. This and the numbering of the
        // transactions belong to the first signature and are not repeated for later ones.
        if (required == 0)
            required = 1;
        NumberTransactions();
        break;
    case fnxMessageSigned:
        // With two signatures required, the second call finds one and passes, while a third finds
        // two and throws.
        if (std::ssize(m_signatures.Items()) == required)
            throw qvCOM::Error(E_UNEXPECTED, Format(u"AddSignature: Already have all signatures ({})", required));
        break;
    default:
        TraceFormatInFile(u"Warning: AddSignature called with invalid state: {}", LONG{m_progress.state});
    }
}

// Each signature encloses those that were given before it.
void FNXMessage::Sign(const IPtr<IFNXMessageBuffer>& buffer, const Signer& signer, FNXSignerRole role)
{
    const ptrdiff_t earlier = std::ssize(m_signatures.Items());
    SecurityProfile profile = signer.ReadProfile(m_progress.hbciVersion, role);
    const SecurityContext context{signer, profile, m_progress.hbciVersion};

    // The first signature passes -1 here, the second -2, so later headers count backwards. For the
    // trailers, three transactions give 3 and then 4.
    const qvFNXSegmentWrapper header = CreateSignatureHeader(context, role, SegmentNumber(-earlier - 1));
    // The header has to be at the front before the digest is taken, because the digest is that of
    // the signature whose header comes first.
    WriteObjectToMessageBuffer(buffer, header.Get(), 0);
    MessageBufferHook(BufferMoment::BeforeSign, buffer);

    const SecurityProcedure& procedure = profile.Procedure();
    const BString digest = procedure.Digest(buffer);
    const BString value = procedure.IsPinTan() ? signer.SignWithPin(digest, FirstOrder()) : signer.SignWithKey(digest);

    const qvFNXSegmentWrapper trailer =
        CreateSignatureTrailer(context, header, value, SegmentNumber(std::ssize(m_transactions.Items()) + earlier));
    WriteObjectToMessageBuffer(buffer, trailer.Get(), kEndOfBuffer);

    m_signatures.Add(header.Segment(), trailer.Segment());
    // The context refers to this local profile, so it may be moved away only once the trailer is
    // built.
    m_profile = std::move(profile);
    // Of several signers, any may be the one who encrypts.
    m_isProfileCurrent = earlier == 0;
}

IPtr<IFNXSegment> FNXMessage::FirstOrder() const
{
    if (m_transactions.Items().empty())
        return nullptr;
    return Call(m_transactions.Items().front(), &IFNXTransaction::get_OrderSegment);
}

void FNXMessage::Encrypt(const IPtr<IFNXMessageBuffer>& buffer, const Signer& signer)
{
    const BString mode = signer.Parameter(u"EncryptionMode");
    // An empty parameter means 4. Only 998 leaves out the session key; another number still
    // encrypts and goes into the header unchanged.
    const LONG securityFunction = mode.IsEmpty() ? kEncryptedData : ParseLong(mode);

    // Hook and trace come before the buffer's Encrypt call, while the content is still plain.
    MessageBufferHook(BufferMoment::BeforeEncrypt, buffer);
    TraceHbciMessage(buffer);

    BString cryptogram = kNoSessionKey;
    if (securityFunction == kClearData)
        Call(buffer, &IFNXMessageBuffer::Encrypt, kNoSessionKey);
    else
        cryptogram = EncryptUnderNewKey(buffer, signer);

    // The profile that Sign kept is reused after a single signature. Otherwise it is read anew
    // with no particular role, and then kept for further calls.
    if (!m_isProfileCurrent) {
        m_profile = signer.ReadProfile(m_progress.hbciVersion, fnxSignerRoleUnknown);
        m_isProfileCurrent = true;
    }
    const SecurityContext context{signer, m_profile, m_progress.hbciVersion};
    // Inserted after the encryption, so the header itself stays readable in front of the
    // enciphered data.
    WriteObjectToMessageBuffer(buffer, CreateEncryptionHeader(context, securityFunction, cryptogram).Get(), 0);
}
