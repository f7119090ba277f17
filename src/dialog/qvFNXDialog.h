// One dialog with a bank: the messages from an initialisation to a dialog end. Only CreateDialog makes one.
//
// Each exchange of a message and its answer is an activity. A procedure that needs one awaits RunActivity, and so is
// written once for the synchronous and the asynchronous mode; DialogDriver.h tells who runs it when.
#pragma once

#include "banking/OrderRunner.h"
#include "banking/TanMethodParameters.h"
#include "dialog/DialogDriver.h"
#include "dialog/KeySegments.h"
#include "dialog/Messages.h"
#include "dialog/ParameterData.h"
#include "dialog/ProductInfo.h"
#include "dialog/TanSegments.h"
#include "dialog/TransportBinding.h"
#include "dialog/qvFNXChallenge.h"
#include "foundation/qvFNXCustomerWrapper.h"
#include "messages/qvFNXSegments.h"

class FinTS4Converter;

class FNXDialog final
    : public frame::Object<CLSID_FNXDialog, IFNXDialog1, ISupportErrorInfo, frame::EventSource<DFNXDialogEvents>>
{
public:
    FNXDialog();
    void InitDialog(IFNXCustomer* customer, IPtr<IFNXTransport> transport, IPtr<IFNXSecurity> security);
    // Makes this dialog send nothing more once the other has been aborted.
    void ShareAbortOf(const FNXDialog& principal) { m_driver->ShareAbortOf(principal.m_driver); }

    HRESULT BeginDialog(FNXDialogTypes nDialogType, BSTR sCustomerID, IFNXMessage* paBeginDialogMessage,
                        IFNXMessage** ppiMessage) override;
    HRESULT EndDialog(IFNXMessage* paEndDialogMessage, IFNXMessage** ppiMessage) override;
    HRESULT ExecuteMessage(IFNXMessage* paMessage) override;
    HRESULT ExecuteSpecial(FNXSpecialTransactionTypes nTransactionType, IFNXMessage* piMessage,
                           IFNXMessage** ppiMessage) override;
    HRESULT ExecuteSegment(IFNXSegment* piSegment, IFNXMessage** ppiMessage) override;
    HRESULT ChangeSecurityMedia(IFNXSecurity* piSecurity, FNXSpecialTransactionTypes nTransactionType,
                                IFNXMessage* piMessage, IFNXMessage** ppiMessage) override;
    HRESULT Abort() override;

    HRESULT put_State(FNXDialogStates nState) override;
    HRESULT get_State(FNXDialogStates* pnState) override;
    HRESULT put_DialogType(FNXDialogTypes nDialogType) override;
    HRESULT get_DialogType(FNXDialogTypes* pnDialogType) override;
    HRESULT put_CustomerID(BSTR sCustomerID) override;
    HRESULT get_CustomerID(BSTR* psCustomerID) override;
    HRESULT put_DialogID(BSTR sDialogID) override;
    HRESULT get_DialogID(BSTR* psDialogID) override;
    HRESULT put_NextMessageSeqNo(LONG lNextMessageSeqNo) override;
    HRESULT get_NextMessageSeqNo(LONG* plNextMessageSeqNo) override;
    HRESULT get_HBCIResultCode(LONG* plHBCIResultCode) override;
    HRESULT get_HBCIResult(BSTR* psHBCIResult) override;
    HRESULT get_BankNotices(IFNXSegments** ppiBankNotices) override;
    HRESULT get_SynchronizationResult(VARIANT* pvSynchronizationResult) override;
    HRESULT put_HBCIVersion(LONG lHBCIVersion) override;
    HRESULT get_HBCIVersion(LONG* plHBCIVersion) override;
    HRESULT put_Language(FNXDialogLanguages nLanguage) override;
    HRESULT get_Language(FNXDialogLanguages* pnLanguage) override;
    HRESULT put_AutoSignature(VARIANT_BOOL fAutoSignature) override;
    HRESULT get_AutoSignature(VARIANT_BOOL* pfAutoSignature) override;
    HRESULT put_Timeout(LONG lTimeout) override;
    HRESULT get_Timeout(LONG* plTimeout) override;
    HRESULT put_Asynchronous(VARIANT_BOOL fAsynchronous) override;
    HRESULT get_Asynchronous(VARIANT_BOOL* pfAsynchronous) override;
    HRESULT get_Customer(IFNXCustomer** ppiCustomer) override;
    HRESULT get_Security(IFNXSecurity** ppiSecurity) override;
    HRESULT get_Transport(IFNXTransport** ppiTransport) override;
    HRESULT put_Parameter(BSTR sName, BSTR sValue) override;
    HRESULT get_Parameter(BSTR sName, BSTR* psValue) override;

private:
    template <class T = void>
    using Task = frame::Task<T>;
    using Message = IPtr<IFNXMessage>;
    using Transaction = IPtr<IFNXTransaction>;

    struct BeginRequest
    {
        FNXDialogTypes type;
        BString customerID;
        Message message; // Empty unless the host has built its own.
    };

    struct Initialisation
    {
        Message message;
        bool hasCustomerChanged;
    };

    struct Activity
    {
        FNXDialogStates state = fnxDialogExecuting;
        Message message;
        IPtr<IFNXMessageBuffer> outgoing;
        IPtr<IFNXMessageBuffer> incoming;
        bool isConnecting = false;
        bool isSignedByBank = false;
        bool isEndedByBank = false;
        DialogDriver::Deadline deadline;
        LONG startTime = 0;
        LONG sendTime = 0;
    };

    enum class OrderRoad
    {
        StillToSend,
        Finished // The order has gone through another dialog, or the bank has refused the TAN step.
    };

    // The user's answer to a challenge.
    struct TanEntry
    {
        BString tan;
        BString storno; // "1" withdraws the order.
        bool cosignsInOwnDialog = false;
    };

    enum class KeyRequest
    {
        Named,
        Anonymous
    };

    enum class SynchronizationMode : LONG
    {
        CustomerSystemID = 0,
        MessageSeqNo = 1,
        SignatureID = 2
    };

    struct Parameters
    {
        BString asynchronSignature;
        BString returnTAN;
        BString tan;
        BString storno;
        BString supplyKeyVersion;
        LONG parentWindow = 0;
    };

    // qvFNXDialog.cpp
    void FinalRelease() override;
    void SetDialogType(FNXDialogTypes type);
    bool IsAnonymousDialog() const;
    bool IsSynchronizationDialog() const;
    bool IsFinTS4() const { return m_hbciVersion >= kFinTS4Version; }
    LONG ResultCode() const { return m_driver->Result().code; }
    BString* FindParameter(TextView name);
    // The customer's field; when that is empty, the medium's parameter.
    BString CustomerOrSecurityParameter(TextView name) const;
    // The bank code that the bank wants to see in segments.
    BString BankCodeForSegments() const;

    // DialogFactory.cpp
    void AdoptSecurityProcedure();
    void CheckBankKeys();

    // DialogBeginning.cpp
    void StartOver(const BeginRequest& request);
    bool AdoptMediumParameter(TextView name);
    Initialisation PrepareInitialisation(const BeginRequest& request);
    void ChooseSecurityFunction();
    bool LacksPinTanBankKeys() const;
    Message NewInitialisationMessage();
    Task<Message> Initialise(BeginRequest request, Initialisation initialisation);
    // Whether this dialog decides on the account update, and whether the customer takes one.
    bool MayUpdateAccounts() const;
    bool WantsAccountUpdate() const;
    bool NoteAccountUpdateDone(bool isDone);
    Task<> UpdateAccounts();
    Task<OrderAnswer> ExecuteForCustomer(IPtr<IFNXSegment> order);

    // DialogOperations.cpp
    DialogDriver::Turn TakeTurnWhenReady();
    Message Perform(DialogDriver::Turn& turn, Message message, Task<Message> operation);
    void ResetTanState();
    Task<Message> Execute(Message message);
    Task<Message> ExecuteOrder(Message message, IPtr<IFNXSegment> order);
    Message ExecuteGivenMessage(DialogDriver::Turn& turn, const Message& message);
    bool SendsEndMessage() const;

    // DialogActivity.cpp
    // Sends the message and processes the answer. Gives the message that holds the answer: for FinTS 4.0 a new one,
    // else the same. A failure before the transport has started changes no state; a later one ends the dialog Aborted.
    Task<Message> RunActivity(FNXDialogStates state, Message message);
    // The same from within the processing of an answer, whose activity goes on afterwards.
    Task<Message> RunNestedActivity(Message message);
    Task<OrderRoad> StartSending(Activity& activity);
    void SendReceiveBuffers(const Activity& activity);
    Task<FNXDialogStates> Exchange(Activity& activity);
    Task<> Await(TransportEvent expected, DialogDriver::Deadline deadline);

    // DialogPreparation.cpp
    Task<OrderRoad> PrepareTan(Message message);
    // Empty when the TAN method needs none.
    BString GetTanMediumName() const;
    void BuildHKTAN(const Message& message, const OrderAnnouncement& announcement) const;
    void Sign(const Activity& activity);
    IPtr<IFNXMessageBuffer> BuildHbciRequest(const Activity& activity);

    // DialogResponse.cpp
    Task<> _ProcessResponse(Activity& activity);
    void ParseHbciResponse(Activity& activity);
    bool ImportUnverifiedBankKeys(const IPtr<IFNXMessageBuffer>& response);
    void EvaluateHIRMG(Activity& activity);
    LONG EvaluateHIRMS(const Transaction& transaction);
    void TakeAllowedSecurityFunctions(const BankReturn& entry);
    bool HandlesTanRequests() const;
    bool IsTanStepPending(const Message& answer) const;
    void ProcessTransaction(const Activity& activity, const Transaction& transaction, TextView orderType);
    void ProcessHKVVBResponse(const Transaction& transaction);
    void ProcessHISYN(const Transaction& transaction);
    void CollectBankNotices(const Message& message);

    // DialogSegments.cpp
    void BuildHKIDN(const Message& message) const;
    void BuildHKVVB(const Message& message) const;
    void BuildHKSYN(const Message& message, SynchronizationMode mode) const;
    void BuildHKEND(const Message& message) const;
    BString CustomerSystemIDToSend() const;

    // DialogKeyOrders.cpp
    // With the user as its owner. Without a medium, its number and version are unknown.
    KeyName NameOfKey(FNXKeyIDs key, const IPtr<IFNXSecurity>& medium) const;
    void BuildHKISA(const Message& message, FNXKeyIDs key, KeyRequest request) const;
    // The requests that the security procedure needs in an initialisation; often none.
    void AddBankKeyRequests(const Message& message) const;
    // Submits a key of `medium`, which need not be the dialog's.
    void BuildHKSAK(const Message& message, FNXKeyIDs key, const IPtr<IFNXSecurity>& medium) const;
    void BuildHKSSP(const Message& message);

    // DialogKeyAnswers.cpp
    // These two give the key that they have imported; the second may give fnxInvalidKeyID.
    FNXKeyIDs ImportBankKey(const qvFNXSegmentWrapper& hiisa);
    FNXKeyIDs ProcessHKISAResponse(const Transaction& transaction);
    void ProcessHISSP(const Transaction& transaction);
    void ProcessHKSAKResponse(const Transaction& transaction);
    // Gives the new PIN when it has to wait for the TAN step.
    BString ProcessPinChange(const Transaction& transaction, bool isTanStepPending);

    // DialogTanBeforeOrder.cpp
    // Fetches the TANs for the unsigned message, which needs at least one, and signs it.
    Task<OrderRoad> TanBeforeOrder(Message orderMessage);
    // Adds the next signature. The last one also sends the order.
    void CosignBeforeOrder(const Message& orderMessage, OrderAnnouncement announcement);

    // DialogTanAfterOrder.cpp
    // Answers the challenge that has come for `hktan`, a transaction of `message`, on behalf of the `waiting` one.
    // False when there is no challenge.
    Task<bool> ProcessHITAN(Message message, Transaction hktan, Transaction waiting);
    TanEntry AskForTanEntry(const qvFNXSegmentWrapper& hitan, TextView warnings);
    Task<> AnswerChallenge(qvFNXSegmentWrapper hitan, TanEntry entry);
    // These two give the message with the bank's answer. They give none when that was a further challenge, whose own
    // ProcessHITAN has concluded the order.
    Task<Message> CosignAfterOrder(qvFNXSegmentWrapper hitan, bool usesOwnDialog);
    Task<Message> SendTanStep(Message message);
    void ConcludeOrder(const Message& lastAnswer);

    // DialogFinTS4.cpp
    // Also sets m_finTS4Request.
    IPtr<IFNXMessageBuffer> FinTS4Request(FNXDialogStates state, const Message& message);
    BString FinTS4CustomData() const;
    // The XML of the message's first order, signed if need be; empty when it has none.
    BString FinTS4Order(const FinTS4Converter& converter, FNXDialogStates state, const Message& message,
                        const BString& customData) const;
    // Adds what opens and what ends a dialog.
    BString WithDialogControl(const FinTS4Converter& converter, FNXDialogStates state, BString part);
    Message ParseFinTS4Response(const IPtr<IFNXMessageBuffer>& response);
    void TraceCustomerRecord() const;

    // DialogWebScraping.cpp. No activity runs here, and a failure ends the dialog Aborted.
    // Sets m_webScraping, and gives the answer to the initialisation.
    Message CreateWebScrapingDialog(FNXDialogTypes type, TextView customerID);
    // Merges the answer to the order into the message.
    void WebScrapingExecute(const IPtr<IFNXSegment>& order, const Message& message);
    void EndWebScrapingDialog();

    const std::shared_ptr<DialogDriver> m_driver;
    qvFNXCustomerWrapper m_customer;
    IPtr<IFNXSecurity> m_security; // May be empty.
    TransportBinding m_transport;

    BString m_securityProcedureCode;
    BString m_securityProcedureVersion;
    bool m_needsCustomerSystemID = false;
    ProductInfo m_product;
    LONG m_hbciVersion = fnxVersionHBCI;
    FNXDialogLanguages m_language;
    LONG m_timeout;
    bool m_isAsynchronous = false;
    Parameters m_parameters;

    FNXDialogTypes m_dialogType = fnxDialogNone;
    bool m_autoSignature = false;
    bool m_encrypt = true;
    BString m_customerID;
    BString m_dialogID;
    LONG m_nextMessageSeqNo = 0;
    Variant m_synchronizationResult;
    ContainedSegments m_bankNotices{*this};
    ReceivedUserData m_receivedUserData;
    bool m_secondBeginDone = false;

    std::optional<TanMethodParameters> m_tanContext; // Only with a two-step TAN method.
    BString m_pendingNewPIN;                         // Takes effect after the TAN step; ends with its operation.
    FNXChallenge m_challenge;

    BString m_finTS4Request;
    BString m_datagram;
    IPtr<IFNXWebScraping> m_webScraping;
};
