#include "sepa/qvFNXSepaMessage.h"

#include "foundation/XmlTools.h"
#include "frame/ClassCreators.h"
#include "platform/system/CodePage.h"
#include "qvcom/qvCOMStream.h"
#include "sepa/SepaAccounts.h"
#include "sepa/SepaText.h"

namespace {

constexpr std::string_view kDeclaration = R"(<?xml version="1.0" encoding="UTF-8"?>)";

// Below the payment block.
constexpr PainProperty kInstrPrty{u"/PmtTpInf/InstrPrty"};
constexpr PainProperty kCtgyPurp{u"/PmtTpInf/CtgyPurp/Cd", u"/PmtTpInf/CtgyPurp"};
constexpr PainProperty kSequenceType{.path = u"/PmtTpInf/SeqTp", .isOnlyForDebits = true};
constexpr PainProperty kLclInstrm{.path = u"/PmtTpInf/LclInstrm/Cd", .isOnlyForDebits = true};

constexpr TextView kBtchBookg = u"/BtchBookg";

// The versions that follow ISO 20022 of 2006 have the flag in the group header.
const PainElement& HolderOfBatchBooking(const PainDocument& document)
{
    return document.GroupHeader().Declares(kBtchBookg) ? document.GroupHeader() : document.PaymentBlock();
}

// Bytes that are not UTF-8 are read in the encoding that they declare, or refused, so that no name loses a letter.
xml::Document ParseStored(std::string_view bytes)
{
    if (const std::u16string text = platform::FromUtf8(bytes); platform::ToUtf8(text) == bytes)
        return LoadXML(text);
    xml::Document document = CreateXMLDocument();
    if (const auto error = document.LoadBytes(bytes))
        throw qvCOM::Error(error->code, Format(u"Error loading XML: {}", error->reason));
    return document;
}

} // namespace

void FNXSepaMessage::FinalConstruct()
{
    m_orders = frame::Make<FNXSepaOrders>(frame::Link<FNXSepaMessage>(*this));
}

HRESULT FNXSepaMessage::put_Segment(IFNXSegment* piSegment)
{
    return Guarded([&] { AttachTo(piSegment); });
}

HRESULT FNXSepaMessage::get_Segment(IFNXSegment** ppiSegment)
{
    return Returning(ppiSegment, [&] { return Segment(); });
}

HRESULT FNXSepaMessage::put_FromAccount(IFNXAccount* piAccount)
{
    return Guarded([&] {
        if (IsOtherAccount(m_fromAccount, piAccount)) {
            if (m_document)
                RemoveAccountFromNode(*m_document, m_document->PaymentBlock(), m_document->Originator());
            if (Segment())
                RemoveOriginatorAccount(*Segment());
        }
        m_fromAccount = piAccount;
        // The bank's parameters say first which of the account's numbers the segment may carry.
        UpdateDescriptor();
        if (m_document && m_fromAccount)
            WriteOriginatorAccount(*m_document, m_fromAccount);
        WriteAccountToSegment();
    });
}

HRESULT FNXSepaMessage::get_FromAccount(IFNXAccount** ppiAccount)
{
    return Returning(ppiAccount, [&] { return m_fromAccount; });
}

HRESULT FNXSepaMessage::put_ExecutionDate(DATE dtExecutionDate)
{
    return Guarded([&] {
        const TextView path = Document().DatePath();
        Write({path}, FormatSepaDate(dtExecutionDate));
    });
}

HRESULT FNXSepaMessage::get_ExecutionDate(DATE* pdtExecutionDate)
{
    return Returning(pdtExecutionDate, [&] { return ParseSepaDate(Read({Document().DatePath()})); });
}

HRESULT FNXSepaMessage::put_Recipient(IFNXAccount* piAccount)
{
    return Guarded([&] { m_recipient = piAccount; });
}

HRESULT FNXSepaMessage::get_Recipient(IFNXAccount** ppiAccount)
{
    return Returning(ppiAccount, [&] { return m_recipient; });
}

