// An applet that shows nothing and notes the messages it gets. It starts once and refuses from then on.
#include "platform/system/AppletProtocol.h"

#include <string>

namespace {

constexpr intptr_t kData = 4711;

std::string g_received;

} // namespace

TELLERWORK_API LONG CPlApplet(void* /*window*/, platform::AppletMessage message, intptr_t first, intptr_t second)
{
    const bool isFirstMessage = g_received.empty();
    if (message == platform::AppletMessage::Inquire) {
        reinterpret_cast<platform::AppletInfo*>(second)->data = kData; // NOLINT(performance-no-int-to-ptr)
        second = 0;
    }
    g_received +=
        std::to_string(static_cast<int>(message)) + "(" + std::to_string(first) + "," + std::to_string(second) + ")";
    return isFirstMessage;
}

TELLERWORK_API const char* ReceivedMessages()
{
    return g_received.c_str();
}
