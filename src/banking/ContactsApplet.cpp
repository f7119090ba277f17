#include "banking/ContactsApplet.h"

#include "foundation/Folders.h"
#include "foundation/MessageText.h"
#include "platform/system/AppletProtocol.h"
#include "platform/system/Module.h"

namespace {

using platform::AppletMessage;

// Null when there is no applet that can be loaded.
platform::AppletEntry* LoadApplet()
{
    try {
        platform::Module module(FindAppletFile());
        auto* const entry = module.Find<platform::AppletEntry>("CPlApplet");
        std::move(module).KeepLoaded();
        return entry;
    } catch (const platform::ComError&) {
        return nullptr;
    }
}

} // namespace

void RunContactsApplet()
{
    auto* const applet = LoadApplet();
    if (!applet || applet(nullptr, AppletMessage::Init, 0, 0) == 0)
        throw qvCOM::Error(E_FAIL, LoadMessageText("FNXErrCPLNotFound"));

    constexpr intptr_t kFirstApplet = 0;
    platform::AppletInfo info{};
    applet(nullptr, AppletMessage::Inquire, kFirstApplet, reinterpret_cast<intptr_t>(&info));
    applet(nullptr, AppletMessage::Open, kFirstApplet, info.data);
    applet(nullptr, AppletMessage::Stop, kFirstApplet, info.data);
    applet(nullptr, AppletMessage::Exit, 0, 0);
}
