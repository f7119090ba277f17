// How a message numbers its segments and becomes the bytes that go to the bank. With two signatures and one order:
//
//     HNHBK:1  HNSHK:2 (second)  HNSHK:3 (first)  order:4  HNSHA:5 (first)  HNSHA:6 (second)  HNHBS:7

#include "hbci/qvFNXSegmentWrapper.h"
#include "messages/MessageFrame.h"
#include "messages/SegmentStreams.h"
#include "messages/qvFNXMessage.h"
#include "messages/qvFNXMessageBuffer.h"
#include "messages/qvFNXSegment.h"
#include "qvcom/Upcalls.h"

#include <ranges>

namespace {

// UpdateHNHBK overwrites it once the size is known.
constexpr TextView kUnknownSize = u"000000000000";

} // namespace

// Without customer and medium, a buffer that is already there goes out as it is. Otherwise the
// held buffer, or a newly built one, is encrypted if asked and then framed. The result goes to the
// caller and is not put back into m_buffer.
HRESULT FNXMessage::GenerateMessageBuffer(IFNXCustomer* piCustomer, IFNXSecurity* piSecurity, LONG lHBCIVersion,
                                          BSTR sDialogID, LONG lMsgSeqNo, VARIANT_BOOL fEncrypt,
                                          IFNXMessageBuffer** ppiBuffer)
{
    return Returning(ppiBuffer, [&] {
        if (!piCustomer && !piSecurity && m_buffer)
            return m_buffer;

        m_progress.hbciVersion = lHBCIVersion;
        // Must come before the buffer is taken: it numbers the orders that a new buffer will
        // contain, and if it throws, m_buffer is still in place.
        PrepareFraming();
        IPtr<IFNXMessageBuffer> buffer = TakeOrBuildBuffer();
        if (fEncrypt)
            Encrypt(buffer, Signer(piCustomer, piSecurity));
        // Frame reads both values from m_progress. It runs after Encrypt, so header and trailer
        // stay outside the encrypted part.
        m_progress.dialogID = sDialogID;
        m_progress.sequenceNumber = lMsgSeqNo;
        Frame(buffer);
        m_progress.state = fnxMessageSent;
        return buffer;
    });
}

// The number of the segment that stands so many places after the first order, or before it.
LONG FNXMessage::SegmentNumber(ptrdiff_t fromFirstOrder) const
{
    // Added up as ptrdiff_t, so that the check sees the full value before it is narrowed to LONG.
    // With two signatures required, the first order gets 1 + 2 + 1 + 0 = 4, and the place before
    // it is 3.
    const ptrdiff_t number = hnhbk::kSegmentNumber + ptrdiff_t{m_progress.signaturesRequired} + 1 + fromFirstOrder;
    if (!std::in_range<LONG>(number))
        throw qvCOM::Exception(DISP_E_OVERFLOW);
    return static_cast<LONG>(number);
}

void FNXMessage::NumberTransactions()
{
    for (ptrdiff_t position = 0; const IPtr<IFNXTransaction>& transaction : m_transactions.Items())
        Call(Call(transaction, &IFNXTransaction::get_OrderSegment), &IFNXSegment::put_SeqNo, SegmentNumber(position++));
}

// Whoever works on the buffer takes it out of the message, so that a failure leaves nothing half done behind.
IPtr<IFNXMessageBuffer> FNXMessage::TakeOrBuildBuffer()
{
    if (m_buffer)
        return std::exchange(m_buffer, nullptr);

    IPtr<IFNXMessageBuffer> buffer = CreateMessageBuffer();
    const auto append = [&](const IPtr<IFNXSegment>& segment) {
        WriteObjectToMessageBuffer(buffer, segment.Get(), kEndOfBuffer);
    };
    // The last signature's header is written first, while the trailers below follow list order, so
    // the pairs nest around the orders.
    for (const IPtr<IFNXSignature>& signature : m_signatures.Items() | std::views::reverse)
        append(Call(signature, &IFNXSignature::get_SignatureHeaderSegment));
    for (const IPtr<IFNXTransaction>& transaction : m_transactions.Items())
        append(Call(transaction, &IFNXTransaction::get_OrderSegment));
    for (const IPtr<IFNXSignature>& signature : m_signatures.Items())
        append(Call(signature, &IFNXSignature::get_SignatureValueSegment));
    return buffer;
}

void FNXMessage::PrepareFraming()
{
    FNXMessageStates& state = m_progress.state;
    if (state != fnxMessageInit && state != fnxMessageSigned) {
        TraceFormatInFile(u"Warning: GenerateMessageBuffer called with invalid state: {}. Reset to fnxMessageInit.",
                          LONG{state});
        state = fnxMessageInit;
    }
    // Orders of a signed message keep their numbers, since the signature covers the segments with
    // their heads.
    if (state == fnxMessageInit)
        NumberTransactions();
    // SegmentNumber leaves room for the signatures required, while Frame counts those present. If
    // the two differed, the numbers would no longer run without gaps.
    if (std::ssize(m_signatures.Items()) != m_progress.signaturesRequired)
        throw qvCOM::Error(kSecurityError, u"Anzahl Signaturen ist falsch");
}

void FNXMessage::Frame(const IPtr<IFNXMessageBuffer>& buffer) const
{
    const qvFNXSegmentWrapper header(u"HNHBK", m_progress.hbciVersion);
    header.SetSeqNo(hnhbk::kSegmentNumber);
    const SegmentSetter headerValues(header.Get());
    headerValues.Put(BString(kUnknownSize), hnhbk::kSizeGroup);
    headerValues.Put(m_progress.hbciVersion, hnhbk::kHbciVersionGroup);
    headerValues.Put(m_progress.dialogID, hnhbk::kDialogIdGroup);
    headerValues.Put(m_progress.sequenceNumber, hnhbk::kMessageNumberGroup);
    WriteObjectToMessageBuffer(buffer, header.Get(), 0);

    const qvFNXSegmentWrapper trailer(u"HNHBS", m_progress.hbciVersion);
    // Counted from the lists and not from the records in the buffer, which encryption may have
    // changed. One order and two signatures give 4 + 3 = 7.
    trailer.SetSeqNo(SegmentNumber(std::ssize(m_transactions.Items()) + std::ssize(m_signatures.Items())));
    PutSegmentItem(trailer.Get(), m_progress.sequenceNumber, hnhbs::kMessageNumberGroup);
    WriteObjectToMessageBuffer(buffer, trailer.Get(), kEndOfBuffer);

    // Comes last, since the size in the header has to include the trailer.
    Call(Query<IFNXMessageBuffer2>(buffer), &IFNXMessageBuffer2::UpdateHNHBK);
}
