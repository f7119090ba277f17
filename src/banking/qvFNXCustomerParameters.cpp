// A customer's bank and user parameter data: from the record into their objects, and back.
#include "banking/qvFNXAccountData.h"
#include "banking/qvFNXBankData.h"
#include "banking/qvFNXCustomer.h"
#include "foundation/Hex.h"
#include "foundation/MessageText.h"
#include "foundation/Settings.h"
#include "foundation/XmlTools.h"
#include "frame/PersistentObject.h"
#include "messages/SegmentLookup.h"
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

bool ListDemandsTan(const IPtr<IFNXSegment>& segment, const TanOrderList& list, TextView orderType)
{
    for (LONG element = list.firstElement;; element += 2) {
        const BString listedType = GetSegmentString(segment, list.group, element);
        if (listedType.IsEmpty())
            return false;
        if (listedType == orderType)
            return Call(segment, &IFNXSegment::get_Item, list.group, element + 1).ToBool();
    }
}

// Damaged data give an empty object. Half of them would still carry their version, and the bank would send no others.
template <class Create>
auto LoadedOrEmpty(const BString& bytes, Create create)
{
    auto data = create();
    try {
        frame::LoadObjectFromBytes(data.Get(), bytes.CopyToChars());
    } catch (const platform::ComError&) {
        data = create();
    }
    return data;
}

bool IsDirty(const IPtr<IFNXPersistentObject>& data)
{
    return data && Call(data, &IFNXPersistentObject::get_IsDirty);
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
            if (const auto segment = FirstBankSegment(list.segmentType))
                return ListDemandsTan(segment, list, sSegmentType) ? 1 : 0;
        }
        throw qvCOM::Error(qvCOM::ControlError(fnxErrorNoPINTANSecurity), LoadMessageText("FNXErrNoPinTan"));
    });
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

// The object is let go only when its next use will load it from the record again; else its data would be lost.
void FNXCustomer::StoreBankDataInRecord()
{
    const auto bankData = m_bankData;
    if (!IsDirty(bankData))
        return;
    SetElementText(m_record.FullRecord(), u"BPD", QVBinToHex(BankParameterBytes(*bankData)));
    m_record.MarkChanged();
    if (IsPersistBPD())
        m_bankData = nullptr;
}

void FNXCustomer::StoreAccountDataInRecord()
{
    const auto accountData = m_accountData;
    if (!IsDirty(accountData))
        return;
    SetElementText(m_record.FullRecord(), u"UPD", QVBinToHex(UserParameterBytes(*accountData)));
    m_record.MarkChanged();
    m_accounts = nullptr;
    if (IsPersistUPD())
        m_accountData = nullptr;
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
