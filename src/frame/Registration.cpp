/*
 * Writes and removes the registry entries through which COM finds the classes of this module. Both
 * exports walk ClassTable through ChangeAllClasses, which hands each entry and one shared
 * RegistryContent to RegisterClass or UnregisterClass. The entries go to the hive of the user, and
 * cached activations are dropped once the change has gone through.
 */
#include "frame/Resources.h"
#include "frame/Server.h"
#include "platform/automation/Activation.h"
#include "platform/automation/Guid.h"
#include "platform/system/File.h"
#include "platform/system/Registry.h"

using platform::RegistryContent;

namespace frame {
namespace {

std::u16string VersionedProgID(const ClassEntry& entry)
{
    return std::u16string(entry.progID) + u".1";
}

// The type library belongs to the module that serves the banking object.
void RegisterTypeLibrary(RegistryContent& registry, TextView module)
{
    const std::u16string key = platform::TypeLibraryKey(LIBID_Tellerwork) + u"\\1.0";
    registry.Set(platform::ClassKey(CLSID_FNXBanking) + u"\\TypeLib", {}, platform::FormatGuid(LIBID_Tellerwork));
    registry.Set(key, {}, u"Tellerwork");
    registry.Set(key + u"\\409\\win64", {}, module);
}

void RegisterClass(RegistryContent& registry, const ClassEntry& entry, TextView module)
{
    // Both names lead to the same CLSID: for a progID "A.B" these are "A.B.1" and "A.B".
    for (const std::u16string& progID : {VersionedProgID(entry), std::u16string(entry.progID)}) {
        registry.Set(platform::ProgIDKey(progID), {}, entry.description);
        registry.Set(platform::ProgIDKey(progID) + u"\\CLSID", {}, platform::FormatGuid(entry.clsid));
    }
    const std::u16string key = platform::ClassKey(entry.clsid);
    registry.Set(key, {}, entry.description);
    registry.Set(key + u"\\ProgID", {}, VersionedProgID(entry));
    registry.Set(key + u"\\VersionIndependentProgID", {}, entry.progID);
    registry.Set(key + u"\\InprocServer32", {}, module);
    // COM reads this value beside the module path to choose the apartment for new objects; an
    // entry that names no model gets "Apartment".
    registry.Set(key + u"\\InprocServer32", u"ThreadingModel", entry.threadingModel);
    if (entry.clsid == CLSID_FNXBanking)
        RegisterTypeLibrary(registry, module);
}

void UnregisterClass(RegistryContent& registry, const ClassEntry& entry)
{
    registry.RemoveTree(platform::ProgIDKey(VersionedProgID(entry)));
    registry.RemoveTree(platform::ProgIDKey(entry.progID));
    registry.RemoveTree(platform::ClassKey(entry.clsid));
}

template <class Change>
HRESULT ChangeAllClasses(Change change)
{
    return platform::AsResult([&] {
        platform::ChangeRegistry(platform::Hive::User, [&](RegistryContent& registry) {
            for (const ClassEntry& entry : ClassTable())
                change(registry, entry);
        });
        // Comes after the registry change, so that a later activation cannot be answered from what
        // was remembered before it. If the change throws, this is skipped.
        platform::ForgetActivations();
        return S_OK;
    });
}

} // namespace
} // namespace frame

HRESULT DllRegisterServer()
{
    // Finding the module path can fail too, and that happens before ChangeAllClasses sets up its
    // own AsResult.
    return platform::AsResult([] {
        const std::u16string module = platform::FromPath(frame::OwnModulePath());
        return frame::ChangeAllClasses([&](RegistryContent& registry, const frame::ClassEntry& entry) {
            frame::RegisterClass(registry, entry, module);
        });
    });
}

HRESULT DllUnregisterServer()
{
    // The result is dropped, so the caller gets S_OK whether or not entries could be removed.
    frame::ChangeAllClasses(frame::UnregisterClass);
    return S_OK;
}
