// One transfer or debit. Its transaction element is the only store of its data, but for the other party's account.
#pragma once

#include "frame/Object.h"
#include "sepa/PainDocument.h"

class FNXSepaOrder final : public frame::Object<CLSID_FNXSepaOrder, IFNXSepaOrder1, ISupportErrorInfo>
{
public:
    FNXSepaOrder() = default;
    FNXSepaOrder(frame::Link<IFNXSepaMessage> message, std::shared_ptr<const PainDocument> document,
                 PainElement transaction, IPtr<IFNXAccount> toAccount);

    HRESULT get_Message(IFNXSepaMessage** ppiMessage) override;
    HRESULT put_ToAccount(IFNXAccount* piAccount) override;
    HRESULT get_ToAccount(IFNXAccount** ppiAccount) override;
    HRESULT put_Amount(CURRENCY cyAmount) override;
    HRESULT get_Amount(CURRENCY* pcyAmount) override;
    HRESULT put_CurrencyCode(BSTR sCurrencyCode) override;
    HRESULT get_CurrencyCode(BSTR* psCurrencyCode) override;
    HRESULT put_Purpose(BSTR sPurpose) override;
    HRESULT get_Purpose(BSTR* psPurpose) override;
    HRESULT SetValue(BSTR sPath, BSTR sValue) override;
    HRESULT GetValue(BSTR sPath, BSTR* psValue) override;
    HRESULT get_xml(BSTR* psXML) override;

    HRESULT put_EndToEndId(BSTR sEndToEndId) override;
    HRESULT get_EndToEndId(BSTR* psEndToEndId) override;
    HRESULT put_PmtInfId(BSTR sPmtInfId) override;
    HRESULT get_PmtInfId(BSTR* psPmtInfId) override;
    HRESULT put_CreditorId(BSTR sCreditorId) override;
    HRESULT get_CreditorId(BSTR* psCreditorId) override;
    HRESULT put_MandateDate(DATE dtMandateDate) override;
    HRESULT get_MandateDate(DATE* pdtMandateDate) override;
    HRESULT put_AmdmntInd(VARIANT_BOOL fAmdmntInd) override;
    HRESULT get_AmdmntInd(VARIANT_BOOL* pfAmdmntInd) override;
    HRESULT put_MandateId(BSTR sMandateId) override;
    HRESULT get_MandateId(BSTR* psMandateId) override;
    HRESULT put_InstrId(BSTR sInstrId) override;
    HRESULT get_InstrId(BSTR* psInstrId) override;
    HRESULT put_UltmtDbtrName(BSTR sUltmtDbtrName) override;
    HRESULT get_UltmtDbtrName(BSTR* psUltmtDbtrName) override;
    HRESULT put_UltmtDbtrId(BSTR sUltmtDbtrId) override;
    HRESULT get_UltmtDbtrId(BSTR* psUltmtDbtrId) override;
    HRESULT put_PstlAdrCtry(BSTR sPstlAdrCtry) override;
    HRESULT get_PstlAdrCtry(BSTR* psPstlAdrCtry) override;
    HRESULT put_PstlAdrLine(BSTR sPstlAdrLine) override;
    HRESULT get_PstlAdrLine(BSTR* psPstlAdrLine) override;
    HRESULT put_UltmtCdtrName(BSTR sUltmtCdtrName) override;
    HRESULT get_UltmtCdtrName(BSTR* psUltmtCdtrName) override;
    HRESULT put_UltmtCdtrId(BSTR sUltmtCdtrId) override;
    HRESULT get_UltmtCdtrId(BSTR* psUltmtCdtrId) override;
    HRESULT put_OrgnlMndtId(BSTR sOrgnlMndtId) override;
    HRESULT get_OrgnlMndtId(BSTR* psOrgnlMndtId) override;
    HRESULT put_OrgnlCdtrSchmeId(BSTR sOrgnlCdtrSchmeId) override;
    HRESULT get_OrgnlCdtrSchmeId(BSTR* psOrgnlCdtrSchmeId) override;
    HRESULT put_OrgnlDbtrAcctIBAN(BSTR sOrgnlDbtrAcctIBAN) override;
    HRESULT get_OrgnlDbtrAcctIBAN(BSTR* psOrgnlDbtrAcctIBAN) override;
    HRESULT put_OrgnlDbtrAgt(BSTR sOrgnlDbtrAgt) override;
    HRESULT get_OrgnlDbtrAgt(BSTR* psOrgnlDbtrAgt) override;

    // The order goes on working, on an element that is no longer in the document.
    void RemoveTransactionNode() const { m_document->RemoveTransactionNode(m_transaction); }

private:
    // Throws when the message has ended, or holds another document now.
    const PainDocument& Document() const;
    // That of the transaction; its node is empty once the order has been removed.
    PainElement PaymentBlock() const;

    std::u16string Read(const PainProperty& property) const;
    void Write(const PainProperty& property, TextView value) const;
    HRESULT Get(const PainProperty& property, BSTR* value) const;
    HRESULT Put(const PainProperty& property, TextView value) const;

    frame::Link<IFNXSepaMessage> m_message;
    // After the message has been initialised again, this is still the earlier document, which is retired then.
    std::shared_ptr<const PainDocument> m_document;
    PainElement m_transaction;
    IPtr<IFNXAccount> m_toAccount;
};

// The message of an order or of a collection. Throws when it has ended, or when there has never been one.
template <class Message>
IPtr<Message> LivingMessage(const frame::Link<Message>& link)
{
    if (auto message = link.Lock())
        return message;
    throw qvCOM::Error(E_UNEXPECTED, u"SEPA orders can only be used while the SEPA Message that holds them exists.");
}
