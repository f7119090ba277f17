#include "banking/CardProbe.h"

namespace {

struct CardApplication
{
    std::u16string_view identifier; // In hexadecimal.
    std::u16string_view securityProgID;
};

// The first that the card has decides.
constexpr CardApplication kCardApplications[] = {
    {u"D27600002548420100", u"Norvik.FNXSecurityDDV.1"}, {u"D27600002548420200", u"Norvik.FNXSecurityDDV.1"},
    {u"D27600007448420110", u"Norvik.FNXSecurityICC.1"}, {u"A0000000374549442D3031", u"Norvik.FNXSecurityID2.1"},
    {u"D27600006748420100", u"Norvik.FNXSecurityICC.1"}, {u"D2760000254E500100", u"Norvik.FNXSecurityICC.1"},
};

constexpr LONG kStatusSuccess = 0x9000;

// SELECT of ISO/IEC 7816-4, by application identifier and without response data.
bool SelectCardApplication(IFNXCardTerminal* terminal, std::u16string_view identifier)
{
    const BString command = Format(u"00A4040C{:02X}{}", identifier.size() / 2, identifier);
    BString response;
    return Call(terminal, &IFNXCardTerminal::ExecuteCommand, command, response.Address()) == kStatusSuccess;
}

} // namespace

BString GetSecurityProgIDForCard(IFNXCardTerminal* terminal)
{
    for (const auto& [identifier, securityProgID] : kCardApplications) {
        if (SelectCardApplication(terminal, identifier))
            return securityProgID;
    }
    return {};
}
