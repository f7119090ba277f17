// One pain document. Every value in it is read and written by a path such as "/PmtTpInf/SvcLvl/Cd", which starts at a
// given element. Missing elements are made where the schema wants them, so the order of the calls does not matter.
#pragma once

#include "sepa/PainSchema.h"

// An element together with its type in the schema.
struct PainElement
{
    // Whether the schema has a place for this path below the element.
    bool Declares(TextView path) const;
    // Whether the schema wants a child of this name in every such element.
    bool Requires(TextView name) const;

    xml::Node node;
    const SchemaType* type = nullptr;
};

// The schemas name their elements in ASCII, which is compared without a copy.
inline bool HasLocalName(const xml::Node& node, TextView name)
{
    return std::ranges::equal(node.LocalNameUtf8(), name,
                              [](char byte, char16_t c) { return static_cast<unsigned char>(byte) == c; });
}

enum class PaymentSide
{
    Debtor,
    Creditor
};

// A text that hosts reach as a property.
struct PainProperty
{
    TextView path;
    TextView olderPath = {}; // Where the versions that follow ISO 20022 of 2006 have it, if they have it elsewhere.
    bool isOnlyForDebits = false;
};

inline constexpr TextView kNotProvided = u"NOTPROVIDED";

// The payments add up to more than an amount can hold, so there is no control sum that a bank could check.
class SumOverflow : public qvCOM::Error
{
public:
    explicit SumOverflow(qvCOM::Location where = qvCOM::Location::current())
        : Error(DISP_E_OVERFLOW, u"The payments add up to more than a control sum can hold.", where)
    {}
};

// Like its nodes, the object is a handle on the XML: a const one can still change it.
class PainDocument
{
public:
    // A new document with the default values. The type of its order segment may be empty.
    static std::shared_ptr<const PainDocument> Create(const PainVersion& version, TextView segmentType);
    // Throws for a document without content, and for a version that we do not have.
    static std::shared_ptr<const PainDocument> Load(const xml::Document& document);

    PainDocument(const PainVersion& version, xml::Document document, std::u16string documentNamespace);

    const PainVersion& Version() const { return m_version; }
    bool IsDebit() const { return m_isDebit; }
    TextView Namespace() const { return m_namespace; }
    const PainElement& Root() const { return m_root; }
    const PainElement& GroupHeader() const { return m_groupHeader; }
    // The first one.
    const PainElement& PaymentBlock() const { return m_paymentBlock; }

    // A step of a path that is not a plain name is an XPath step, and can only find an element.
    xml::Node FindNode(const PainElement& parent, TextView path) const;
    PainElement GetOrCreateNode(const PainElement& parent, TextView path) const;
    // Empty when there is no such element.
    std::u16string GetNodeValue(const PainElement& parent, TextView path) const;
    // Characters that the ANSI code page lacks become "?".
    void SetNodeValue(const PainElement& parent, TextView path, TextView value) const;
    // Also removes the elements of the path that this leaves empty.
    void RemoveNode(const PainElement& parent, TextView path) const;
    // Throws when only debits have the property and this is a transfer.
    TextView PathOf(const PainProperty& property, const PainElement& parent) const;

    PaymentSide Originator() const { return IsDebit() ? PaymentSide::Creditor : PaymentSide::Debtor; }
    PaymentSide Counterparty() const { return IsDebit() ? PaymentSide::Debtor : PaymentSide::Creditor; }
    TextView DatePath() const { return IsDebit() ? u"/ReqdColltnDt" : u"/ReqdExctnDt"; }
    // Below a transaction.
    TextView AmountPath() const { return IsDebit() ? u"/InstdAmt" : u"/Amt/InstdAmt"; }

    std::vector<PainElement> PaymentBlocks() const { return Children(m_message, u"PmtInf"); }
    // Of all payment blocks.
    std::vector<PainElement> Transactions() const;
    // Behind all others, in the last payment block, so that the orders stay in the order of their transactions.
    PainElement CreateTransactionNode() const;
    // Its order goes on working on it.
    void RemoveTransactionNode(const PainElement& transaction) const;
    // Either the instructed amount or, in the versions that allow it, the equivalent in another currency.
    qvCOM::Currency AmountOf(const PainElement& transaction) const;
    void SetAmount(const PainElement& transaction, qvCOM::Currency amount) const;
    // A write that may change the amount of the transaction.
    void SetTransactionValue(const PainElement& transaction, TextView path, TextView value) const;
    // A write below the document element, which may go anywhere, also into the payments.
    void SetDocumentValue(TextView path, TextView value) const;
    // The header's number and sum of all transactions, and those of each payment block that has its own.
    void UpdateTotals() const;

    // Once its message holds another document, the orders of this one may no longer be used.
    void Retire() const { m_isRetired = true; }
    bool IsRetired() const { return m_isRetired; }

    // Without a declaration.
    std::string XmlUtf8() const { return m_document.XmlUtf8(); }
    void WriteXmlUtf8(std::ostream& output) const { m_document.WriteXmlUtf8(output); }
    std::optional<std::u16string> Validate() const { return m_schema.Validate(m_document); }

private:
    // What the totals add up, kept as the orders change them, so that saving need not read every amount again.
    struct KeptTotals
    {
        void Add(qvCOM::Currency amount);
        void Take(qvCOM::Currency amount);

        size_t count = 0;
        __int128 sum = 0; // In the units of an amount, so that no part of it can overflow.
        // With a negative amount, a part of the sum may overflow where the whole does not, and the order of the
        // payments in the document decides.
        size_t negatives = 0;
    };

    TextView TransactionName() const { return IsDebit() ? u"DrctDbtTxInf" : u"CdtTrfTxInf"; }
    PainElement LastPaymentBlock() const;
    void WriteDefaults(TextView segmentType) const;
    std::vector<PainElement> Children(const PainElement& parent, TextView name) const;
    void UpdateIfPresent(const PainElement& parent, TextView path, TextView value) const;
    void WriteKeptTotals() const;
    // Nothing when the totals are not kept, or the transaction is not in the document.
    std::optional<qvCOM::Currency> CountedAmountOf(const PainElement& transaction) const;

    PainElement FindChild(const PainElement& parent, TextView step) const;
    xml::Node FindNamedChild(const xml::Node& parent, TextView name) const;
    PainElement CreatePath(const PainElement& parent, TextView path) const;
    PainElement CreateChild(const PainElement& parent, TextView name) const;

    const PainVersion& m_version;
    const PainSchema& m_schema;
    bool m_isDebit;
    xml::Document m_document;
    std::u16string m_namespace;
    PainElement m_root;
    PainElement m_message;
    PainElement m_groupHeader;
    PainElement m_paymentBlock;
    mutable bool m_isRetired = false;
    // Only for a document with one payment block, whose totals are the header's. Nothing after a write that may have
    // gone anywhere: then the next update reads the document again.
    mutable std::optional<KeptTotals> m_totals;
};
