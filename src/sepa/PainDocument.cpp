/*
 * Creates, loads and edits the XML of a SEPA payment document. Create fills an empty document with
 * defaults, Load accepts one whose namespace names a known version, and both go through the
 * constructor, which sees to it that message, group header and payment block exist. The editing
 * methods are const, but keep m_totals, a running count and sum, in step with the XML. Where an
 * edit cannot be followed they drop it, and UpdateTotals then counts everything again. It must run
 * after the last edit, since only it writes the totals into the document.
 */
#include "sepa/PainDocument.h"

#include "foundation/MessageText.h"
#include "foundation/XmlTools.h"
#include "platform/automation/Dates.h"
#include "sepa/SepaText.h"

#include <limits>

namespace {

constexpr TextView kSchemaInstanceNamespace = u"http://www.w3.org/2001/XMLSchema-instance";
// Banks read this date as "at once".
constexpr TextView kNoDate = u"1999-01-01";

xml::Document EmptyDocument(const PainVersion& version)
{
    const xml::Document document = CreateXMLDocument();
    const xml::Node root = document.AppendElement(u"Document", version.targetNamespace);
    // An Austrian version gets no schema location; for the others it pairs the namespace with a
    // file named after the version.
    if (!version.IsAustrian()) {
        root.SetAttribute(u"xsi:schemaLocation", Format(u"{} {}.xsd", version.targetNamespace, version.name),
                          kSchemaInstanceNamespace);
    }
    return document;
}

// The first namespace in the document that names a version; empty when none does.
std::u16string PainNamespaceOf(const xml::Document& document)
{
    if (std::u16string uri = document.Root().NamespaceUri(); PainVersionOfNamespace(uri))
        return uri;
    for (const xml::Node& element : document.SelectNodes(u"//*")) {
        if (std::u16string uri = element.NamespaceUri(); PainVersionOfNamespace(uri))
            return uri;
    }
    return {};
}

BString CreationTime()
{
    const SYSTEMTIME now = platform::LocalTime();
    return Format(u"{:04}-{:02}-{:02}T{:02}:{:02}:{:02}", now.wYear, now.wMonth, now.wDay, now.wHour, now.wMinute,
                  now.wSecond);
}

// The choice that a transfer in another currency takes instead of the instructed amount.
constexpr TextView kEquivalentAmount = u"/Amt/EqvtAmt/Amt";

qvCOM::Currency Sum(qvCOM::Currency sum, qvCOM::Currency amount)
{
    try {
        return sum + amount;
    } catch (const std::overflow_error&) {
        // HandleException would report a std::overflow_error as a bare E_FAIL without any text.
        throw SumOverflow();
    }
}

TextView LocalInstrumentOf(TextView segmentType)
{
    if (IsCor1Segment(segmentType))
        return u"COR1";
    return IsB2BSegment(segmentType) ? u"B2B" : u"CORE";
}

} // namespace

std::shared_ptr<const PainDocument> PainDocument::Create(const PainVersion& version, TextView segmentType)
{
    auto document =
        std::make_shared<PainDocument>(version, EmptyDocument(version), std::u16string(version.targetNamespace));
    document->WriteDefaults(segmentType);
    // A new document has no transactions, so its totals are known to be zero and can be kept from
    // here on. Load leaves them unset, and the first UpdateTotals counts.
    document->m_totals = KeptTotals{};
    return document;
}

std::shared_ptr<const PainDocument> PainDocument::Load(const xml::Document& document)
{
    // A root without a child element holds no message to work on.
    if (!document || !document.Root().FirstElement())
        throw qvCOM::Error(E_FAIL, LoadMessageText("FNXSepaNotSupportedForSegment"));
    const std::u16string uri = PainNamespaceOf(document);
    if (uri.empty())
        ThrowUnsupportedVersion({});
    // PainNamespaceOf returns only a namespace that has a version, so the pointer is not null
    // here.
    return std::make_shared<PainDocument>(*PainVersionOfNamespace(uri), document, uri);
}

// m_root is made from m_document and m_schema. Members are initialised in the order of their
// declaration, not of this list, so those two must stay declared before it.
PainDocument::PainDocument(const PainVersion& version, xml::Document document, std::u16string documentNamespace)
    : m_version(version),
      m_schema(PainSchema::Of(version)),
      m_isDebit(version.IsDebit()),
      m_document(std::move(document)),
      m_namespace(std::move(documentNamespace)),
      m_root{m_document.Root(), &m_schema.DocumentType()}
{
    m_document.SetDeclaration({});
    // Children selects with this prefix. An XPath name without one matches only elements that have
    // no namespace, and would find nothing here.
    m_document.SetSelectionNamespace(u"sepa", m_namespace);
    // Each of these nodes is the parent of what follows, so the message comes first. In a loaded
    // document, missing ones are added.
    m_message = GetOrCreateNode(m_root, Format(u"/{}", version.messageElement));
    m_groupHeader = GetOrCreateNode(m_message, u"/GrpHdr");
    m_paymentBlock = GetOrCreateNode(m_message, u"/PmtInf");
}

