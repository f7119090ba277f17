// SEPA transfers and debits: checks the pain document against the schema of its version, its order segment and its
// own totals.
#include "bank/Visit.h"

#include <libxml/parser.h>
#include <libxml/xmlschemas.h>

#include <mutex>

namespace testbank {
namespace {

// Names what differs between the orders inside the pain document. The own account is the debtor's
// for transfers and the creditor's for debits; batch also decides where the order segment holds
// its descriptor.
struct PaymentKind
{
    std::string_view type;
    std::string_view family;
    std::string_view transaction;
    std::string_view ownAccount;
    bool batch;
};

constexpr PaymentKind kPaymentKinds[] = {
    {"HKCCS", "pain.001", "CdtTrfTxInf", "DbtrAcct", false},
    {"HKCCM", "pain.001", "CdtTrfTxInf", "DbtrAcct", true},
    {"HKDSE", "pain.008", "DrctDbtTxInf", "CdtrAcct", false},
    {"HKDME", "pain.008", "DrctDbtTxInf", "CdtrAcct", true},
};

// Whole cents, so that sums compare exactly.
struct Totals
{
    int count = 0;
    std::int64_t cents = 0;
};

using Document = std::unique_ptr<xmlDoc, decltype(&xmlFreeDoc)>;
using Schema = std::unique_ptr<xmlSchema, decltype(&xmlSchemaFree)>;
using SchemaParser = std::unique_ptr<xmlSchemaParserCtxt, decltype(&xmlSchemaFreeParserCtxt)>;
using Validator = std::unique_ptr<xmlSchemaValidCtxt, decltype(&xmlSchemaFreeValidCtxt)>;

// libxml leaves absent strings null, which a string_view must not be built from.
std::string_view View(const xmlChar* text)
{
    return text ? reinterpret_cast<const char*>(text) : "";
}

// Only direct children in the parent's own namespace count. A null parent has none; any other
// parent must have a namespace, which holds for nodes found here and is checked for the message in
// CheckMessage.
std::vector<const xmlNode*> Children(const xmlNode* parent, std::string_view name)
{
    std::vector<const xmlNode*> found;
    for (const xmlNode* node = parent ? parent->children : nullptr; node; node = node->next)
        if (node->type == XML_ELEMENT_NODE && node->ns && View(node->name) == name &&
            View(node->ns->href) == View(parent->ns->href))
            found.push_back(node);
    return found;
}

// Takes the first match at each step. A missing step gives null, which Children accepts, so the
// rest of the path yields null too.
const xmlNode* Descend(const xmlNode* node, std::initializer_list<std::string_view> path)
{
    for (const std::string_view name : path) {
        const auto children = Children(node, name);
        node = children.empty() ? nullptr : children.front();
    }
    return node;
}

// A missing element and an empty one both read as "". The view points into the document and must
// not outlive it.
std::string_view TextOf(const xmlNode* element)
{
    return element && element->children ? View(element->children->content) : "";
}

// Pads the fraction to two digits and reads everything as one number: "12.5" becomes "1250" and
// "7" becomes "700". Nothing in front of the point, as in ".50", or a third decimal, as in
// "1.234", is refused.
std::int64_t Cents(std::string_view amount, char point)
{
    const auto at = std::min(amount.find(point), amount.size());
    const std::string_view fraction = amount.substr(std::min(at + 1, amount.size()));
    const auto cents = ParseNumber(fmt::format("{}{:0<2}", amount.substr(0, at), fraction));
    Require(at > 0 && fraction.size() <= 2 && cents, Code::Invalid, "\"{}\" is not an amount", amount);
    return *cents;
}

// "pain.001.003.03" out of a descriptor or a namespace; the Austrian namespaces write it with colons.
std::string PainVersion(std::string_view name)
{
    constexpr std::string_view kShape = "pain.001.001.01";
    // Keeps 15 characters from "pain" on, which drops a suffix such as ".xsd". A name without
    // "pain" gives an empty version, which then fails the family check in CheckDescriptor.
    std::string version(name.substr(std::min(name.find("pain"), name.size()), kShape.size()));
    std::ranges::replace(version, ':', '.');
    return version;
}

Document Load(const std::string& bytes)
{
    xmlInitParser();
    // The flags keep libxml off the network and its messages off the error output; a malformed
    // document shows only as null.
    Document document(xmlReadMemory(bytes.data(), static_cast<int>(bytes.size()), nullptr, nullptr,
                                    XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING),
                      xmlFreeDoc);
    Require(document != nullptr, Code::Invalid, "the pain document is not well-formed");
    return document;
}

// Read once for each version. The threads of the bank share it, each validating with a context of its own.
xmlSchema* SchemaOf(const std::string& version)
{
    static std::mutex mutex;
    static std::map<std::string, Schema> schemas;
    // The lock is held while the file is parsed, so two threads asking for the same version do not
    // both read it. The returned pointer stays valid after the lock is gone, because entries are
    // not removed.
    const std::scoped_lock lock(mutex);
    auto found = schemas.find(version);
    if (found == schemas.end()) {
        const std::string file = fmt::format("{}/{}.xsd", TESTBANK_SEPA_SCHEMAS, version);
        const SchemaParser parser(xmlSchemaNewParserCtxt(file.c_str()), xmlSchemaFreeParserCtxt);
        Schema schema(parser ? xmlSchemaParse(parser.get()) : nullptr, xmlSchemaFree);
        // This is a failure of the bank's own setup, not of the order, so it is no refusal with a
        // code. It is not remembered, and the next call tries the file again.
        if (!schema)
            throw std::runtime_error(fmt::format("the bank cannot read the schema {}", file));
        found = schemas.emplace(version, std::move(schema)).first;
    }
    return found->second.get();
}

// The context is the string that CheckSchema registers. Later errors are ignored, and the line
// break that libxml puts at the end of its messages is cut off.
void KeepFirstError(void* context, xmlErrorPtr error)
{
    auto& reason = *static_cast<std::string*>(context);
    if (reason.empty() && error && error->message) {
        reason = error->message;
        reason.erase(reason.find_last_not_of('\n') + 1);
    }
}

// A bank refuses a document that its version's schema does not take, before it looks at what the document says.
void CheckSchema(const std::string& version, xmlDoc& document)
{
    const Validator validator(xmlSchemaNewValidCtxt(SchemaOf(version)), xmlSchemaFreeValidCtxt);
    if (!validator)
        throw std::bad_alloc();
    std::string reason;
    xmlSchemaSetValidStructuredErrors(validator.get(), KeepFirstError, &reason);
    // Zero means valid. A positive result is a schema error and a negative one a failure inside
    // libxml, and both refuse the document.
    Require(xmlSchemaValidateDoc(validator.get(), &document) == 0, Code::InvalidSyntax,
            "the document is no valid {}: {}", version, reason);
}

// The namespace of the root decides the version; the order type, the descriptor and the bank's
// formats must then all agree with it. HKCCS with a pain.008 document fails at the family, before
// the descriptor is compared.
void CheckDescriptor(const Visit& visit, const PaymentKind& kind, const std::string& descriptor, const xmlNode& root)
{
    Require(View(root.name) == "Document" && root.ns, Code::Invalid, "the root is not a Document with a namespace");
    const std::string version = PainVersion(View(root.ns->href));
    Require(version.starts_with(kind.family), Code::Invalid, "{} carries a {} document", kind.type, version);
    Require(PainVersion(descriptor) == version, Code::Invalid, "the descriptor \"{}\" does not name {}", descriptor,
            version);
    Require(FindBy(visit.config.sepaFormats, version, PainVersion), Code::Invalid, "{} is not offered", version);
}

// Both elements are optional here, and an absent one is not checked. Text that is no number equals
// no count and is refused.
void CheckTotals(const xmlNode* holder, const Totals& totals)
{
    if (const xmlNode* count = Descend(holder, {"NbOfTxs"}))
        Require(ParseNumber(TextOf(count)) == totals.count, Code::Invalid, "NbOfTxs is {} for {} payments",
                TextOf(count), totals.count);
    if (const xmlNode* sum = Descend(holder, {"CtrlSum"}))
        Require(Cents(TextOf(sum), '.') == totals.cents, Code::Invalid, "CtrlSum is {} for {} cents", TextOf(sum),
                totals.cents);
}

Totals CheckBlock(const PaymentKind& kind, const xmlNode* block, const Account& account)
{
    const std::string_view iban = TextOf(Descend(block, {kind.ownAccount, "Id", "IBAN"}));
    Require(iban == account.iban, Code::Invalid, "{} is \"{}\", but the order is for {}", kind.ownAccount, iban,
            account.iban);
    Totals totals;
    for (const xmlNode* transaction : Children(block, kind.transaction)) {
        const xmlNode* amount = Descend(transaction, {"Amt", "InstdAmt"});
        // Transfers wrap InstdAmt in Amt, debits have it directly in the transaction. If both are
        // missing, the text is empty and Cents refuses it.
        const std::int64_t cents = Cents(TextOf(amount ? amount : Descend(transaction, {"InstdAmt"})), '.');
        Require(cents > 0, Code::Invalid, "a payment has no amount");
        totals = {totals.count + 1, totals.cents + cents};
    }
    CheckTotals(block, totals);
    return totals;
}

// Adds up the blocks and compares the result with the group header, whose NbOfTxs is mandatory.
// Blocks of 1 payment over 10.00 and 2 over 5.50 together must be stated as 3, and a CtrlSum as
// 15.50.
Totals CheckMessage(const PaymentKind& kind, const xmlNode* message, const Account& account)
{
    Require(message && message->ns && Descend(message, {"GrpHdr", "NbOfTxs"}), Code::Invalid, "NbOfTxs is missing");
    Totals totals;
    for (const xmlNode* block : Children(message, "PmtInf")) {
        const Totals part = CheckBlock(kind, block, account);
        totals = {totals.count + part.count, totals.cents + part.cents};
    }
    CheckTotals(Descend(message, {"GrpHdr"}), totals);
    Require(kind.batch ? totals.count > 0 : totals.count == 1, Code::Invalid, "{} carries {} payments", kind.type,
            totals.count);
    return totals;
}

} // namespace

bool IsPayment(std::string_view type)
{
    return FindBy(kPaymentKinds, type, &PaymentKind::type);
}

// The order type must be one for which IsPayment holds, because the table entry is used without a
// check. Each refusal comes before the payment is recorded, so a refused order leaves no trace in
// the bank's payments.
void TakePayment(Visit& visit, const Job& job)
{
    const Segment& order = job.order;
    const PaymentKind& kind = *FindBy(kPaymentKinds, order.Type(), &PaymentKind::type);
    const Account& account = InternationalAccount(visit, order);
    Require(std::ssize(job.signers) >= account.signatures, Code::TooFewSignatures, "{} needs {} signatures", kind.type,
            account.signatures);

    // A batch has its sum and the wish for single bookings in front of the descriptor.
    const int descriptor = kind.batch ? 5 : 3;
    Require(order.IsBinary(descriptor + 1), Code::Invalid, "{} carries no pain document", kind.type);
    const Document document = Load(order.Get(descriptor + 1));
    xmlNode* root = xmlDocGetRootElement(document.get());
    // This must come before CheckSchema: only then is the version known to be one the bank offers,
    // and the version names the schema file to open.
    CheckDescriptor(visit, kind, order.Get(descriptor), *root);
    CheckSchema(PainVersion(order.Get(descriptor)), *document);
    const Totals totals = CheckMessage(kind, xmlFirstElementChild(root), account);
    // The order writes its sum with a comma, the document with a point: "15,5" matches 1550 cents.
    // A batch may leave the sum empty.
    Require(!kind.batch || order.Get(3).empty() || Cents(order.Get(3), ',') == totals.cents, Code::Invalid,
            "{} gives the sum {} for {} cents", kind.type, order.Get(3), totals.cents);

    visit.bank.payments.push_back({order.Type(), account.iban, order.Get(descriptor), order.Get(descriptor + 1),
                                   totals.count, totals.cents, job.signers});
    visit.Acknowledge(job.carrier, Code::Done);
    if (order.Type() == "HKDSE")
        visit.Send(job.carrier, "HIDSE", order.Version(), visit.bank.NewId("DEBIT"));
}

} // namespace testbank
