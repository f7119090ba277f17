// The trace belongs to the library. A component's failures reach it when the library's call to the component fails.
#include "qvcom/Upcalls.h"

bool IsTraceEnabled() noexcept
{
    return false;
}

void TraceTextInFile(platform::TextView /*text*/) noexcept {}