void PainDocument::WriteDefaults(TextView segmentType) const
{
    SetNodeValue(m_groupHeader, u"/CreDtTm", CreationTime());
    SetNodeValue(m_groupHeader, u"/MsgId", NewMessageId());
    // A version without grouping gives the payment block an id of its own; one with grouping
    // states it in the group header instead.
    if (m_version.grouping.empty())
        SetNodeValue(m_paymentBlock, u"/PmtInfId", NewMessageId());
    else
        SetNodeValue(m_groupHeader, u"/Grpg", m_version.grouping);

    SetNodeValue(m_paymentBlock, u"/PmtMtd", IsDebit() ? u"DD" : u"TRF");
    SetNodeValue(m_paymentBlock, DatePath(), kNoDate);
    if (m_version.hasLocalInstrument)
        SetNodeValue(m_paymentBlock, u"/PmtTpInf/LclInstrm/Cd", LocalInstrumentOf(segmentType));
    if (IsDebit())
        SetNodeValue(m_paymentBlock, u"/PmtTpInf/SeqTp", u"FRST");
    SetNodeValue(m_paymentBlock, u"/ChrgBr", u"SLEV");
    SetNodeValue(m_paymentBlock, u"/PmtTpInf/SvcLvl/Cd", u"SEPA");
}

std::vector<PainElement> PainDocument::Transactions() const
{
    std::vector<PainElement> transactions;
    for (const PainElement& block : PaymentBlocks())
        std::ranges::move(Children(block, TransactionName()), std::back_inserter(transactions));
    return transactions;
}

PainElement PainDocument::CreateTransactionNode() const
{
    const PainElement block = LastPaymentBlock();
    // Elements that the schema does not know may follow the transactions, and must not end up between them.
    xml::Node last = block.node.LastElement();
    // Walks back over foreign elements to the last transaction. With two transactions followed by
    // an element X, it stops at the second, and the new one goes in before X.
    while (last && !HasLocalName(last, TransactionName()))
        last = last.PreviousElement();
    const xml::Node next = last ? last.NextElement() : xml::Node();

    PainElement transaction{block.node.InsertElement(TransactionName(), m_namespace, next),
                            &block.type->TypeOf(TransactionName())};
    SetNodeValue(transaction, u"/PmtId/EndToEndId", kNotProvided);
    // Only the count grows, as there is no amount yet. SetAmount or SetTransactionValue brings the
    // sum up to date.
    if (m_totals)
        ++m_totals->count;
    return transaction;
}

void PainDocument::RemoveTransactionNode(const PainElement& transaction) const
{
    // The amount has to be read while the node is still in place, since CountedAmountOf looks at
    // its parents. A value here also means that m_totals is set.
    if (const auto amount = CountedAmountOf(transaction)) {
        m_totals->Take(*amount);
        --m_totals->count;
    }
    transaction.node.Remove();
}

qvCOM::Currency PainDocument::AmountOf(const PainElement& transaction) const
{
    std::u16string amount = GetNodeValue(transaction, AmountPath());
    // Only transfers have the equivalent amount. The usual path goes first, and this one is tried
    // when it yields nothing.
    if (amount.empty() && !IsDebit())
        amount = GetNodeValue(transaction, kEquivalentAmount);
    return ParseSepaAmount(amount);
}

void PainDocument::SetAmount(const PainElement& transaction, qvCOM::Currency amount) const
{
    // Read before the new amount overwrites it. In a sum of 30.00, changing 10.00 to 25.00 takes
    // 10.00 away and adds 25.00, which makes 45.00.
    const auto earlier = CountedAmountOf(transaction);
    SetNodeValue(transaction, AmountPath(), FormatSepaAmount(amount));
    if (earlier) {
        m_totals->Take(*earlier);
        m_totals->Add(amount);
    }
}

void PainDocument::SetTransactionValue(const PainElement& transaction, TextView path, TextView value) const
{
    // The path may lead to the amount or to anything else, so the amount is compared before and
    // after instead of looking at the path.
    const auto earlier = CountedAmountOf(transaction);
    SetNodeValue(transaction, path, value);
    if (!earlier)
        return;
    const auto amount = CountedAmountOf(transaction);
    // If the new text cannot be read as an amount, CountedAmountOf has just dropped m_totals, and
    // it must not be touched.
    if (amount) {
        m_totals->Take(*earlier);
        m_totals->Add(*amount);
    }
}

void PainDocument::SetDocumentValue(TextView path, TextView value) const
{
    // A path from the root can change any amount, or the number of transactions. The totals go
    // before the write, so that none survive one that fails halfway.
    m_totals.reset();
    SetNodeValue(m_root, path, value);
}

