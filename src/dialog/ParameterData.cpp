/*
 * Takes the bank's parameter data from an answer and keeps it for later dialogs.
 * TakeOverParameterData sorts the segments: those of the bank go straight into the customer's bank
 * data, while those of the user are collected in ReceivedUserData, which PersistUserData later
 * compares with what is stored. The persisting functions write only what has changed and what the
 * settings allow. Saving goes through TrySaving, which traces a COM failure and reports it as
 * false instead of letting it end the dialog.
 */
#include "dialog/ParameterData.h"

#include "banking/qvFNXCustomer.h"
#include "dialog/Messages.h"
#include "foundation/Settings.h"
#include "foundation/Trace.h"
#include "frame/Collection.h"
#include "frame/PersistentObject.h"
#include "messages/SegmentLookup.h"

#include <map>
#include <optional>

namespace {

// The dialog is of use even when its data cannot be kept, so this is no failure of the operation.
template <class Save>
bool TrySaving(const BString& subject, Save save)
{
    // Only qvCOM::Exception is caught; an exception of another kind still reaches the caller.
    try {
        save();
        return true;
    } catch (const qvCOM::Exception& error) {
        TraceFormat(u"Saving the {} failed: 0x{:08x} {}\r\n", subject, static_cast<ULONG>(error.Code()),
                    error.Description());
        return false;
    }
}

void CollectAccount(const qvFNXSegmentWrapper& hiupd, ReceivedUserData& received)
{
    // Created with the first account, so a null collection later means that the answer had none,
    // and PersistUserData leaves the stored ones alone.
    if (!received.accounts)
        received.accounts = CreateInstance<IFNXSegments>(CLSID_FNXSegments);
    // Its place in the answer must not make it differ from the stored one.
    hiupd.SetSeqNo(0);
    Call(received.accounts, &IFNXSegments::Add, hiupd.Get(), frame::kNoPosition);
}

// A missing collection gives no bytes, so that PersistUserData can compare even when nothing has
// been stored yet.
std::string BytesOf(const IPtr<IFNXSegments>& segments)
{
    return segments ? frame::SaveObjectToBytes(segments.Get(), false) : std::string();
}

// What tells one account from another in an HIUPD. Nothing for a segment that cannot be read.
std::optional<std::u16string> AccountKeyOf(const IPtr<IFNXSegment>& account)
{
    constexpr TextView kKeyElements[] = {u"Kontonummer1", u"Unterkontomerkmal1", u"Laenderkennzeichen1",
                                         u"Kreditinstitutcode1"};
    try {
        // The parts are joined with colons, and an empty part keeps its colon: without an IBAN and
        // a sub-account, account 123 at bank 456 in country 280 gives ":123::280:456".
        std::u16string key(GetSegmentString(account, u"IBAN1", 1).View());
        for (const TextView element : kKeyElements)
            key.append(u":").append(GetSegmentString(account, u"Kontoverbindung1", element).View());
        return key;
    } catch (const platform::ComError&) {
        return std::nullopt;
    }
}

// An account that stays keeps its segment, with the bank's new content: the host's accounts hold it and write to it.
std::vector<IPtr<IFNXSegment>> KeepingStoredSegments(const IPtr<IFNXSegments>& received,
                                                     const IPtr<IFNXSegments>& stored)
{
    // A multimap, because several stored accounts may have the same key. Those without a readable
    // key are left out and cannot be matched.
    std::multimap<std::u16string, IPtr<IFNXSegment>> previous;
    for (const IPtr<IFNXSegment>& account : stored ? ItemsOf(stored) : std::vector<IPtr<IFNXSegment>>()) {
        if (const auto key = AccountKeyOf(account))
            previous.emplace(*key, account);
    }
    std::vector<IPtr<IFNXSegment>> accounts;
    for (IPtr<IFNXSegment> account : ItemsOf(received)) {
        const auto key = AccountKeyOf(account);
        if (const auto kept = key ? previous.find(*key) : previous.end(); kept != previous.end()) {
            // The new content is written into the old object. Putting the received object in its
            // place would leave the host's accounts holding one that no longer belongs to the
            // stored data.
            frame::LoadObjectFromBytes(kept->second.Get(), frame::SaveObjectToBytes(account.Get(), false));
            account = kept->second;
            // Each stored segment is used once. If two stored and three received accounts share a
            // key, two keep their old objects and the third comes in as a new one.
            previous.erase(kept);
        }
        accounts.push_back(std::move(account));
    }
    return accounts;
}

// A customer that has been deleted meanwhile stays deleted.
void ReplaceStoredRecord(const BString& id, const BString& record)
{
    const auto contact = CreateInstance<IFNXContact>(CLSID_FNXContact);
    // Compared with S_OK rather than tested for failure, since S_FALSE is a success code too and
    // must not lead to a save.
    if (contact->Load(id.Get()) != S_OK)
        return;
    Call(contact, &IFNXContact::put_Fields, u"XMLLOADED", record);
    Call(contact, &IFNXContact::Save);
}

} // namespace

