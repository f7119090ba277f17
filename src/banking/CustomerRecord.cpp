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

// A name that a path would find without XPath: a child element of no namespace.
bool IsPlainName(TextView name)
{
    const auto isLetter = [](char16_t c) { return c == u'_' || (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); };
    return !name.empty() && isLetter(name.front()) &&
           std::ranges::all_of(name, [&](char16_t c) { return isLetter(c) || (c >= u'0' && c <= u'9'); });
}

bool IsFieldNamed(const xml::Node& child, TextView name)
{
    return child.NamespaceUri().empty() && child.LocalName() == name;
}

xml::Node FirstChildNamed(const xml::Node& element, TextView name)
{
    for (xml::Node child = element.FirstElement(); child; child = child.NextElement()) {
        if (IsFieldNamed(child, name))
            return child;
    }
    return {};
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
    if (!IsPlainName(path)) {
        const xml::Node field = Element().SelectSingleNode(path);
        return field || IsFullRecord(Element()) ? field : FullRecord().SelectSingleNode(path);
    }
    if (const xml::Node* field = IndexedField(path))
        return *field;
    if (m_isIndexOfFullRecord)
        return {};
    ReadCustomer();
    const xml::Node* field = IndexedField(path);
    return field ? *field : xml::Node();
}

void CustomerRecord::SetField(TextView path, TextView value)
{
    const bool isPlainName = IsPlainName(path);
    // A field that the index of the whole record holds takes its new text without a look for the record element.
    if (isPlainName && m_isIndexed && m_isIndexOfFullRecord && !value.empty()) {
        if (const auto found = m_fields.find(path); found != m_fields.end()) {
            if (!xml::IsValidText(value))
                throw qvCOM::Exception(E_INVALIDARG);
            found->second.SetText(value);
            return;
        }
    }
    if (!isPlainName)
        DropIndex();
    const xml::Node record = WholeRecord();
    const xml::Node field = isPlainName ? FindField(path) : record.SelectSingleNode(path);
    if (field == record || !xml::IsValidText(value))
        throw qvCOM::Exception(E_INVALIDARG);

    if (!value.empty() && field) {
        field.SetText(value);
        return;
    }
    if (!value.empty())
        record.AppendElement(path).SetText(value);
    else if (field)
        field.Remove();
    // A new child may take the namespace of the record, and a removed one may have had a namesake behind it.
    if (m_isIndexed) {
        if (const xml::Node child = FirstChildNamed(record, path))
            m_fields.insert_or_assign(std::u16string(path), child);
        else
            m_fields.erase(std::u16string(path));
    }
}

xml::Node CustomerRecord::FullRecord()
{
    const xml::Node record = WholeRecord();
    DropIndex();
    return record;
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
    DropIndex();
}

void CustomerRecord::Save()
{
    const BString xml = Xml();
    TakeFromAnswer(m_isStored ? StorageUpdate(xml) : StorageCreate(xml));
    m_isStored = true;
    m_isChanged = false;
}

xml::Node CustomerRecord::WholeRecord()
{
    const xml::Node element = Element();
    if (IsFullRecord(element))
        return element;
    ReadCustomer();
    return Element();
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
    DropIndex();
}

const xml::Node* CustomerRecord::IndexedField(TextView name)
{
    if (!m_isIndexed)
        IndexFields();
    const auto found = m_fields.find(name);
    return found != m_fields.end() ? &found->second : nullptr;
}

void CustomerRecord::IndexFields()
{
    const xml::Node element = Element();
    m_fields.clear();
    for (xml::Node child = element.FirstElement(); child; child = child.NextElement()) {
        if (child.NamespaceUri().empty())
            m_fields.try_emplace(child.LocalName(), child);
    }
    m_isIndexOfFullRecord = IsFullRecord(element);
    m_isIndexed = true;
}