HRESULT FNXSepaMessage::get_xml(BSTR* psXML)
{
    return Returning(psXML, [&] {
        UpdateGroupHeaderTotals();
        return m_document ? BString(platform::FromUtf8(std::string(kDeclaration) + m_document->XmlUtf8())) : BString();
    });
}

HRESULT FNXSepaMessage::LoadXML(BSTR sXML)
{
    return Guarded([&] { sXML ? InitializeMessage(::LoadXML(sXML)) : InitializeMessage(); });
}

HRESULT FNXSepaMessage::get_Descriptor(BSTR* psDescriptor)
{
    return Returning(psDescriptor, [&] { return Document().Version().name; });
}

HRESULT FNXSepaMessage::put_Descriptor(BSTR sDescriptor)
{
    return Guarded([&] {
        if (!sDescriptor)
            InitializeMessage();
        else if (const PainVersion* version = FindPainVersion(sDescriptor))
            InitializeMessage(*version);
        else
            ThrowUnsupportedVersion(sDescriptor);
    });
}

HRESULT FNXSepaMessage::SetValue(BSTR sPath, BSTR sValue)
{
    return Guarded([&] { Document().SetDocumentValue(sPath, sValue); });
}

HRESULT FNXSepaMessage::GetValue(BSTR sPath, BSTR* psValue)
{
    return Returning(psValue, [&] {
        const PainDocument& document = Document();
        return document.GetNodeValue(document.Root(), sPath);
    });
}

HRESULT FNXSepaMessage::get_Orders(IFNXSepaOrders** ppiOrders)
{
    return Returning(ppiOrders, [&] {
        Document();
        return m_orders;
    });
}

HRESULT FNXSepaMessage::Verify(BSTR* psReason)
{
    return Guarded([&] {
        if (!psReason)
            return E_POINTER;
        const auto reason = ReasonWhyInvalid();
        BString text = reason ? Format(u"Error validating XML: {}\r\n", *reason) : BString();
        std::swap(*psReason, *text.Address());
        return reason ? S_FALSE : S_OK;
    });
}

HRESULT FNXSepaMessage::IsIBANValid(BSTR sIBAN, VARIANT_BOOL* pfValid)
{
    return Returning(pfValid, [&] { return ::IsIBANValid(sIBAN); });
}

HRESULT FNXSepaMessage::put_BtchBookg(VARIANT_BOOL fBtchBookg)
{
    return Guarded([&] {
        const PainDocument& document = Document();
        document.SetNodeValue(HolderOfBatchBooking(document), kBtchBookg, FormatSepaFlag(fBtchBookg));
    });
}

HRESULT FNXSepaMessage::get_BtchBookg(VARIANT_BOOL* pfBtchBookg)
{
    return Returning(pfBtchBookg, [&] {
        const PainDocument& document = Document();
        return ParseSepaFlag(document.GetNodeValue(HolderOfBatchBooking(document), kBtchBookg));
    });
}

HRESULT FNXSepaMessage::put_InstrPrty(BSTR sInstrPrty)
{
    return Guarded([&] { Write(kInstrPrty, sInstrPrty); });
}

HRESULT FNXSepaMessage::get_InstrPrty(BSTR* psInstrPrty)
{
    return Returning(psInstrPrty, [&] { return Read(kInstrPrty); });
}

HRESULT FNXSepaMessage::put_CtgyPurp(BSTR sCtgyPurp)
{
    return Guarded([&] { Write(kCtgyPurp, sCtgyPurp); });
}

HRESULT FNXSepaMessage::get_CtgyPurp(BSTR* psCtgyPurp)
{
    return Returning(psCtgyPurp, [&] { return Read(kCtgyPurp); });
}

HRESULT FNXSepaMessage::put_PstlAdrCtry(BSTR sPstlAdrCtry)
{
    return Guarded([&] { Write(PropertiesOf(Document().Originator()).country, sPstlAdrCtry); });
}

HRESULT FNXSepaMessage::get_PstlAdrCtry(BSTR* psPstlAdrCtry)
{
    return Returning(psPstlAdrCtry, [&] { return Read(PropertiesOf(Document().Originator()).country); });
}