void TakeOverParameterData(std::span<const IPtr<IFNXSegment>> segments, const qvFNXCustomerWrapper& customer,
                           ReceivedUserData& received)
{
    const IPtr<IFNXBankData> bankData = Call(customer.Get(), &IFNXCustomer::get_BankData);
    bool isInBankData = false;
    for (const qvFNXSegmentWrapper segment : segments) {
        const BString type = segment.GetType();
        if (type == u"HIBPA") {
            // HIBPA opens a new set, so the old one goes first. Without an HIBPA in the answer the
            // known bank data stay as they are, and segments before it are not taken into them.
            Call(bankData, &IFNXBankData::Clear);
            isInBankData = true;
        }
        if (type == u"HIUPA")
            received.user = segment.Segment();
        else if (type == u"HIUPD")
            CollectAccount(segment, received);
        else if (isInBankData)
            Call(bankData, &IFNXBankData::SetSegment, segment.Get());
    }
}

bool PersistBankData(const qvFNXCustomerWrapper& customer)
{
    const IPtr<IFNXBankData> bankData = Call(customer.Get(), &IFNXCustomer::get_BankData);
    // The tests run from left to right, so nothing is saved unless the data have changed and the
    // settings allow it. True means that they were saved.
    return Call(bankData, &IFNXBankData::get_IsDirty) && IsPersistBPD() &&
           TrySaving(u"BPD", [&] { Call(bankData, &IFNXBankData::Save); });
}

bool PersistUserData(const qvFNXCustomerWrapper& customer, const ReceivedUserData& received)
{
    if (!received.accounts || !IsPersistUPD())
        return false;
    const IPtr<IFNXAccountData> accountData = Call(customer.Get(), &IFNXCustomer::get_AccountData);
    if (!accountData)
        return false;
    const IPtr<IFNXSegments> stored = Call(accountData, &IFNXAccountData::get_Segments);
    // CollectAccount has set the sequence numbers to 0, so the same accounts at another place in
    // the answer do not count as a change. New user data alone do not lead to a save either.
    if (BytesOf(received.accounts) == BytesOf(stored))
        return false;

    return TrySaving(u"UPD", [&] {
        if (received.user)
            Call(accountData, &IFNXAccountData::put_UserData, received.user);
        // Has to run before the stored collection is cleared, as it looks for the old segments
        // there. The vector then holds references that keep them alive until they are put back.
        const std::vector<IPtr<IFNXSegment>> accounts = KeepingStoredSegments(received.accounts, stored);
        if (stored)
            Call(stored, &IFNXSegments::Clear);
        for (const IPtr<IFNXSegment>& account : accounts)
            Call(accountData, &IFNXAccountData::SetSegment, account);
        Call(accountData, &IFNXAccountData::Save);
    });
}

void SaveCustomerInStore(const qvFNXCustomerWrapper& customer)
{
    // Lets the host keep a customer out of the store; neither the record nor the object is then
    // touched.
    if (customer.GetField(u"DONOTSAVE") == u"1")
        return;
    TrySaving(u"customer", [&] {
        // Reading the whole record also tells the parameter data that they are in it.
        const BString record = customer.GetField(u"XML");
        // With an ID, the record goes into a freshly loaded contact, not through this object.
        // Without one, only a customer object implemented in this process can save itself; for any
        // other, nothing happens.
        if (const BString id = customer.GetField(u"ID"); !id.IsEmpty())
            ReplaceStoredRecord(id, record);
        else if (FNXCustomer* madeInThisProcess = frame::ImplementationOf<FNXCustomer>(customer.Get()))
            madeInThisProcess->SaveCustomer();
    });
}

void StoreAllowedSecurityFunctions(const qvFNXCustomerWrapper& customer, TextView list)
{
    // Banks repeat the list in every dialog, and putting this field writes to the store.
    if (customer.GetField(u"ITANVerfahren").View() != list)
        TrySaving(u"customer", [&] { customer.SetField(u"ITANVerfahren", list); });
}
