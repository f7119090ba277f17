#include "banking/StoreAnswer.h"

#include "foundation/XmlTools.h"

xml::Node LoadStoreAnswer(TextView answer)
{
    const xml::Document document = LoadXML(answer);
    // A bare status has no element around it, so the document holds it.
    xml::Node holder = document && document.Root().Name() == u"Status" ? xml::Node(document) : RootOf(document);
    CheckStatusCode(holder);
    return holder;
}

std::vector<BString> ListedRecords(TextView answer)
{
    const xml::Node list = LoadStoreAnswer(answer);
    std::vector<BString> records;
    for (const TextView path : {u"//CustomerHeader", u"//Customer"}) {
        for (const xml::Node& record : list.SelectNodes(path))
            records.emplace_back(record.Xml());
    }
    return records;
}
