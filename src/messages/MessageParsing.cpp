// How a message takes the bank's reply apart: from the outside in, first the frame, then the encryption, then the
// signature. What remains is dispatched.

#include "foundation/MessageText.h"
#include "foundation/Trace.h"
#include "foundation/Utility.h"
#include "messages/MessageDispatcher.h"
#include "messages/MessageFrame.h"
#include "messages/SecuritySegments.h"
#include "messages/SegmentStreams.h"
#include "messages/qvFNXMessageBuffer.h"
#include "messages/qvFNXSegment.h"
#include "platform/system/CodePage.h"

namespace {

// The header, the message acknowledgement and the trailer.
constexpr LONG kMinSegmentCount = 3;

// Banks answer with these when they could not read ours.
constexpr TextView kUnknownDialogID = u"unbekannt";
constexpr LONG kUnknownMessageNumber = 9999;

using Buffer = IPtr<IFNXMessageBuffer>;

[[noreturn]] void Reject(TextView reason)
{
    TraceFormat(u"{}\n", reason);
    throw qvCOM::Error(kMalformedResponse, LoadMessageText("FNXErrMalformedResponse"));
}

void Require(bool condition, TextView reason)
{
    if (!condition)
        Reject(reason);
}

void RequireVersion(const qvFNXSegmentWrapper& segment, LONG oldest, LONG newest, TextView reason)
{
    const LONG version = segment.GetVersion();
    Require(version >= oldest && version <= newest, reason);
}

LONG CountOf(const Buffer& buffer)
{
    return Call(buffer, &IFNXMessageBuffer::get_SegmentCount);
}

bool IsRecordOfType(LONG index, const Buffer& buffer, TextView type)
{
    return CountOf(buffer) > 0 && GetRecordInfo(index, buffer).type == type;
}

// A header of any version is accepted, so its body is read with a description that we have. All versions begin alike.
qvFNXSegmentWrapper ReadMessageHeader(const Buffer& buffer)
{
    const std::string text = platform::LowBytes(Call(buffer, &IFNXMessageBuffer::DebugGetSegment, 0));
    return SegmentFromBytes("HNHBK:1:3" + text.substr(std::min(text.find_first_of("+'"), text.size())));
}

BString DecryptSessionKey(const qvFNXSegmentWrapper& encryptionHeader, const IPtr<IFNXSecurity>& security)
{
    const auto [cryptogram, keyVersion] = SessionKeyOf(encryptionHeader);
    if (!security)
        return {};
    const FNXKeyIDs key = SelectUserKeyID(security, u"V", keyVersion);
    return Call(security, &IFNXSecurity::DecryptSessionKey, key != fnxInvalidKeyID ? key : fnxUserCipheringKeyID,
                cryptogram);
}

// False when the reply is not encrypted.
bool Decrypt(const Buffer& buffer, const IPtr<IFNXSecurity>& security)
{
    if (!IsRecordOfType(0, buffer, u"HNVSK"))
        return false;
    Require(CountOf(buffer) == 2, u"_Decrypt: Does not have exactly 2 segments!");
    Require(IsRecordOfType(1, buffer, u"HNVSD"), u"_Decrypt: HNVSK without HNVSD!");

    const qvFNXSegmentWrapper header = ReadSegmentFromMessageBuffer(0, buffer);
    EraseRecord(0, buffer);
    RequireVersion(header, 2, 3, u"HNVSK: Header is not HNVSK version 2 or 3!");
    Call(buffer, &IFNXMessageBuffer::Decrypt, DecryptSessionKey(header, security));
    TraceHbciMessage(buffer);
    return true;
}

void VerifySignature(const IPtr<IFNXSecurity>& security, const BString& digest, const BString& signature)
{
    if (Call(security, &IFNXSecurity::VerifySignature, fnxBankSignatureKeyID, digest, signature))
        return;
    // With PIN/TAN it is TLS that vouches for the bank. The medium is asked, since a forged reply could claim anything.
    if (Call(security, &IFNXSecurity::get_Parameter, u"SecurityProcedureCode") == u"TAN") {
        TraceFormat(u"Warnung: Signaturprüfung für PIN/TAN schlug fehl.\r\n");
        return;
    }
    TraceFormat(u"_Unsign: Invalid Signature!\r\n");
    throw qvCOM::Error(kSecurityError, LoadMessageText("FNXErr22"));
}

// False when the reply is not signed, or when there is no medium to check the signature with.
bool Unsign(const Buffer& buffer, const IPtr<IFNXSecurity>& security, const SecurityProcedure& procedureOfRequest)
{
    if (!IsRecordOfType(0, buffer, u"HNSHK"))
        return false;
    Require(CountOf(buffer) >= 2, u"_Unsign: Less that 2 segments!");
    Require(IsRecordOfType(kLastRecord, buffer, u"HNSHA"), u"_Unsign: HNSHK without HNSHA!");
    if (!security)
        return false;

    const qvFNXSegmentWrapper header = ReadSegmentFromMessageBuffer(0, buffer);
    RequireVersion(header, 3, 4, u"Response: Signature header is not HNSHK version 3!");
    const qvFNXSegmentWrapper trailer = ReadSegmentFromMessageBuffer(kLastRecord, buffer);
    RequireVersion(trailer, 1, 2, u"Response: Signature trailer is not HNSHA version 1!");
    Require(ControlReferenceOf(trailer) == ControlReferenceOf(header),
            u"Response: Signature reference does not refer to header!");

    const SecurityProcedure* const named = ProcedureOf(header);
    EraseRecord(kLastRecord, buffer);
    const BString digest = (named ? *named : procedureOfRequest).Digest(buffer);
    EraseRecord(0, buffer);
    VerifySignature(security, digest, SignatureValueOf(trailer));
    return true;
}

} // namespace

