#include "sepa/qvFNXSepaOrder.h"

#include "frame/ClassCreators.h"
#include "sepa/SepaAccounts.h"
#include "sepa/SepaText.h"

namespace {

constexpr PainProperty OfDebits(TextView path, TextView olderPath = {})
{
    return {path, olderPath, true};
}

constexpr TextView kCurrencyAttribute = u"Ccy";

constexpr PainProperty kPurpose{u"/RmtInf/Ustrd"};
constexpr PainProperty kEndToEndId{u"/PmtId/EndToEndId"};
constexpr PainProperty kInstrId{u"/PmtId/InstrId"};
constexpr auto kCreditorId =
    OfDebits(u"/DrctDbtTx/CdtrSchmeId/Id/PrvtId/Othr/Id", u"/DrctDbtTx/CdtrSchmeId/Id/PrvtId/OthrId/Id");
constexpr auto kCreditorScheme =
    OfDebits(u"/DrctDbtTx/CdtrSchmeId/Id/PrvtId/Othr/SchmeNm/Prtry", u"/DrctDbtTx/CdtrSchmeId/Id/PrvtId/OthrId/IdTp");
constexpr auto kMandateId = OfDebits(u"/DrctDbtTx/MndtRltdInf/MndtId");
constexpr auto kMandateDate = OfDebits(u"/DrctDbtTx/MndtRltdInf/DtOfSgntr");
constexpr auto kAmdmntInd = OfDebits(u"/DrctDbtTx/MndtRltdInf/AmdmntInd");
constexpr auto kOrgnlMndtId = OfDebits(u"/DrctDbtTx/MndtRltdInf/AmdmntInfDtls/OrgnlMndtId");
constexpr auto kOrgnlCdtrSchmeId = OfDebits(u"/DrctDbtTx/MndtRltdInf/AmdmntInfDtls/OrgnlCdtrSchmeId/Nm");
constexpr auto kOrgnlDbtrAcctIBAN = OfDebits(u"/DrctDbtTx/MndtRltdInf/AmdmntInfDtls/OrgnlDbtrAcct/Id/IBAN");
constexpr auto kOrgnlDbtrAgt = OfDebits(u"/DrctDbtTx/MndtRltdInf/AmdmntInfDtls/OrgnlDbtrAgt/FinInstnId/Othr/Id",
                                        u"/DrctDbtTx/MndtRltdInf/AmdmntInfDtls/OrgnlDbtrAgt/FinInstnId/PrtryId/Id");

// Below the payment block.
constexpr TextView kPmtInfId = u"/PmtInfId";

// The payment block has the creditor identifier under the same path as a transaction, but for the first step.
TextView WithoutFirstStep(TextView path)
{
    return path.substr(path.find(u'/', 1));
}

} // namespace

FNXSepaOrder::FNXSepaOrder(frame::Link<IFNXSepaMessage> message, std::shared_ptr<const PainDocument> document,
                           PainElement transaction, IPtr<IFNXAccount> toAccount)
    : m_message(std::move(message)),
      m_document(std::move(document)),
      m_transaction(std::move(transaction)),
      m_toAccount(std::move(toAccount))
{}

HRESULT FNXSepaOrder::get_Message(IFNXSepaMessage** ppiMessage)
{
    return Returning(ppiMessage, [&] { return LivingMessage(m_message); });
}

HRESULT FNXSepaOrder::put_ToAccount(IFNXAccount* piAccount)
{
    return Guarded([&] {
        const PainDocument& document = Document();
        if (IsOtherAccount(m_toAccount, piAccount))
            RemoveAccountFromNode(document, m_transaction, document.Counterparty());
        m_toAccount = piAccount;
        if (m_toAccount)
            WriteAccountToNode(document, m_transaction, m_toAccount, document.Counterparty());
    });
}

HRESULT FNXSepaOrder::get_ToAccount(IFNXAccount** ppiAccount)
{
    return Returning(ppiAccount, [&] {
        LivingMessage(m_message);
        return m_toAccount;
    });
}

HRESULT FNXSepaOrder::put_Amount(CURRENCY cyAmount)
{
    return Guarded([&] { Document().SetAmount(m_transaction, cyAmount); });
}

HRESULT FNXSepaOrder::get_Amount(CURRENCY* pcyAmount)
{
    return Returning(pcyAmount, [&] { return Document().AmountOf(m_transaction); });
}

HRESULT FNXSepaOrder::put_CurrencyCode(BSTR sCurrencyCode)
{
    return Guarded([&] {
        const PainDocument& document = Document();
        const PainElement amount = document.GetOrCreateNode(m_transaction, document.AmountPath());
        amount.node.SetAttribute(kCurrencyAttribute, sCurrencyCode);
    });
}

HRESULT FNXSepaOrder::get_CurrencyCode(BSTR* psCurrencyCode)
{
    return Returning(psCurrencyCode, [&] {
        const PainDocument& document = Document();
        const xml::Node amount = document.FindNode(m_transaction, document.AmountPath());
        return amount ? amount.Attribute(kCurrencyAttribute).value_or(u"") : std::u16string();
    });
}

