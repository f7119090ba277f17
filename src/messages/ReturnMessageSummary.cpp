#include "messages/ReturnMessageSummary.h"

#include "hbci/Error.h"
#include "hbci/qvFNXSegmentWrapper.h"
#include "messages/ReturnCodes.h"

namespace {

// A bank that has no newer key answers a key request with a warning or a minor error, which is no news for the user.
constexpr LONG kFirstKeyRequestError = 9100;

constexpr LONG kLastReturnGroup = 99;
constexpr LONG kLastParameterElement = 13;

constexpr LONG kMoreDataAvailable = 3040;
// These count even below the threshold.
constexpr LONG kAlwaysCounted[] = {3010, 3932};

// The entries that the dialog acts on by itself, or that only point at other entries.
struct SilentEntry
{
    LONG code;
    TextView segmentType = {}; // Empty for both.
    TextView textContains = {};
};

constexpr SilentEntry kSilentEntries[] = {
    {3060, u"HIRMG"}, // Mind the warnings within.
    {9050, u"HIRMG"}, // The message has errors within.
    {3050, u"HIRMS"}, // New parameter data follow.
    {3931, {}, u"TAN"},
    {9330, {}, u"TAN"},
    {3920}, // The TAN methods that the user may use follow.
    {3940},
    {3941},
    {9920},
};

template <class Step>
void Attempt(Step step)
{
    try {
        step();
    } catch (const platform::ComError&) {
        // What the step has gathered so far stands.
        return;
    }
}

// Empty for a value that is no text.
BString TextAt(const qvFNXSegmentWrapper& segment, LONG group, LONG element)
{
    Variant value = segment.GetItemAt(group, element);
    return value.vt == VT_BSTR ? value.DetachBString() : BString();
}

// As it follows the text of an entry: ":A,B".
std::u16string ParameterList(const qvFNXSegmentWrapper& segment, LONG group)
{
    std::u16string list;
    for (LONG element = kFirstReturnParameterElement; element <= kLastParameterElement; ++element) {
        const BString parameter = TextAt(segment, group, element);
        if (parameter.IsEmpty())
            break;
        list += list.empty() ? u':' : u',';
        list += parameter.View();
    }
    return list;
}

bool IsSilent(TextView segmentType, LONG code, TextView text, bool hasParameters)
{
    if (code == kMoreDataAvailable && segmentType == u"HIRMS" && hasParameters)
        return true;
    return std::ranges::any_of(kSilentEntries, [&](const SilentEntry& silent) {
        return silent.code == code && (silent.segmentType.empty() || silent.segmentType == segmentType) &&
               text.find(silent.textContains) != TextView::npos;
    });
}

template <class Collection, class Visit>
void ForEach(const IPtr<Collection>& collection, Visit visit)
{
    for (LONG index = 0, count = Call(collection, &Collection::get_Count); index < count; ++index)
        visit(Call(collection, &Collection::get_Item, index));
}

} // namespace

void ReturnMessageSummary::Evaluate(IFNXMessage* response)
{
    *this = {};
    Attempt([&] {
        AddMessageAcknowledgements(response);
        Attempt([&] { AddSignatureAcknowledgements(response); });
        AddTransactionAcknowledgements(response);
        AddOrphanAcknowledgements(response);
    });
}

bool ReturnMessageSummary::IsOk() const
{
    return m_worstCode < kFirstErrorCode;
}

void ReturnMessageSummary::AddMessageAcknowledgements(IFNXMessage* response)
{
    if (const IPtr<IFNXSegment> acknowledgement = Call(response, &IFNXMessage::get_Acknowledgement))
        AddAcknowledgement(acknowledgement, kFirstWarningCode);
    else
        AddText(kCodeNoAcknowledgement, u"Keine Rückmeldung zur Gesamtnachricht!", kFirstWarningCode);
}

void ReturnMessageSummary::AddSignatureAcknowledgements(IFNXMessage* response)
{
    ForEach(Call(response, &IFNXMessage::get_Signatures), [&](const IPtr<IFNXSignature>& signature) {
        AddAcknowledgement(Call(signature, &IFNXSignature::get_SignatureHeaderAcknowledgement), kFirstWarningCode);
        AddAcknowledgement(Call(signature, &IFNXSignature::get_SignatureValueAcknowledgement), kFirstWarningCode);
    });
}

void ReturnMessageSummary::AddTransactionAcknowledgements(IFNXMessage* response)
{
    ForEach(Call(response, &IFNXMessage::get_Transactions), [&](const IPtr<IFNXTransaction>& transaction) {
        const qvFNXSegmentWrapper order = Call(transaction, &IFNXTransaction::get_OrderSegment);
        const bool isKeyRequest = order && order.GetType().View() == u"HKISA";
        AddAcknowledgement(Call(transaction, &IFNXTransaction::get_Acknowledgement),
                           isKeyRequest ? kFirstKeyRequestError : kFirstWarningCode);
    });
}

void ReturnMessageSummary::AddOrphanAcknowledgements(IFNXMessage* response)
{
    ForEach(Call(response, &IFNXMessage::get_OrphanResponseSegments), [&](const qvFNXSegmentWrapper& orphan) {
        if (orphan.GetType().View() == u"HIRMS")
            AddAcknowledgement(orphan, kFirstWarningCode);
    });
}

void ReturnMessageSummary::AddAcknowledgement(const qvFNXSegmentWrapper& segment, LONG threshold)
{
    if (!segment)
        return;
    bool isReadable = false;
    Attempt([&] {
        const BString type = segment.GetType();
        for (LONG group = kFirstReturnGroup; group <= kLastReturnGroup; ++group) {
            const BString digits = TextAt(segment, group, kReturnCodeElement);
            if (digits.IsEmpty())
                return;
            const LONG code = Variant(digits).ToLong();
            isReadable = true;
            const BString text = TextAt(segment, group, kReturnTextElement);
            const std::u16string parameters = ParameterList(segment, group);
            if (!IsSilent(type, code, text, !parameters.empty()))
                AddText(code, std::u16string(text.View()) + parameters, threshold);
        }
    });
    // It may have been a refusal, so it must not pass for a success.
    if (!isReadable)
        AddText(qvHBCI::kStatusUnknown, qvHBCI::ReturnCodeText(qvHBCI::kStatusUnknown), kFirstWarningCode);
}

void ReturnMessageSummary::AddText(LONG code, TextView text, LONG threshold)
{
    if (code >= threshold || std::ranges::count(kAlwaysCounted, code) > 0)
        m_worstCode = std::max(m_worstCode, code);
    if (code >= threshold && !text.empty())
        m_messages += Format(u"{} ({:04})\r\n", text, code).View();
}