HRESULT FNXMessage::ParseMessageBuffer(IFNXMessageBuffer* piBuffer, IFNXCustomer* /*piCustomer*/,
                                       IFNXSecurity* piSecurity, FNXMessageFlags* pnFlags)
{
    return Returning(pnFlags, [&] {
        const Buffer buffer = piBuffer;
        RemoveFrame(buffer);
        LONG flags = 0;
        if (Decrypt(buffer, piSecurity))
            flags |= fnxMessageFlagEncrypted;
        if (Unsign(buffer, piSecurity, m_profile.Procedure()))
            flags |= fnxMessageFlagSignature;

        // Segments find their places by what they refer to, so a gap in their own numbers does no harm.
        Dispatcher dispatcher(*this, Dispatcher::Source::Response);
        for (LONG index = 0, count = CountOf(buffer); index < count; ++index)
            dispatcher.DispatchSegment(ReadSegmentFromMessageBuffer(index, buffer));
        m_progress.state = piSecurity ? fnxMessageDone : fnxMessageSigned;
        return flags;
    });
}

void FNXMessage::RemoveFrame(const Buffer& buffer)
{
    if (CountOf(buffer) < kMinSegmentCount)
        throw qvCOM::Error(kMalformedResponse, u"Nachricht ungültig, zuwenig Segmente");
    if (IsRecordOfType(0, buffer, u"HNHBK")) {
        CheckHeader(buffer);
        EraseRecord(0, buffer);
    }
    if (IsRecordOfType(kLastRecord, buffer, u"HNHBS")) {
        CheckTrailer(buffer);
        EraseRecord(kLastRecord, buffer);
    }
}

void FNXMessage::CheckHeader(const Buffer& buffer)
{
    Require(GetRecordInfo(0, buffer).number == hnhbk::kSegmentNumber, u"Response: HNHBK has not seqno 1!");
    const qvFNXSegmentWrapper header = ReadMessageHeader(buffer);
    Require(ParseLong(header.GetString(hnhbk::kSizeGroup)) == Call(buffer, &IFNXMessageBuffer::get_Length),
            u"Response: Length in HNHBK does not match!");

    const BString dialogID = header.GetString(hnhbk::kDialogIdGroup);
    const LONG number = header.GetLong(hnhbk::kMessageNumberGroup);
    LONG& ourNumber = m_progress.sequenceNumber;
    if (ourNumber == 0) {
        // This message has sent no request, so it has nothing to compare.
        m_progress.dialogID = dialogID;
        ourNumber = number;
    } else if (ourNumber == 1) {
        // The first answer names the dialog.
        m_progress.dialogID = dialogID;
    } else if (dialogID.View() != kUnknownDialogID) {
        Require(dialogID.View() == m_progress.dialogID.View(), u"Response: DialogID does not match ours!");
        if (number != ourNumber)
            Reject(Format(u"Response: SeqNo {} unexpected (expected {})!", number, ourNumber));
    }
}

void FNXMessage::CheckTrailer(const Buffer& buffer) const
{
    const qvFNXSegmentWrapper trailer = ReadSegmentFromMessageBuffer(kLastRecord, buffer);
    RequireVersion(trailer, 1, 1, u"Response: Trailer is not HNHBS version 1!");
    const LONG number = trailer.GetLong(hnhbs::kMessageNumberGroup);
    Require(number == m_progress.sequenceNumber || number == kUnknownMessageNumber,
            u"Response: Message SeqNo of HNHBS does not match!");
}
