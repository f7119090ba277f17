#include "banking/CustomerRecord.h"

#include "banking/StoreAnswer.h"
#include "foundation/XmlTools.h"
#include "store/Answers.h"
#include "store/Storage.h"

namespace {

bool IsFullRecord(const xml::Node& element)
{
    return element && element.Name() == u"Customer";
}

bool IsHeader(const xml::Node& element)
{
    return element && element.Name() == u"CustomerHeader";
}

xml::Node FindRecordElement(const xml::Document& document)
{
    xml::Node root = document.Root();
    if (!root || IsFullRecord(root) || IsHeader(root))
        return root;
    const xml::Node customer = root.SelectSingleNode(u"//Customer");
    return customer ? customer : root.SelectSingleNode(u"//CustomerHeader");
}

xml::Document ParseRecord(TextView xml)
{
    xml::Document document = LoadXML(xml.empty() ? u"<Customer/>" : xml);
    const xml::Node record = FindRecordElement(document);
    DropSecrets(record ? record : document.Root());
    return document;
}

// Account objects write to their elements, so those must stay part of the record when it comes back unchanged.
void KeepAccountElements(const xml::Node& oldRecord, const xml::Node& newRecord)
{
    const xml::Node held = oldRecord.Child(u"Accounts");
    const xml::Node copy = newRecord.Child(u"Accounts");
    if (held && copy && held.XmlUtf8() == copy.XmlUtf8()) {
        newRecord.InsertBefore(held, copy);
        copy.Remove();
    }
}

} // namespace

bool CustomerRecord::HasUnsavedChanges() const
{
    // A header must not take the place of the full record in the store.
    return m_isChanged && m_document && IsFullRecord(FindRecordElement(m_document));
}

xml::Node CustomerRecord::FindField(TextView path)
{
    const xml::Node field = Element().SelectSingleNode(path);
    return field || IsFullRecord(Element()) ? field : FullRecord().SelectSingleNode(path);
}

xml::Node CustomerRecord::FullRecord()
{
    if (!IsFullRecord(Element()))
        ReadCustomer();
    return Element();
}

BString CustomerRecord::Xml()
{
    if (IsHeader(Document().Root()))
        ReadCustomer();
    // The new-contact wizard starts from a document that holds no customer yet.
    return Document().Root().Xml();
}

void CustomerRecord::Replace(TextView xml)
{
    m_document = ParseRecord(xml);
    m_unparsed.clear();
}

void CustomerRecord::Save()
{
    const BString xml = Xml();
    TakeFromAnswer(m_isStored ? StorageUpdate(xml) : StorageCreate(xml));
    m_isStored = true;
    m_isChanged = false;
}

xml::Document CustomerRecord::Document()
{
    if (!m_document)
        Replace(m_unparsed);
    return m_document;
}

xml::Node CustomerRecord::Element()
{
    xml::Node element = FindRecordElement(Document());
    if (!element)
        throw qvCOM::Error(E_FAIL, u"Missing <Customer> oder <CustomerHeader> Node");
    return element;
}

void CustomerRecord::ReadCustomer()
{
    const BString id = GetNodeText(Element(), u"ID");
    if (id.IsEmpty())
        throw qvCOM::Error(E_FAIL, u"Missing ID in <Customer> Node");
    TakeFromAnswer(StorageRead(id));
}

void CustomerRecord::TakeFromAnswer(TextView answer)
{
    const xml::Node customer = LoadStoreAnswer(answer).Child(u"Customer");
    if (!customer)
        throw qvCOM::Error(E_FAIL, u"Missing <Customer> Node");
    const xml::Node before = Element();
    Replace(customer.Xml());
    KeepAccountElements(before, Element());
}