HRESULT FNXSepaMessage::put_PstlAdrLine(BSTR sPstlAdrLine)
{
    return Guarded([&] { Write(PropertiesOf(Document().Originator()).addressLine, sPstlAdrLine); });
}

HRESULT FNXSepaMessage::get_PstlAdrLine(BSTR* psPstlAdrLine)
{
    return Returning(psPstlAdrLine, [&] { return Read(PropertiesOf(Document().Originator()).addressLine); });
}

HRESULT FNXSepaMessage::put_UltmtName(BSTR sUltmtName)
{
    return Guarded([&] { Write(PropertiesOf(Document().Originator()).ultimateName, sUltmtName); });
}

HRESULT FNXSepaMessage::get_UltmtName(BSTR* psUltmtName)
{
    return Returning(psUltmtName, [&] { return Read(PropertiesOf(Document().Originator()).ultimateName); });
}

HRESULT FNXSepaMessage::put_UltmtId(BSTR sUltmtId)
{
    return Guarded([&] { Write(PropertiesOf(Document().Originator()).ultimateId, sUltmtId); });
}

HRESULT FNXSepaMessage::get_UltmtId(BSTR* psUltmtId)
{
    return Returning(psUltmtId, [&] { return Read(PropertiesOf(Document().Originator()).ultimateId); });
}

HRESULT FNXSepaMessage::put_SequenceType(BSTR sSequenceType)
{
    return Guarded([&] { Write(kSequenceType, sSequenceType); });
}

HRESULT FNXSepaMessage::get_SequenceType(BSTR* psSequenceType)
{
    return Returning(psSequenceType, [&] { return Read(kSequenceType); });
}

HRESULT FNXSepaMessage::put_LclInstrm(BSTR sLclInstrm)
{
    return Guarded([&] { Write(kLclInstrm, sLclInstrm); });
}

HRESULT FNXSepaMessage::get_LclInstrm(BSTR* psLclInstrm)
{
    return Returning(psLclInstrm, [&] { return Read(kLclInstrm); });
}

void FNXSepaMessage::LoadFrom(std::istream& input)
{
    InitializeMessage(ParseStored(qvCOM::ReadToEnd(input)));
}

void FNXSepaMessage::SaveTo(std::ostream& output)
{
    UpdateGroupHeaderTotals();
    if (m_document) {
        output << kDeclaration;
        m_document->WriteXmlUtf8(output);
    }
}

IPtr<FNXSepaOrder> FNXSepaMessage::CreateSepaOrder()
{
    PainElement transaction = Document().CreateTransactionNode();
    return frame::Make<FNXSepaOrder>(frame::Link<IFNXSepaMessage>(*this), m_document, std::move(transaction), nullptr);
}

const PainDocument& FNXSepaMessage::Document()
{
    if (!m_document)
        InitializeMessage();
    return *m_document;
}

std::u16string FNXSepaMessage::Read(const PainProperty& property)
{
    const PainDocument& document = Document();
    return document.GetNodeValue(document.PaymentBlock(), document.PathOf(property, document.PaymentBlock()));
}

void FNXSepaMessage::Write(const PainProperty& property, TextView value)
{
    const PainDocument& document = Document();
    document.SetNodeValue(document.PaymentBlock(), document.PathOf(property, document.PaymentBlock()), value);
}

void FNXSepaMessage::UpdateGroupHeaderTotals()
{
    if (!m_orders->IsEmpty())
        m_document->UpdateTotals();
}

std::optional<std::u16string> FNXSepaMessage::ReasonWhyInvalid()
{
    const PainDocument& document = Document();
    try {
        UpdateGroupHeaderTotals();
    } catch (const SumOverflow& failure) {
        // Amounts that are each right may still give no sum, and the control sum in the document is an old one.
        return std::u16string(failure.Description().View());
    } catch (const platform::ComError&) {
        // An amount that cannot be read makes a payment invalid, and the validator can say which one it is.
        if (auto reason = document.Validate())
            return reason;
        throw;
    }
    if (auto reason = ReasonWhyBicIsMissing(document))
        return reason;
    return document.Validate();
}

frame::NewObject NewFNXSepaMessage()
{
    return frame::New<FNXSepaMessage>();
}
