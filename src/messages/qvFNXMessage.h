// One exchange with the bank. It takes orders, is signed and framed for sending, and then sorts the bank's reply into
// its transactions, its signatures, its acknowledgement and its orphans.
#pragma once

#include "messages/Signer.h"
#include "messages/qvFNXSegments.h"
#include "messages/qvFNXSignatures.h"
#include "messages/qvFNXTransactions.h"

// The failure of a reply that is no well-formed answer to the request.
inline constexpr HRESULT kMalformedResponse = qvCOM::ControlError(fnxErrorCantParseMessage);

class FNXMessage final : public frame::IFNXPersistentObjectImpl<CLSID_FNXMessage, IFNXMessage2>
{
public:
    HRESULT get_Transactions(IFNXTransactions** ppiTransactions) override;
    HRESULT get_Acknowledgement(IFNXSegment** ppiSegment) override;
    HRESULT get_Signatures(IFNXSignatures** ppiSignatures) override;
    HRESULT get_OrphanResponseSegments(IFNXSegments** ppiSegments) override;
    HRESULT get_State(FNXMessageStates* pnState) override;
    HRESULT put_NumSignaturesRequired(LONG lCount) override;
    HRESULT get_NumSignaturesRequired(LONG* plCount) override;
    HRESULT get_DialogID(BSTR* psDialogID) override;
    HRESULT get_SequenceNumber(LONG* plSequenceNumber) override;
    HRESULT AddTransaction(IFNXSegment* piOrderSegment) override;
    HRESULT AddSignature(IFNXCustomer* piCustomer, IFNXSecurity* piSecurity, FNXSignerRole nSignerRole) override;
    HRESULT GenerateMessageBuffer(IFNXCustomer* piCustomer, IFNXSecurity* piSecurity, LONG lHBCIVersion, BSTR sDialogID,
                                  LONG lMsgSeqNo, VARIANT_BOOL fEncrypt, IFNXMessageBuffer** ppiBuffer) override;
    HRESULT ParseMessageBuffer(IFNXMessageBuffer* piBuffer, IFNXCustomer* piCustomer, IFNXSecurity* piSecurity,
                               FNXMessageFlags* pnFlags) override;
    HRESULT put_HBCIVersion(LONG lHBCIVersion) override;
    HRESULT get_HBCIVersion(LONG* plHBCIVersion) override;

    void LoadFrom(std::istream& input) override;
    void SaveTo(std::ostream& output) override;

private:
    class Dispatcher;

    // What the first segment of the stored form keeps.
    struct Progress
    {
        FNXMessageStates state = fnxMessageInit;
        LONG signaturesRequired = 0;
        BString dialogID = u"0";
        LONG sequenceNumber = 0;
        LONG hbciVersion = 0;
    };

    // MessageAssembly.cpp
    LONG SegmentNumber(ptrdiff_t fromFirstOrder) const;
    void NumberTransactions();
    IPtr<IFNXMessageBuffer> TakeOrBuildBuffer();
    void PrepareFraming();
    void Frame(const IPtr<IFNXMessageBuffer>& buffer) const;

    // MessageSecurity.cpp
    void PrepareSigning(const Signer& signer);
    void Sign(const IPtr<IFNXMessageBuffer>& buffer, const Signer& signer, FNXSignerRole role);
    IPtr<IFNXSegment> FirstOrder() const;
    void Encrypt(const IPtr<IFNXMessageBuffer>& buffer, const Signer& signer);

    // MessageParsing.cpp
    void RemoveFrame(const IPtr<IFNXMessageBuffer>& buffer);
    void CheckHeader(const IPtr<IFNXMessageBuffer>& buffer);
    void CheckTrailer(const IPtr<IFNXMessageBuffer>& buffer) const;

    // StoredMessage.cpp
    void Reset();
    IPtr<IFNXSegment> StoreProgress() const;
    void RestoreProgress(const IPtr<IFNXSegment>& segment);

    Progress m_progress;
    frame::Contained<FNXTransactions> m_transactions{*this};
    frame::Contained<FNXSignatures> m_signatures{*this};
    ContainedSegments m_orphans{*this};
    IPtr<IFNXSegment> m_acknowledgement;

    // The signed orders, from the first signature until the message is framed.
    IPtr<IFNXMessageBuffer> m_buffer;
    // That of the last signer. Encryption uses it again only while it is current.
    SecurityProfile m_profile;
    bool m_isProfileCurrent = false;
    // The HNSHK segments that were read and still wait for their HNSHA.
    IPtr<IFNXSegment> m_firstPendingHeader;
    IPtr<IFNXSegment> m_secondPendingHeader;
};