HRESULT FNXSepaOrder::put_Purpose(BSTR sPurpose)
{
    return Guarded([&] {
        const PainDocument& document = Document();
        if (!TextView(sPurpose).empty())
            document.SetNodeValue(m_transaction, kPurpose.path, FilterSepaCharacters(sPurpose));
    });
}

HRESULT FNXSepaOrder::get_Purpose(BSTR* psPurpose)
{
    return Get(kPurpose, psPurpose);
}

HRESULT FNXSepaOrder::SetValue(BSTR sPath, BSTR sValue)
{
    return Guarded([&] { Document().SetTransactionValue(m_transaction, sPath, sValue); });
}

HRESULT FNXSepaOrder::GetValue(BSTR sPath, BSTR* psValue)
{
    return Get({sPath}, psValue);
}

HRESULT FNXSepaOrder::get_xml(BSTR* psXML)
{
    return Returning(psXML, [&] {
        LivingMessage(m_message);
        return m_transaction.node.Xml();
    });
}

HRESULT FNXSepaOrder::put_EndToEndId(BSTR sEndToEndId)
{
    return Put(kEndToEndId, TextView(sEndToEndId).empty() ? kNotProvided : sEndToEndId);
}

HRESULT FNXSepaOrder::get_EndToEndId(BSTR* psEndToEndId)
{
    return Get(kEndToEndId, psEndToEndId);
}

HRESULT FNXSepaOrder::put_PmtInfId(BSTR sPmtInfId)
{
    return Guarded([&] {
        if (const PainElement block = PaymentBlock(); block.node && !TextView(sPmtInfId).empty())
            Document().SetNodeValue(block, kPmtInfId, sPmtInfId);
    });
}

HRESULT FNXSepaOrder::get_PmtInfId(BSTR* psPmtInfId)
{
    return Returning(psPmtInfId, [&] {
        const PainElement block = PaymentBlock();
        return block.node ? Document().GetNodeValue(block, kPmtInfId) : std::u16string();
    });
}

HRESULT FNXSepaOrder::put_CreditorId(BSTR sCreditorId)
{
    return Guarded([&] {
        Write(kCreditorId, sCreditorId);
        Write(kCreditorScheme, u"SEPA");
    });
}

HRESULT FNXSepaOrder::get_CreditorId(BSTR* psCreditorId)
{
    return Returning(psCreditorId, [&] {
        if (std::u16string own = Read(kCreditorId); !own.empty())
            return own;
        const PainDocument& document = Document();
        const PainElement block = PaymentBlock();
        return document.GetNodeValue(block.node ? block : document.PaymentBlock(),
                                     WithoutFirstStep(document.PathOf(kCreditorId, m_transaction)));
    });
}

HRESULT FNXSepaOrder::put_MandateDate(DATE dtMandateDate)
{
    return Guarded([&] {
        const TextView path = Document().PathOf(kMandateDate, m_transaction);
        Write({path}, FormatSepaDate(dtMandateDate));
    });
}

HRESULT FNXSepaOrder::get_MandateDate(DATE* pdtMandateDate)
{
    return Returning(pdtMandateDate, [&] { return ParseSepaDate(Read(kMandateDate)); });
}

HRESULT FNXSepaOrder::put_AmdmntInd(VARIANT_BOOL fAmdmntInd)
{
    return Put(kAmdmntInd, FormatSepaFlag(fAmdmntInd));
}

HRESULT FNXSepaOrder::get_AmdmntInd(VARIANT_BOOL* pfAmdmntInd)
{
    return Returning(pfAmdmntInd, [&] { return ParseSepaFlag(Read(kAmdmntInd)); });
}

HRESULT FNXSepaOrder::put_MandateId(BSTR sMandateId)
{
    return Put(kMandateId, sMandateId);
}

HRESULT FNXSepaOrder::get_MandateId(BSTR* psMandateId)
{
    return Get(kMandateId, psMandateId);
}

HRESULT FNXSepaOrder::put_InstrId(BSTR sInstrId)
{
    return Put(kInstrId, sInstrId);
}

HRESULT FNXSepaOrder::get_InstrId(BSTR* psInstrId)
{
    return Get(kInstrId, psInstrId);
}

HRESULT FNXSepaOrder::put_UltmtDbtrName(BSTR sUltmtDbtrName)
{
    return Put(PropertiesOf(PaymentSide::Debtor).ultimateName, sUltmtDbtrName);
}

HRESULT FNXSepaOrder::get_UltmtDbtrName(BSTR* psUltmtDbtrName)
{
    return Get(PropertiesOf(PaymentSide::Debtor).ultimateName, psUltmtDbtrName);
}

HRESULT FNXSepaOrder::put_UltmtDbtrId(BSTR sUltmtDbtrId)
{
    return Put(PropertiesOf(PaymentSide::Debtor).ultimateId, sUltmtDbtrId);
}

HRESULT FNXSepaOrder::get_UltmtDbtrId(BSTR* psUltmtDbtrId)
{
    return Get(PropertiesOf(PaymentSide::Debtor).ultimateId, psUltmtDbtrId);
}

