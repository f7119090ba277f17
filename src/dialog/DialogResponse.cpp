// What the dialog makes of the bank's answer: its return codes, and the answers to the dialog's own orders.
#include "dialog/TanMethods.h"
#include "dialog/qvFNXDialog.h"
#include "foundation/MessageText.h"
#include "foundation/Trace.h"
#include "messages/SegmentStreams.h"
#include "messages/qvFNXMessage.h"

namespace {

// Parses the bank's answer, evaluates its return codes and carries the results over to the dialog,
// the customer and the security medium. _ProcessResponse leads: it parses, evaluates the codes for
// the whole message, and then goes through the transactions in their order, since an HKTAN is
// matched with the order before it. A requested TAN is handed to ProcessHITAN; other answers go to
// ProcessTransaction, which picks the handler by order type. The Activity carries the message and
// the bank's signature flag from step to step.
constexpr LONG kCodesWithSecurityFunctions[] = {3920, 9920};

// The separator depends on the place, not on what was appended before: parameters "A", "", "B"
// give "text:A,B", while "", "B" give "text,B".
BString ResultText(const BankReturn& entry)
{
    BString text = entry.text;
    for (size_t place = 0; place < entry.parameters.size(); ++place) {
        if (!entry.parameters[place].IsEmpty())
            text.Append(place == 0 ? u":" : u",").Append(entry.parameters[place]);
    }
    return text;
}

// Unlike in ResultText, the separator depends on the list so far, so "", "A", "B" give "A,B"
// without a leading comma.
BString JoinedParameters(const BankReturn& entry)
{
    BString list;
    for (const BString& parameter : entry.parameters) {
        if (!parameter.IsEmpty())
            list.Append(list.IsEmpty() ? u"" : u",").Append(parameter);
    }
    return list;
}

BString OrderTypeOf(const IPtr<IFNXTransaction>& transaction)
{
    const qvFNXSegmentWrapper order = Call(transaction, &IFNXTransaction::get_OrderSegment);
    return order ? order.GetType() : BString();
}

} // namespace

frame::Task<> FNXDialog::_ProcessResponse(Activity& activity)
{
    // FinTS 4.0 puts a new message in place of the one sent; HBCI parses the answer into the sent
    // message itself.
    if (IsFinTS4())
        activity.message = ParseFinTS4Response(activity.incoming);
    else
        ParseHbciResponse(activity);
    EvaluateHIRMG(activity);
    if (activity.state == fnxDialogBeginning) {
        m_dialogID = Call(activity.message, &IFNXMessage::get_DialogID);
        CollectBankNotices(activity.message);
    }

    Transaction waitingForTan;
    const std::vector<Transaction> transactions = TransactionsOf(activity.message);
    for (const Transaction& transaction : transactions) {
        const LONG code = EvaluateHIRMS(transaction);
        // The request may stand in the answer to the order, in that to the HKTAN or in the
        // message-wide codes. The last match wins, so an HKTAN that asks for the TAN itself
        // becomes its own waitingForTan.
        if ((code == kCodeTanRequired || ResultCode() == kCodeTanRequired) && HandlesTanRequests())
            waitingForTan = transaction;

        const BString orderType = OrderTypeOf(transaction);
        if (waitingForTan && orderType.View() == u"HKTAN") {
            const bool wasChallenged = co_await ProcessHITAN(activity.message, transaction, waitingForTan);
            // After a challenge the remaining transactions of this answer are not processed here;
            // without one the loop goes on.
            if (wasChallenged)
                break;
        } else {
            ProcessTransaction(activity, transaction, orderType);
        }
    }
}

