/*
 * Makes an empty stream; memory brought by the caller is refused.
 */
#include "platform/automation/MemoryStream.h"

HRESULT CreateStreamOnHGlobal(void* memory, BOOL /*deleteOnRelease*/, IStream** stream)
{
    return memory ? E_INVALIDARG : platform::HandOutNew<platform::MemoryStream>(stream);
}
