#include "store/qvFNXStorageXml.h"

#include "foundation/Settings.h"
#include "store/Answers.h"
#include "store/UserStoreDocument.h"

namespace {

constexpr TextView kHeaderFields[] = {u"ID", u"Contact", u"CountryCode", u"BankCode", u"UserID", u"SecurityMediaType"};
constexpr TextView kUnknownID = u"No Customer with this ID found";

xml::Node FindRecord(const xml::Document& store, TextView id)
{
    for (const xml::Node& record : RecordsOf(store)) {
        if (const xml::Node key = record.Child(u"ID"); key && key.Text() == id)
            return record;
    }
    return {};
}

bool NeedsSynchronisation(const xml::Node& record)
{
    if (const xml::Node bpd = record.Child(u"BPD"); IsPersistBPD() && !(bpd && bpd.FirstChild()))
        return true;
    return GetNodeText(record, u"CustomerSystemStatus") == u"1" && GetNodeText(record, u"CustomerSystemID").IsEmpty();
}

void AddHeader(const xml::Node& list, const xml::Node& record)
{
    const xml::Node header = list.AppendElement(u"CustomerHeader");
    for (const TextView name : kHeaderFields)
        SetElementText(header, name, GetNodeText(record, name));
    SetElementInt(header, u"NeedSynchronisation", NeedsSynchronisation(record) ? 1 : 0);
}

void AddRecord(const xml::Node& record)
{
    AssignNewID(record);
    ChangeUserStore([&](const xml::Document& store) {
        store.Root().AppendChild(record.Clone());
        return true;
    });
}

// The new record goes to the end. False when there is no old one.
bool ReplaceRecord(const xml::Node& record, TextView id)
{
    bool isKnown = false;
    ChangeUserStore([&](const xml::Document& store) {
        const xml::Node old = FindRecord(store, id);
        isKnown = static_cast<bool>(old);
        if (!old || (old == store.Root().LastElement() && old.XmlUtf8() == record.XmlUtf8()))
            return false;
        old.Remove();
        store.Root().AppendChild(record.Clone());
        return true;
    });
    return isKnown;
}

bool RemoveRecord(TextView id)
{
    bool isKnown = false;
    ChangeUserStore([&](const xml::Document& store) {
        const xml::Node old = FindRecord(store, id);
        isKnown = static_cast<bool>(old);
        if (old)
            old.Remove();
        return isKnown;
    });
    return isKnown;
}

} // namespace

BString ListCustomersXml(const xml::Node& /*request*/)
{
    // Unlike the INI store's, this name has no plural.
    return BuildAnswer(u"ListCustomerRs", [](const xml::Node& answer) {
        const xml::Node list = answer.AppendElement(u"Customers");
        ReadUserStore([&](const xml::Document& store) {
            for (const xml::Node& record : RecordsOf(store))
                AddHeader(list, record);
        });
        return Status{};
    });
}

BString ReadCustomerXml(const xml::Node& request)
{
    return BuildAnswer(u"ReadCustomerRs", [&](const xml::Node& answer) {
        const std::u16string id = RequestedID(request);
        ReadUserStore([&](const xml::Document& store) {
            if (const xml::Node record = FindRecord(store, id))
                answer.AppendChild(record.Clone());
        });
        return answer.FirstElement() ? Status{} : Status{kStatusNotFound, kUnknownID};
    });
}

BString SaveCustomerXml(const xml::Node& request)
{
    return BuildAnswer(AnswerNameOf(request), [&](const xml::Node& answer) {
        const xml::Node record = RecordOf(request);
        if (!record)
            return MissingRecord();
        DropSecrets(record);
        // The record decides whether it is new, whatever the request is called.
        if (const BString id = GetNodeText(record, u"ID"); id.IsEmpty())
            AddRecord(record);
        else if (!ReplaceRecord(record, id))
            return Status{.code = kStatusNotFound, .text = kUnknownID, .isBare = true};
        answer.AppendChild(record);
        return Status{};
    });
}

BString DeleteCustomerXml(const xml::Node& request)
{
    return BuildAnswer(u"DeleteCustomerRs", [&](const xml::Node& /*answer*/) {
        const xml::Node record = RecordOf(request);
        if (!record)
            return MissingRecord();
        const BString id = GetNodeText(record, u"ID");
        if (id.IsEmpty())
            return Status{.code = kStatusNotFound, .text = u"Missing Tag ID in Node Customer", .isBare = true};
        return RemoveRecord(id) ? Status{} : Status{kStatusNotFound, kUnknownID};
    });
}

BString IsValidCustomerXml(const xml::Node& /*request*/)
{
    return BuildAnswer(u"IsValidCustomerRs", [](const xml::Node& /*answer*/) { return Status{}; });
}
