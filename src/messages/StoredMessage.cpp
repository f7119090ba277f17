// The stored form of a message: a QVMSG segment, and then all segments of the message in their wire text. Loading
// dispatches them as if they were a reply. Neither a PIN, old or new, nor the TAN of a signature is stored.

#include "foundation/Utility.h"
#include "messages/MessageDispatcher.h"
#include "messages/SecuritySegments.h"
#include "messages/qvFNXSegment.h"

#include <ostream>

namespace {

constexpr LONG kStoredFormVersion = 2;

constexpr LONG kStateGroup = 2;
constexpr LONG kSignaturesRequiredGroup = 3;
constexpr LONG kDialogIdGroup = 4;
constexpr LONG kSequenceNumberGroup = 5;
constexpr LONG kHbciVersionGroup = 6;

void WriteIfPresent(std::ostream& output, const IPtr<IFNXSegment>& segment)
{
    if (segment)
        output << SegmentBytes(segment.Get());
}

// The new PIN is all that a PIN change holds, so only its head is left.
IPtr<IFNXSegment> WithoutNewPin(const qvFNXSegmentWrapper& order)
{
    if (!order || !(order.IsType(u"HKPAE") || order.IsType(u"DKPAE")))
        return order.Segment();
    const std::string text = SegmentBytes(order.Get());
    return SegmentFromBytes(text.substr(0, text.find_first_of("+'")) + '\'');
}

void WriteTransaction(std::ostream& output, const IPtr<IFNXTransaction>& transaction)
{
    WriteIfPresent(output, WithoutNewPin(Call(transaction, &IFNXTransaction::get_OrderSegment)));
    WriteIfPresent(output, Call(transaction, &IFNXTransaction::get_Acknowledgement));
    output << frame::SaveObjectToBytes(Call(transaction, &IFNXTransaction::get_ResponseSegments).Get());
}

void WriteSignature(std::ostream& output, const IPtr<IFNXSignature>& signature)
{
    WriteIfPresent(output, Call(signature, &IFNXSignature::get_SignatureHeaderSegment));
    WriteIfPresent(output, WithoutPinAndTan(Call(signature, &IFNXSignature::get_SignatureValueSegment)).Segment());
    WriteIfPresent(output, Call(signature, &IFNXSignature::get_SignatureHeaderAcknowledgement));
    WriteIfPresent(output, Call(signature, &IFNXSignature::get_SignatureValueAcknowledgement));
}

} // namespace

void FNXMessage::SaveTo(std::ostream& output)
{
    WriteIfPresent(output, StoreProgress());
    for (const IPtr<IFNXTransaction>& transaction : m_transactions.Items())
        WriteTransaction(output, transaction);
    for (const IPtr<IFNXSignature>& signature : m_signatures.Items())
        WriteSignature(output, signature);
    m_orphans.SaveTo(output);
    WriteIfPresent(output, m_acknowledgement);
}

void FNXMessage::LoadFrom(std::istream& input)
{
    Reset();
    Dispatcher dispatcher(*this, Dispatcher::Source::StoredForm);
    while (!SkipWhitespace(input)) {
        const IPtr<FNXSegment> segment = frame::Make<FNXSegment>();
        segment->LoadFrom(input);
        dispatcher.DispatchSegment(segment);
    }
}

void FNXMessage::Reset()
{
    m_progress = {};
    m_transactions.Items().clear();
    m_signatures.Items().clear();
    m_orphans.Items().clear();
    m_acknowledgement = nullptr;
    m_buffer = nullptr;
    m_profile = {};
    m_isProfileCurrent = false;
    m_firstPendingHeader = nullptr;
    m_secondPendingHeader = nullptr;
}

IPtr<IFNXSegment> FNXMessage::StoreProgress() const
{
    const qvFNXSegmentWrapper segment(u"QVMSG", kStoredFormVersion);
    segment.SetLong(m_progress.state, kStateGroup);
    segment.SetLong(m_progress.signaturesRequired, kSignaturesRequiredGroup);
    segment.SetString(m_progress.dialogID, kDialogIdGroup);
    segment.SetLong(m_progress.sequenceNumber, kSequenceNumberGroup);
    segment.SetLong(m_progress.hbciVersion, kHbciVersionGroup);
    return segment.Segment();
}

void FNXMessage::RestoreProgress(const IPtr<IFNXSegment>& segment)
{
    const qvFNXSegmentWrapper stored(segment);
    m_progress = {.state = static_cast<FNXMessageStates>(stored.GetLong(kStateGroup)),
                  .signaturesRequired = stored.GetLong(kSignaturesRequiredGroup),
                  .dialogID = stored.GetString(kDialogIdGroup),
                  .sequenceNumber = stored.GetLong(kSequenceNumberGroup),
                  .hbciVersion = stored.GetLong(kHbciVersionGroup)};
}
