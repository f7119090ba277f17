#include "dialog/TanMedia.h"

#include "frame/PersistentObject.h"
#include "hbci/qvFNXSegmentWrapper.h"
#include "platform/system/CodePage.h"

#include <vector>

namespace {

constexpr LONG kNameRequired = 2;
constexpr LONG kStatusActive = 1;
constexpr LONG kMostMedia = 99;

struct TanMediumEntry
{
    LONG status;
    BString name; // HITAB 1 has none.
};

using TanMediumList = std::vector<TanMediumEntry>;

// A text that cannot be read lists no media.
TanMediumList ParseTanMediumList(TextView text)
{
    TanMediumList media;
    if (text.empty())
        return media;
    try {
        const qvFNXSegmentWrapper hitab = CreateInstance<IFNXSegment>(CLSID_FNXSegment);
        frame::LoadObjectFromBytes(hitab.Get(), platform::LowBytes(text));
        for (LONG number = 1; number <= kMostMedia; ++number) {
            const BString group = Format(u"TANMediumListe{}", number);
            if (!hitab.HasItem(group, u"TANMediumKlasse1"))
                break;
            media.push_back({hitab.GetLong(group, u"Status1"), hitab.GetString(group, u"TANMediumBezeichnung1")});
        }
    } catch (const platform::ComError&) {
        media.clear();
    }
    return media;
}

} // namespace

BString GetTanMediumName(const TanMethodParameters& method, const qvFNXCustomerWrapper& customer)
{
    if (method.TANMediumBezeichnungErforderlich != kNameRequired || method.AnzahlTANMedien <= 0)
        return {};
    if (BString chosen = customer.GetField(u"TANMediumBezeichnung"); !chosen.IsEmpty())
        return chosen;
    const TanMediumList media = ParseTanMediumList(customer.GetField(u"HITAB"));
    const auto active = std::ranges::find(media, kStatusActive, &TanMediumEntry::status);
    return active != media.end() ? active->name : BString();
}