void PainDocument::UpdateTotals() const
{
    // Without negative amounts partial sums only grow, so checking the final sum finds the same
    // overflow as checking each step. A negative amount can hide an overflow on the way, so then
    // everything is added up again.
    if (m_totals && m_totals->negatives == 0)
        return WriteKeptTotals();
    m_totals.reset();

    // The number comes first, so that it is there for the validator even when an amount cannot be read.
    SetNodeValue(m_groupHeader, u"/NbOfTxs", Format(u"{}", Transactions().size()));

    const std::vector<PainElement> blocks = PaymentBlocks();
    // Gathered apart from m_totals, which stays empty if an amount cannot be read or a sum
    // overflows.
    KeptTotals counted;
    qvCOM::Currency total;
    for (const PainElement& block : blocks) {
        const std::vector<PainElement> transactions = Children(block, TransactionName());
        qvCOM::Currency sum;
        for (const PainElement& transaction : transactions) {
            const qvCOM::Currency amount = AmountOf(transaction);
            sum = Sum(sum, amount);
            counted.Add(amount);
        }
        counted.count += transactions.size();
        // Number and sum of a block are written only where the block already has these elements;
        // the group header gets both in any case.
        UpdateIfPresent(block, u"/NbOfTxs", Format(u"{}", transactions.size()));
        UpdateIfPresent(block, u"/CtrlSum", FormatSepaAmount(sum));
        total = Sum(total, sum);
    }
    SetNodeValue(m_groupHeader, u"/CtrlSum", FormatSepaAmount(total));
    // WriteKeptTotals knows one sum only, and writes it to the block as well as to the header.
    // With several blocks that would be wrong for each of them, so they are counted anew every
    // time.
    if (blocks.size() == 1)
        m_totals = counted;
}

void PainDocument::WriteKeptTotals() const
{
    const BString count = Format(u"{}", m_totals->count);
    SetNodeValue(m_groupHeader, u"/NbOfTxs", count);
    // CY holds an int64 in units of a ten-thousandth, at most 922337203685477.5807. The check has
    // to come before the cast.
    if (m_totals->sum > std::numeric_limits<LONGLONG>::max())
        throw SumOverflow();
    const std::u16string sum = FormatSepaAmount(CY{static_cast<LONGLONG>(m_totals->sum)});
    UpdateIfPresent(m_paymentBlock, u"/NbOfTxs", count);
    UpdateIfPresent(m_paymentBlock, u"/CtrlSum", sum);
    SetNodeValue(m_groupHeader, u"/CtrlSum", sum);
}

std::optional<qvCOM::Currency> PainDocument::CountedAmountOf(const PainElement& transaction) const
{
    const xml::Node block = m_totals ? transaction.node.Parent() : xml::Node();
    // A transaction that has been removed, or that stands outside a block of this message, is not
    // in the totals and must not be taken from them.
    if (!block || block.Parent() != m_message.node)
        return std::nullopt;
    try {
        return AmountOf(transaction);
    } catch (const platform::ComError&) {
        // The host has written an amount that cannot be read, and the next update will fail as it should.
        m_totals.reset();
        return std::nullopt;
    }
}

void PainDocument::KeptTotals::Add(qvCOM::Currency amount)
{
    // The raw integer is added, so 10.00 counts as 100000, and no Currency overflow can interrupt
    // an edit; the limit is checked when the sum is written.
    sum += amount.Get().int64;
    negatives += amount.Get().int64 < 0 ? 1 : 0;
}

void PainDocument::KeptTotals::Take(qvCOM::Currency amount)
{
    // The exact reverse of Add. It must get the amount that was added before, or both sum and
    // negatives drift.
    sum -= amount.Get().int64;
    negatives -= amount.Get().int64 < 0 ? 1 : 0;
}

PainElement PainDocument::LastPaymentBlock() const
{
    xml::Node block = m_message.node.LastElement();
    // Foreign elements may follow the blocks here too, so the search goes backwards to the last
    // real one. All blocks have the same schema type, so that of m_paymentBlock serves for each.
    while (block && !block.IsElement(u"PmtInf", m_namespace))
        block = block.PreviousElement();
    return block ? PainElement{block, m_paymentBlock.type} : m_paymentBlock;
}

std::vector<PainElement> PainDocument::Children(const PainElement& parent, TextView name) const
{
    // Looked up once, as children of one name share their type. The path selects direct children
    // only, so equal names deeper down are not counted.
    const SchemaType& type = parent.type->TypeOf(name);
    std::vector<PainElement> children;
    for (xml::Node& node : parent.node.SelectNodes(Format(u"sepa:{}", name)))
        children.push_back({std::move(node), &type});
    return children;
}

void PainDocument::UpdateIfPresent(const PainElement& parent, TextView path, TextView value) const
{
    // SetNodeValue would create a missing element; here it stays missing.
    if (const xml::Node node = FindNode(parent, path))
        node.SetText(value);
}
