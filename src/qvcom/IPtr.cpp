/*
 * Creates COM objects and resolves ProgIDs, turning failures into exceptions.
 */
#include "qvcom/IPtr.h"

namespace qvCOM {

void* detail::Activate(REFCLSID clsid, IUnknown* outer, REFIID iid, Location where)
{
    void* object = nullptr;
    // Clears an older error object from the thread, so that it is not reported as the cause of
    // this failure.
    SetErrorInfo(0, nullptr);
    CheckHR(CoCreateInstance(clsid, outer, CLSCTX_ALL, iid, &object), where);
    return object;
}

CLSID ClassIDOf(TextView progID, Location where)
{
    CLSID clsid{};
    if (const HRESULT hr = CLSIDFromProgID(std::u16string(progID).c_str(), &clsid); FAILED(hr))
        throw Error(hr, Format(u"Error getting ProgID for: {}\r\n", progID), where);
    return clsid;
}

} // namespace qvCOM
