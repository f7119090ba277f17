// How a control-panel applet is driven: a module exports CPlApplet, which gets one message at a time.
#pragma once

#include <tellerwork/Automation.h>

#include <cstdint>

namespace platform {

enum class AppletMessage : uint32_t
{
    Init = 1,
    Inquire = 3,
    Open = 5,
    Stop = 6,
    Exit = 7
};

// What the applet fills in for Inquire.
struct AppletInfo
{
    int32_t iconID;
    int32_t nameID;
    int32_t infoID;
    intptr_t data; // Its own, which it gets back with Open and Stop.
};

using AppletEntry = LONG(void* window, AppletMessage message, intptr_t first, intptr_t second);

} // namespace platform
