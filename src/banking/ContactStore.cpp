#include "banking/ContactStore.h"

#include "foundation/XmlTools.h"
#include "store/Storage.h"

namespace {

// The element that holds the status of an answer. A bare status has no element around it, so it is the document.
xml::Node StatusHolder(TextView answer)
{
    const xml::Document document = LoadXML(answer);
    return document && document.Root().Name() == u"Status" ? xml::Node(document) : RootOf(document);
}

xml::Node CheckedAnswer(TextView answer)
{
    xml::Node holder = StatusHolder(answer);
    CheckStatusCode(holder);
    return holder;
}

BString RecordIn(TextView answer, HRESULT whenMissing)
{
    const xml::Node holder = StatusHolder(answer);
    if (CheckStatusCode(holder) == kStatusNotFound)
        throw qvCOM::Error(whenMissing, GetNodeText(holder, u"Status/StatusDesc"));
    const xml::Node record = holder.Child(u"Customer");
    if (!record)
        throw qvCOM::Exception(whenMissing);
    return record.Xml();
}

// The store may refuse a contact's name.
void CheckIsValid(TextView record)
{
    const xml::Document request = LoadXML(u"<IsValidCustomerRq/>");
    if (const xml::Node root = RootOf(LoadXML(record)))
        request.Root().AppendChild(root);
    CheckedAnswer(ExecuteStorage(0, request.Xml()));
}

} // namespace

std::vector<BString> ListContactRecords(TextView filter)
{
    const xml::Node answer = CheckedAnswer(StorageList(filter));
    std::vector<BString> records;
    for (const TextView path : {u"//CustomerHeader", u"//Customer"}) {
        for (const xml::Node& record : answer.SelectNodes(path))
            records.emplace_back(record.Xml());
    }
    return records;
}

BString ReadContactRecord(TextView id)
{
    return RecordIn(StorageRead(id), E_INVALIDARG);
}

BString CreateContactRecord(TextView record)
{
    CheckIsValid(record);
    return RecordIn(StorageCreate(record), E_FAIL);
}

BString UpdateContactRecord(TextView record)
{
    return RecordIn(StorageUpdate(record), E_FAIL);
}

void DeleteContactRecord(TextView record)
{
    CheckedAnswer(StorageDelete(record));
}
