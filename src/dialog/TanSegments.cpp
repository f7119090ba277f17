#include "dialog/TanSegments.h"

#include "dialog/Messages.h"
#include "dialog/TanMethods.h"
#include "foundation/Crypto.h"
#include "frame/PersistentObject.h"

namespace {

constexpr LONG kHashRipemd160 = 1;
constexpr LONG kHashSha1 = 2;
constexpr LONG kMessageHeaderNumber = 1;
constexpr LONG kFirstVersionWithOrderType = 5;

qvFNXSegmentWrapper NewHKTAN(LONG version, TanStep step, TextView reference)
{
    const qvFNXSegmentWrapper hktan(u"HKTAN", version);
    hktan.SetLong(static_cast<LONG>(step), u"TANProzess1");
    SetUnlessEmpty(hktan, u"Referenz1", reference);
    return hktan;
}

IPtr<IFNXDataObject> NewDataObject(std::string_view bytes)
{
    const auto data = CreateInstance<IFNXDataObject>(CLSID_FNXDataObject);
    frame::LoadObjectFromBytes(data.Get(), bytes);
    return data;
}

} // namespace

std::string HashOrder(const qvFNXSegmentWrapper& order, const TanMethodParameters& method)
{
    if (const HRESULT hr = Query<IFNXSegment3>(order.Get())->Verify(); FAILED(hr))
        throw qvCOM::Error(hr, Format(u"Invalid Ordersegment: {}", order.GetType()));
    order.SetSeqNo(kMessageHeaderNumber + method.RemainingSignatures + 1);
    const std::string bytes = frame::SaveObjectToBytes(order.Get(), false);
    if (method.HashwertVerfahren == kHashRipemd160)
        return QVRIPEMD160(bytes);
    return method.HashwertVerfahren == kHashSha1 ? QVSHA1(bytes) : std::string();
}

qvFNXSegmentWrapper NewAnnouncingHKTAN(const TanMethodParameters& method, const OrderAnnouncement& announcement)
{
    const bool precedesOrder = method.TanProcess == kTanBeforeOrder;
    const qvFNXSegmentWrapper hktan = NewHKTAN(
        method.HitansVersion, precedesOrder ? TanStep::HashOfOrder : TanStep::WithOrder, announcement.reference);
    if (!announcement.hash.empty())
        hktan.SetGroupItem(NewDataObject(announcement.hash), u"Hashwert1");
    if (precedesOrder)
        hktan.SetGroupItem(method.RemainingSignatures > 1, u"WeitereTANfolgt1");
    if (precedesOrder && method.HitansVersion >= kFirstVersionWithOrderType)
        hktan.SetString(Call(announcement.order, &IFNXSegment::get_Type), u"AuftragsSegmentkennung1");
    SetUnlessEmpty(hktan, u"TANMediumBezeichnung1", announcement.mediumName);
    return hktan;
}

qvFNXSegmentWrapper NewFollowingHKTAN(TanStep step, const qvFNXSegmentWrapper& hitan)
{
    return NewHKTAN(hitan.GetVersion(), step, hitan.GetString(u"AuftragsReferenz1"));
}

void SetUnlessEmpty(const qvFNXSegmentWrapper& hktan, TextView element, TextView text)
{
    if (!text.empty())
        hktan.SetString(text, element);
}

bool IsHKTAN(const IPtr<IFNXTransaction>& transaction)
{
    const qvFNXSegmentWrapper order = Call(transaction, &IFNXTransaction::get_OrderSegment);
    return order && order.IsType(u"HKTAN");
}

std::vector<qvFNXSegmentWrapper> ChallengesOf(const IPtr<IFNXTransaction>& transaction)
{
    std::vector<qvFNXSegmentWrapper> challenges;
    for (const qvFNXSegmentWrapper segment : ResponseSegmentsOf(transaction)) {
        if (segment.IsType(u"HITAN"))
            challenges.push_back(segment);
    }
    return challenges;
}