void FNXDialog::ParseHbciResponse(Activity& activity)
{
    TraceHbciMessage(activity.incoming);
    if (Call(activity.incoming, &IFNXMessageBuffer::get_SegmentCount) == 0) {
        TraceFormat(u"_ProcessResponse: Empty response message! Dialog is Aborted!\r\n");
        throw qvCOM::Error(kTransportFailure, LoadMessageText("FNXErrConnectionLost"));
    }
    // Must precede ParseMessageBuffer, which needs the keys to check the answer.
    // ProcessTransaction skips HKISA in this kind of dialog because the import has happened here.
    const bool bringsCipheringKey = m_dialogType == fnxDialogRequestBankKeys && activity.state == fnxDialogBeginning &&
                                    ImportUnverifiedBankKeys(activity.incoming);

    FNXMessageFlags flags{};
    const HRESULT hr =
        activity.message->ParseMessageBuffer(activity.incoming.Get(), m_customer.Get(), m_security.Get(), &flags);
    // Other failures are reported as kMalformedResponse with a readable text; kMalformedResponse
    // itself goes on to CheckHR unchanged.
    if (FAILED(hr) && hr != kMalformedResponse)
        throw qvCOM::Error(kMalformedResponse, LoadMessageText("FNXErrMalformedResponse"));
    CheckHR(hr);

    activity.isSignedByBank = (flags & fnxMessageFlagSignature) != 0;
    // The imported ciphering key is activated only once parsing has succeeded and reported a bank
    // signature.
    if (bringsCipheringKey && activity.isSignedByBank)
        Call(m_security, &IFNXSecurity::ActivateKey, fnxBankCipheringKeyID);
}

// The answer that brings the keys can only be checked with them. True when the ciphering key is among them.
bool FNXDialog::ImportUnverifiedBankKeys(const IPtr<IFNXMessageBuffer>& response)
{
    constexpr LONG kFirstPossibleIndex = 2;
    const LONG trailerIndex = Call(response, &IFNXMessageBuffer::get_SegmentCount) - 1;
    bool hasCipheringKey = false;
    // The first two segments and the trailer are left out: of 6 segments, those at index 2 to 4
    // are examined.
    for (LONG index = kFirstPossibleIndex; index < trailerIndex; ++index) {
        // The right-hand side of |= is evaluated each time, so further HIISA segments are imported
        // even after the ciphering key has been found.
        if (GetRecordInfo(index, response).type == u"HIISA")
            hasCipheringKey |= ImportBankKey(ReadSegmentFromMessageBuffer(index, response)) == fnxBankCipheringKeyID;
    }
    return hasCipheringKey;
}

void FNXDialog::EvaluateHIRMG(Activity& activity)
{
    const IPtr<IFNXSegment> acknowledgement = Call(activity.message, &IFNXMessage::get_Acknowledgement);
    ActivityResult result{acknowledgement ? 0 : kCodeNoAcknowledgement, {}};
    for (const BankReturn& entry : ReturnsOf(acknowledgement)) {
        TakeAllowedSecurityFunctions(entry);
        // Noted apart from the result, because a higher code may hide the end of the dialog there.
        activity.isEndedByBank |= entry.code == kCodeDialogEnded;
        // Among equal codes the first keeps its text.
        if (entry.code > result.code)
            result = {entry.code, ResultText(entry)};
    }
    m_driver->SetResult(std::move(result));
}

// The highest code, unless a TAN is asked for.
LONG FNXDialog::EvaluateHIRMS(const Transaction& transaction)
{
    LONG code = 0;
    for (const BankReturn& entry : ReturnsOf(Call(transaction, &IFNXTransaction::get_Acknowledgement))) {
        TakeAllowedSecurityFunctions(entry);
        // The TAN code replaces even a higher one found earlier, and nothing replaces it
        // afterwards.
        if (entry.code == kCodeTanRequired || (entry.code > code && code != kCodeTanRequired))
            code = entry.code;
    }
    return code;
}

void FNXDialog::TakeAllowedSecurityFunctions(const BankReturn& entry)
{
    if (std::ranges::count(kCodesWithSecurityFunctions, entry.code) == 0)
        return;
    const BString allowed = JoinedParameters(entry);
    // Stored before the check below, which may throw.
    StoreAllowedSecurityFunctions(m_customer, allowed);

    const BString chosen = m_customer.GetField(u"Sicherheitsfunktion");
    // Without a choice of the customer's, the first allowed function becomes the choice, and there
    // is nothing to check.
    if (chosen.IsEmpty()) {
        m_customer.SetField(u"Sicherheitsfunktion", FirstSecurityFunction(allowed));
        return;
    }
    // A synchronisation is how users learn which functions they may choose.
    const bool isAllowed = chosen == kOneStepFunction || std::ranges::count(entry.parameters, chosen) > 0;
    // The one-step function passes even if the bank does not list it.
    if (!isAllowed && m_dialogType != fnxDialogSynchronizeCustomerSystemID)
        ThrowInvalidSecurityFunction(chosen);
}

