#include "banking/SecurityDetails.h"

#include "foundation/XmlTools.h"
#include "platform/system/Lasting.h"

#include <map>

namespace {

template <class Value>
using ByName = std::map<std::u16string, Value, std::less<>>;
using Details = ByName<std::u16string>;

struct MediaKind
{
    TextView prefix;
    LONG type;
    TextView progID;
};

constexpr MediaKind kMediaKinds[] = {
    {u"Pin", fnxSecurityMediaPINTAN, u"Norvik.FNXSecurityTAN.1"},
    {u"File", fnxSecurityMediaFile, u"Norvik.FNXSecurityRDH.1"},
    {u"Chipkarte", fnxSecurityMediaSmartcard, u"Norvik.FNXSecurityICC.1"},
    {u"Chip", kUnknownMediaType, u"Norvik.FNXSecurityICC.1"},
    {u"", kUnknownMediaType, u""},
};

const MediaKind& KindOf(TextView id)
{
    return *std::ranges::find_if(kMediaKinds, [&](const MediaKind& kind) { return id.starts_with(kind.prefix); });
}

ByName<Details> _LoadSecurityDetails()
{
    ByName<Details> media;
    for (const xml::Node& medium : LoadXmlResource("SecurityDetails.xml").Root().Elements()) {
        Details& details = media[medium.Attribute(u"ID").value_or(u"")];
        for (const xml::Node& detail : medium.Elements())
            details.emplace(detail.Name(), detail.Text());
    }
    return media;
}

const Details* _FindSecurityMediaDetail(std::u16string_view id)
{
    static const platform::Lasting<ByName<Details>> media(_LoadSecurityDetails());
    const auto found = media->find(id);
    return found != media->end() ? &found->second : nullptr;
}

bool IsDetailSet(TextView id, TextView name)
{
    return _GetSecurityDetail(id, name).View() == u"1";
}

} // namespace

BString _GetSecurityDetail(TextView id, TextView name)
{
    const Details* details = _FindSecurityMediaDetail(id);
    if (!details)
        return {};
    const auto found = details->find(std::u16string_view(name));
    return found != details->end() ? BString(found->second) : BString();
}

bool _DetailCanChangePin(TextView id)
{
    return IsDetailSet(id, u"CanChangePin");
}

bool _DetailCanChangeKey(TextView id)
{
    return IsDetailSet(id, u"CanChangeKey");
}

bool _DetailCanUpgradeKey(TextView id)
{
    return IsDetailSet(id, u"CanUpgradeKey");
}

bool _DetailCanUpdateBankKeys(TextView id)
{
    return IsDetailSet(id, u"CanUpdateBankKeys");
}

LONG _MediaTypeFromName(TextView id)
{
    return KindOf(id).type;
}

BString GetSecurityProgIDForMediaType(TextView id)
{
    return KindOf(id).progID;
}