HRESULT FNXSepaOrder::put_PstlAdrCtry(BSTR sPstlAdrCtry)
{
    return Guarded([&] { Write(PropertiesOf(Document().Counterparty()).country, sPstlAdrCtry); });
}

HRESULT FNXSepaOrder::get_PstlAdrCtry(BSTR* psPstlAdrCtry)
{
    return Returning(psPstlAdrCtry, [&] { return Read(PropertiesOf(Document().Counterparty()).country); });
}

HRESULT FNXSepaOrder::put_PstlAdrLine(BSTR sPstlAdrLine)
{
    return Guarded([&] { Write(PropertiesOf(Document().Counterparty()).addressLine, sPstlAdrLine); });
}

HRESULT FNXSepaOrder::get_PstlAdrLine(BSTR* psPstlAdrLine)
{
    return Returning(psPstlAdrLine, [&] { return Read(PropertiesOf(Document().Counterparty()).addressLine); });
}

HRESULT FNXSepaOrder::put_UltmtCdtrName(BSTR sUltmtCdtrName)
{
    return Put(PropertiesOf(PaymentSide::Creditor).ultimateName, sUltmtCdtrName);
}

HRESULT FNXSepaOrder::get_UltmtCdtrName(BSTR* psUltmtCdtrName)
{
    return Get(PropertiesOf(PaymentSide::Creditor).ultimateName, psUltmtCdtrName);
}

HRESULT FNXSepaOrder::put_UltmtCdtrId(BSTR sUltmtCdtrId)
{
    return Put(PropertiesOf(PaymentSide::Creditor).ultimateId, sUltmtCdtrId);
}

HRESULT FNXSepaOrder::get_UltmtCdtrId(BSTR* psUltmtCdtrId)
{
    return Get(PropertiesOf(PaymentSide::Creditor).ultimateId, psUltmtCdtrId);
}

HRESULT FNXSepaOrder::put_OrgnlMndtId(BSTR sOrgnlMndtId)
{
    return Put(kOrgnlMndtId, sOrgnlMndtId);
}

HRESULT FNXSepaOrder::get_OrgnlMndtId(BSTR* psOrgnlMndtId)
{
    return Get(kOrgnlMndtId, psOrgnlMndtId);
}

HRESULT FNXSepaOrder::put_OrgnlCdtrSchmeId(BSTR sOrgnlCdtrSchmeId)
{
    return Put(kOrgnlCdtrSchmeId, sOrgnlCdtrSchmeId);
}

HRESULT FNXSepaOrder::get_OrgnlCdtrSchmeId(BSTR* psOrgnlCdtrSchmeId)
{
    return Get(kOrgnlCdtrSchmeId, psOrgnlCdtrSchmeId);
}

HRESULT FNXSepaOrder::put_OrgnlDbtrAcctIBAN(BSTR sOrgnlDbtrAcctIBAN)
{
    return Put(kOrgnlDbtrAcctIBAN, sOrgnlDbtrAcctIBAN);
}

HRESULT FNXSepaOrder::get_OrgnlDbtrAcctIBAN(BSTR* psOrgnlDbtrAcctIBAN)
{
    return Get(kOrgnlDbtrAcctIBAN, psOrgnlDbtrAcctIBAN);
}

HRESULT FNXSepaOrder::put_OrgnlDbtrAgt(BSTR sOrgnlDbtrAgt)
{
    return Put(kOrgnlDbtrAgt, sOrgnlDbtrAgt);
}

HRESULT FNXSepaOrder::get_OrgnlDbtrAgt(BSTR* psOrgnlDbtrAgt)
{
    return Get(kOrgnlDbtrAgt, psOrgnlDbtrAgt);
}

const PainDocument& FNXSepaOrder::Document() const
{
    LivingMessage(m_message);
    if (m_document->IsRetired()) {
        throw qvCOM::Error(E_UNEXPECTED, u"This SEPA order belongs to a document that its SEPA Message no longer "
                                         u"holds. The message was initialised again since.");
    }
    return *m_document;
}

PainElement FNXSepaOrder::PaymentBlock() const
{
    const SchemaType* type = Document().PaymentBlock().type;
    return {m_transaction.node.Parent(), type};
}

std::u16string FNXSepaOrder::Read(const PainProperty& property) const
{
    const PainDocument& document = Document();
    return document.GetNodeValue(m_transaction, document.PathOf(property, m_transaction));
}

void FNXSepaOrder::Write(const PainProperty& property, TextView value) const
{
    const PainDocument& document = Document();
    document.SetNodeValue(m_transaction, document.PathOf(property, m_transaction), value);
}

HRESULT FNXSepaOrder::Get(const PainProperty& property, BSTR* value) const
{
    return Returning(value, [&] { return Read(property); });
}

HRESULT FNXSepaOrder::Put(const PainProperty& property, TextView value) const
{
    return Guarded([&] { Write(property, value); });
}

frame::NewObject NewFNXSepaOrder()
{
    return frame::New<FNXSepaOrder>();
}
