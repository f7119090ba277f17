// How the library reports to FNXMonitor, through which hosts watch it at work.
#pragma once

#include "qvcom/qvCOM.h"

enum class BufferMoment : LONG
{
    BeforeSign = 1,
    AfterSign = 2,
    BeforeEncrypt = 3,
    AfterEncrypt = 4,
    BeforeTransmit = 5
};

// Whether a host has connected a sink. Asking costs next to nothing and does not create the monitor.
bool HasMonitorSinks() noexcept;

// The one monitor while it has sinks; else empty.
IPtr<IFNXMonitor2> WatchedMonitor();

// Shows the buffer to the sinks, if there are any.
void MessageBufferHook(BufferMoment moment, const IPtr<IFNXMessageBuffer>& buffer);
