#include "banking/ContactStore.h"

#include "banking/StoreAnswer.h"
#include "foundation/XmlTools.h"
#include "store/Storage.h"

namespace {

BString RecordIn(TextView answer, HRESULT whenMissing)
{
    const xml::Node root = LoadStoreAnswer(answer);
    if (CheckStatusCode(root) == kStatusNotFound)
        throw qvCOM::Error(whenMissing, GetNodeText(root, u"Status/StatusDesc"));
    const xml::Node record = root.Child(u"Customer");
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
    LoadStoreAnswer(ExecuteStorage(0, request.Xml()));
}

} // namespace

std::vector<BString> ListContactRecords(TextView filter)
{
    return ListedRecords(StorageList(filter));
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
    LoadStoreAnswer(StorageDelete(record));
}
