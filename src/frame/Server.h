// What makes a module a COM server. The module defines ClassTable; the frame serves the four Dll... exports from it.
#pragma once

#include "frame/ObjectRoot.h"

#include <span>

namespace frame {

using NewObject = std::unique_ptr<ObjectRoot>;
using Creator = NewObject (*)();

template <class Class>
NewObject New()
{
    return std::make_unique<Class>();
}

enum class Instances
{
    Many,
    Single
};

struct ClassEntry
{
    const CLSID& clsid;
    std::u16string_view progID; // Without the ".1" of the version.
    std::u16string_view description;
    Creator create; // Null for a class that is registered but only made inside its module.
    Instances instances = Instances::Many;
    std::u16string_view threadingModel = u"Apartment";
};

std::span<const ClassEntry> ClassTable();

} // namespace frame

TELLERWORK_API HRESULT DllGetClassObject(REFCLSID clsid, REFIID iid, void** object);
TELLERWORK_API HRESULT DllCanUnloadNow();
TELLERWORK_API HRESULT DllRegisterServer();
TELLERWORK_API HRESULT DllUnregisterServer();