// In TAN process 1 the challenge is left to TanBeforeOrder, unless this dialog only collects a TAN for another.
bool FNXDialog::HandlesTanRequests() const
{
    return m_tanContext && (m_tanContext->TanProcess == kTanAfterOrder ||
                            (m_tanContext->TanProcess == kTanBeforeOrder && m_parameters.returnTAN == u"1"));
}

// Most banks ask for the TAN in their answer to the HKTAN, which comes after that to the order.
bool FNXDialog::IsTanStepPending(const Message& answer) const
{
    // All transactions are searched because ProcessTransaction asks this while handling the PIN
    // change, before the loop has reached the HKTAN behind it.
    const auto asksForTan = [](const Transaction& transaction) {
        const std::vector<BankReturn> returns = ReturnsOf(Call(transaction, &IFNXTransaction::get_Acknowledgement));
        return std::ranges::count(returns, kCodeTanRequired, &BankReturn::code) > 0;
    };
    return HandlesTanRequests() &&
           (ResultCode() == kCodeTanRequired || std::ranges::any_of(TransactionsOf(answer), asksForTan));
}

void FNXDialog::ProcessTransaction(const Activity& activity, const Transaction& transaction, TextView orderType)
{
    if (orderType == u"HKVVB") {
        ProcessHKVVBResponse(transaction);
    } else if (orderType == u"HKSYN") {
        ProcessHISYN(transaction);
    } else if (orderType == u"HKISA" && m_dialogType != fnxDialogRequestBankKeys) {
        // The key is imported in any case, but activated only if the bank signed the answer.
        if (const FNXKeyIDs key = ProcessHKISAResponse(transaction); key != fnxInvalidKeyID && activity.isSignedByBank)
            Call(m_security, &IFNXSecurity::ActivateKey, key);
    } else if (orderType == u"HKSSP") {
        ProcessHISSP(transaction);
    } else if (orderType == u"HKSAK") {
        ProcessHKSAKResponse(transaction);
    } else if (orderType == u"HKPAE" || orderType == u"DKPAE") {
        // Holds the new PIN only while a TAN is outstanding; otherwise ProcessPinChange returns an
        // empty string, which clears it.
        m_pendingNewPIN = ProcessPinChange(transaction, IsTanStepPending(activity.message));
    }
}

void FNXDialog::ProcessHKVVBResponse(const Transaction& transaction)
{
    constexpr LONG kDialogIdGroup = 4;
    const std::vector<IPtr<IFNXSegment>> segments = ResponseSegmentsOf(transaction);
    for (const qvFNXSegmentWrapper segment : segments) {
        // Overwrites the dialog ID that _ProcessResponse took from the message before it came to
        // the transactions.
        if (IsFinTS4() && segment.IsType(u"HNHBK"))
            m_dialogID = segment.GetString(kDialogIdGroup);
    }
    TakeOverParameterData(segments, m_customer, m_receivedUserData);
}

void FNXDialog::ProcessHISYN(const Transaction& transaction)
{
    constexpr LONG kCustomerSystemIdGroup = 2;
    constexpr LONG kSignatureIdGroup = 4;
    const std::vector<IPtr<IFNXSegment>> segments = ResponseSegmentsOf(transaction);
    if (segments.size() != 1)
        return;
    const qvFNXSegmentWrapper hisyn = segments.front();
    if (hisyn.HasItem(kCustomerSystemIdGroup))
        m_customer.SetCustomerSystemID(m_security.Get(), hisyn.GetString(kCustomerSystemIdGroup));
    // The last group present wins: with groups 2 and 4 filled, the result is the value of group 4.
    for (LONG group = kCustomerSystemIdGroup; group <= kSignatureIdGroup; ++group) {
        if (hisyn.HasItem(group))
            m_synchronizationResult = hisyn.GetItem(group);
    }
}

void FNXDialog::CollectBankNotices(const Message& message)
{
    // Looks at the segments that belong to no order. Notices are added to those already held, and
    // _ProcessResponse asks for them only when the dialog begins.
    for (const qvFNXSegmentWrapper segment : ItemsOf(Call(message, &IFNXMessage::get_OrphanResponseSegments))) {
        if (segment.IsType(u"HIKIM"))
            Call(&m_bankNotices, &IFNXSegments::Add, segment.Get(), frame::kNoPosition);
    }
}
