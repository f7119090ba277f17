// A customer's bank and user parameter data: from the record into their objects, and back.
#include "banking/ParameterData.h"
#include "banking/qvFNXAccountData.h"
#include "banking/qvFNXBankData.h"
#include "banking/qvFNXCustomer.h"
#include "foundation/Hex.h"
#include "foundation/MessageText.h"
#include "foundation/Settings.h"
#include "foundation/XmlTools.h"
#include "frame/PersistentObject.h"
#include "messages/SegmentLookup.h"
#include "messages/qvFNXSegment.h"
#include "messages/qvFNXSegments.h"

namespace {

// Where a segment lists its pairs of order type and whether that needs a TAN.
struct TanOrderList
{
    TextView segmentType;
    LONG group;
    LONG firstElement;
};

constexpr TanOrderList kTanOrderLists[] = {{u"HIPINS", 5, 6}, {u"DIPINS", 4, 1}};

// Where BString's comparison ends it.
TextView UpToNul(TextView text)
{
    return text.substr(0, text.find(u'\0'));
}

TanOrderPlaces ReadListedTypes(const IPtr<IFNXSegment>& segment, LONG group, LONG firstElement)
{
    TanOrderPlaces places;
    for (LONG element = firstElement, place = 0;; element += 2, ++place) {
        const BString type = GetSegmentString(segment, group, element);
        if (type.IsEmpty())
            return places;
        places.try_emplace(std::u16string(UpToNul(type)), place);
    }
}

// Nothing for a segment that is not ours, or that cannot be written. Valid until the segment is next used.
std::optional<std::string_view> TextOf(const IPtr<IFNXSegment>& segment)
{
    FNXSegment* const own = frame::ImplementationOf<FNXSegment>(segment.Get());
    try {
        return own ? std::optional(own->Text()) : std::nullopt;
    } catch (const platform::ComError&) {
        return std::nullopt;
    }
}

// Damaged data give an empty object. Half of them would still carry their version, and the bank would send no others.
template <class Create>
auto LoadedOrEmpty(const BString& bytes, Create create)
{
    auto data = create();
    try {
        RecordedData::LoadFromRecord(data.Get(), bytes.CopyToChars());
    } catch (const platform::ComError&) {
        data = create();
    }
    return data;
}

// In place, for those who hold the object. Damaged data leave it empty, as they leave a new one.
void LoadInPlace(IUnknown* data, std::string_view bytes)
{
    try {
        RecordedData::LoadFromRecord(data, bytes);
    } catch (const platform::ComError&) {
        RecordedData::LoadFromRecord(data, {});
    }
}

bool IsDirty(const IPtr<IFNXPersistentObject>& data)
{
    return data && Call(data, &IFNXPersistentObject::get_IsDirty);
}

// From now on the record holds what the object holds, as it would after a load from there.
void MarkAsInRecord(IUnknown* data)
{
    if (auto* persistence = frame::ImplementationOf<frame::Persistence>(data))
        persistence->SetDirty(false);
}

// The object takes what was put into its field, unless it holds that already, as after it saved itself. Emptied, it is
// as a new one would be. Where the setting keeps it from loading the record, it keeps other data, but the put stays
// in the record until they change.
void TakeFromField(IUnknown* data, std::string_view held, std::string_view bytes, bool isLoadedFromRecord)
{
    if (held == bytes)
        return;
    if (isLoadedFromRecord || bytes.empty())
        LoadInPlace(data, bytes);
    else
        MarkAsInRecord(data);
}

} // namespace

HRESULT FNXCustomer::get_BankData(IFNXBankData** ppiBankData)
{
    return Returning(ppiBankData, [&] { return EnsureBankData(); });
}

HRESULT FNXCustomer::get_AccountData(IFNXAccountData** ppiAccountData)
{
    return Returning(ppiAccountData, [&] { return EnsureAccountData(); });
}

