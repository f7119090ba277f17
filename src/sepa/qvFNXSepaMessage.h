// One pain document with its orders, and the order segment that carries it to the bank. Its stream form is the document
// in UTF-8.
#pragma once

#include "frame/PersistentObject.h"
#include "messages/SegmentPayload.h"
#include "sepa/BankFormats.h"
#include "sepa/qvFNXSepaOrders.h"

class FNXSepaMessage final : public frame::IFNXPersistentObjectImpl<CLSID_FNXSepaMessage, IFNXSepaMessage1>,
                             public SegmentPayload
{
public:
    ULONG Release() override { return ReleasePayload(); }

    HRESULT put_Segment(IFNXSegment* piSegment) override;
    HRESULT get_Segment(IFNXSegment** ppiSegment) override;
    HRESULT put_FromAccount(IFNXAccount* piAccount) override;
    HRESULT get_FromAccount(IFNXAccount** ppiAccount) override;
    HRESULT put_ExecutionDate(DATE dtExecutionDate) override;
    HRESULT get_ExecutionDate(DATE* pdtExecutionDate) override;
    HRESULT put_Recipient(IFNXAccount* piAccount) override;
    HRESULT get_Recipient(IFNXAccount** ppiAccount) override;
    HRESULT get_xml(BSTR* psXML) override;
    HRESULT LoadXML(BSTR sXML) override;
    HRESULT get_Descriptor(BSTR* psDescriptor) override;
    HRESULT put_Descriptor(BSTR sDescriptor) override;
    HRESULT SetValue(BSTR sPath, BSTR sValue) override;
    HRESULT GetValue(BSTR sPath, BSTR* psValue) override;
    HRESULT get_Orders(IFNXSepaOrders** ppiOrders) override;
    HRESULT Verify(BSTR* psReason) override;
    HRESULT IsIBANValid(BSTR sIBAN, VARIANT_BOOL* pfValid) override;

    HRESULT put_BtchBookg(VARIANT_BOOL fBtchBookg) override;
    HRESULT get_BtchBookg(VARIANT_BOOL* pfBtchBookg) override;
    HRESULT put_InstrPrty(BSTR sInstrPrty) override;
    HRESULT get_InstrPrty(BSTR* psInstrPrty) override;
    HRESULT put_CtgyPurp(BSTR sCtgyPurp) override;
    HRESULT get_CtgyPurp(BSTR* psCtgyPurp) override;
    HRESULT put_PstlAdrCtry(BSTR sPstlAdrCtry) override;
    HRESULT get_PstlAdrCtry(BSTR* psPstlAdrCtry) override;
    HRESULT put_PstlAdrLine(BSTR sPstlAdrLine) override;
    HRESULT get_PstlAdrLine(BSTR* psPstlAdrLine) override;
    HRESULT put_UltmtName(BSTR sUltmtName) override;
    HRESULT get_UltmtName(BSTR* psUltmtName) override;
    HRESULT put_UltmtId(BSTR sUltmtId) override;
    HRESULT get_UltmtId(BSTR* psUltmtId) override;
    HRESULT put_SequenceType(BSTR sSequenceType) override;
    HRESULT get_SequenceType(BSTR* psSequenceType) override;
    HRESULT put_LclInstrm(BSTR sLclInstrm) override;
    HRESULT get_LclInstrm(BSTR* psLclInstrm) override;

    void LoadFrom(std::istream& input) override;
    void SaveTo(std::ostream& output) override;

    // With a new transaction element, for the collection to keep.
    IPtr<FNXSepaOrder> CreateSepaOrder();

private:
    void FinalConstruct() override;
    IDispatch* AsValue() override { return static_cast<IFNXSepaMessage1*>(this); }
    ULONG DropReference() override { return ReleaseReference(); }

    // Initialises from the segment when there is none yet.
    const PainDocument& Document();
    std::u16string Read(const PainProperty& property);
    void Write(const PainProperty& property, TextView value);
    void UpdateGroupHeaderTotals();
    std::optional<std::u16string> ReasonWhyInvalid();

    // In SepaInitialization.cpp. An initialisation that fails changes nothing.
    void InitializeMessage(); // In the version that suits the segment and the bank.
    void InitializeMessage(const PainVersion& version);
    void InitializeMessage(const xml::Document& xml);
    void Adopt(std::shared_ptr<const PainDocument> document, FNXSepaOrders::List orders);
    void AttachTo(const IPtr<IFNXSegment>& segment);
    void LoadStoredMessage();
    void UpdateDescriptor();
    void ApplyDescriptor(const SepaDescriptor& descriptor, bool isOtherVersion);
    void WriteAccountToSegment() const;

    std::shared_ptr<const PainDocument> m_document; // Null until the first initialisation.
    IPtr<IFNXAccount> m_fromAccount;
    IPtr<IFNXAccount> m_recipient;
    IPtr<FNXSepaOrders> m_orders;
    BString m_writtenDescriptor; // What this object, and not the host, has put into the segment.
    bool m_nationalAccountAllowed = false;
};
