/*
 * Fills a host's list with one contact for each record that the user store gives for a filter, and
 * looks up a contact's position by its ID field.
 */
#include "banking/ContactStore.h"
#include "banking/qvFNXContact.h"
#include "frame/ClassCreators.h"
#include "frame/Collection.h"

namespace {

// The bank accesses of the user store, as a host lists them.
class FNXContacts final
    : public frame::FNXCollectionBase<frame::Object<CLSID_FNXContacts, IFNXContacts, ISupportErrorInfo>, IFNXContact>
{
public:
    HRESULT Populate(BSTR sFilter) override
    {
        // The old contacts go before the store is read, so a failure while listing leaves an empty
        // or shorter list and never a mix with earlier ones.
        return Guarded([&] {
            Items().clear();
            for (const BString& record : ListContactRecords(sFilter))
                Items().Insert(CreateContact(record));
        });
    }

    HRESULT FindContact(BSTR sContact, LONG* plIndex) override
    {
        return Returning(plIndex, [&] {
            return Items().Find([&](const IPtr<IFNXContact>& contact) {
                return Call(contact, &IFNXCustomer::get_Fields, u"ID") == sContact;
            });
        });
    }
};

} // namespace

frame::NewObject NewFNXContacts()
{
    return frame::New<FNXContacts>();
}