HRESULT FNXCustomer::TransactionNeedsTAN(BSTR sSegmentType, LONG* plTANsNeeded)
{
    return Returning(plTANsNeeded, [&] {
        if (TextView(sSegmentType) == u"HKTAN" || !HasBankParameterData())
            return 0;
        for (const TanOrderList& list : kTanOrderLists) {
            const auto segment = FirstBankSegment(list.segmentType);
            if (!segment)
                continue;
            const TanOrderPlaces& places = TanOrderTypes(segment, list.group, list.firstElement);
            const auto listed = places.find(UpToNul(sSegmentType));
            if (listed == places.end())
                return 0;
            const LONG element = list.firstElement + 2 * listed->second;
            return Call(segment, &IFNXSegment::get_Item, list.group, element + 1).ToBool() ? 1 : 0;
        }
        throw qvCOM::Error(qvCOM::ControlError(fnxErrorNoPINTANSecurity), LoadMessageText("FNXErrNoPinTan"));
    });
}

const TanOrderPlaces& FNXCustomer::TanOrderTypes(const IPtr<IFNXSegment>& segment, LONG group, LONG firstElement)
{
    const std::optional<std::string_view> text = TextOf(segment);
    ListedTanOrders& held = m_tanOrders;
    if (text && held.segment == segment && held.text == *text && held.group == group)
        return held.places;
    held = {};
    std::string readFrom(text.value_or(std::string_view()));
    held.places = ReadListedTypes(segment, group, firstElement);
    if (text) {
        held.segment = segment;
        held.text = std::move(readFrom);
        held.group = group;
    }
    return held.places;
}

IPtr<IFNXBankData> FNXCustomer::EnsureBankData()
{
    if (!m_bankData) {
        m_bankData = LoadedOrEmpty(IsPersistBPD() ? GetField(u"BPD") : BString(), [&] {
            return CreateBankData(CountryCode(), GetField(u"BankCode"), frame::Link<IFNXCustomer>(*this));
        });
    }
    return m_bankData;
}

IPtr<IFNXAccountData> FNXCustomer::EnsureAccountData()
{
    if (!m_accountData) {
        m_accountData = LoadedOrEmpty(IsPersistUPD() ? GetField(u"UPD") : BString(), [&] {
            return CreateAccountData(GetField(u"UserID"), frame::Link<IFNXCustomer>(*this));
        });
    }
    return m_accountData;
}

bool FNXCustomer::HasBankParameterData()
{
    return Call(Call(EnsureBankData(), &IFNXBankData::get_Segments), &IFNXSegments::get_Count) > 0;
}

IPtr<IFNXSegment> FNXCustomer::FirstBankSegment(TextView type)
{
    const auto segments = Call(EnsureBankData(), &IFNXBankData::get_Segments);
    const LONG index = Call(segments, &IFNXSegments::FindSegmentType, type, FNXSegments::kAnyVersion);
    return index != frame::kNoPosition ? Call(segments, &IFNXSegments::get_Item, index) : nullptr;
}

// The objects stay: the host may hold them, and accounts write to the segments of the account data.
void FNXCustomer::StoreBankDataInRecord()
{
    if (!IsDirty(m_bankData))
        return;
    SetElementText(m_record.FullRecord(), u"BPD", QVBinToHex(BankParameterBytes(*m_bankData)));
    m_record.MarkChanged();
    MarkAsInRecord(m_bankData.Get());
}

void FNXCustomer::StoreAccountDataInRecord()
{
    if (!IsDirty(m_accountData))
        return;
    SetElementText(m_record.FullRecord(), u"UPD", QVBinToHex(UserParameterBytes(*m_accountData)));
    m_record.MarkChanged();
    MarkAsInRecord(m_accountData.Get());
}

// What the host put last is what is read and saved next, whoever else holds the object.
void FNXCustomer::TakeParameterData(TextView field, const std::string& bytes)
{
    if (platform::EqualsNoCase(field, u"BPD")) {
        if (m_bankData)
            TakeFromField(m_bankData.Get(), BankParameterBytes(*m_bankData), bytes, IsPersistBPD());
    } else if (m_accountData) {
        TakeFromField(m_accountData.Get(), UserParameterBytes(*m_accountData), bytes, IsPersistUPD());
    }
}

// Data that are not loaded from the record would only be written there in vain.
void FNXCustomer::StoreParameterDataInRecord()
{
    if (IsPersistUPD())
        StoreAccountDataInRecord();
    if (IsPersistBPD())
        StoreBankDataInRecord();
}

// The accounts go too, because they write to the segments of these data.
void FNXCustomer::DropAccountData()
{
    m_accounts = nullptr;
    m_accountData = nullptr;
}
