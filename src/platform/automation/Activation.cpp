#include "platform/automation/Activation.h"

#include "platform/automation/ComError.h"
#include "platform/automation/ComObject.h"
#include "platform/automation/Guid.h"
#include "platform/system/File.h"
#include "platform/system/Lasting.h"
#include "platform/system/Module.h"
#include "platform/system/Registry.h"
#include "platform/xml/DocumentClass.h"

#include <cstring>
#include <map>
#include <mutex>

namespace platform {
namespace {

constexpr std::u16string_view kClassesKey = u"Software\\Classes\\";

using GetClassObjectEntry = HRESULT(REFCLSID, REFIID, void**);
using CanUnloadEntry = HRESULT();

struct LessGuid
{
    bool operator()(const GUID& a, const GUID& b) const { return std::memcmp(&a, &b, sizeof a) < 0; }
};

struct ClassObject
{
    std::shared_ptr<Module> module; // First, so that it outlives the factory. Null for the platform's own classes.
    Reference<IClassFactory> factory;
};

struct Activations
{
    std::mutex mutex;
    std::map<std::filesystem::path, std::shared_ptr<Module>> modules;
    std::map<CLSID, std::shared_ptr<ClassObject>, LessGuid> classObjects;
    std::map<std::u16string, CLSID, LessNoCase> classIDs;
};

Activations& State()
{
    static Lasting<Activations> state;
    return *state;
}

// Looks `key` up in one of the maps, or else adds what `find` gives. That runs unlocked, since it may run a server.
template <class Map, class Key, class Find>
typename Map::mapped_type Remembered(Map& map, const Key& key, Find find)
{
    std::unique_lock lock(State().mutex);
    if (const auto known = map.find(key); known != map.end())
        return known->second;
    lock.unlock();
    const auto found = find();
    lock.lock();
    return map.emplace(key, found).first->second;
}

std::optional<std::u16string> ReadClassValue(TextView key)
{
    for (const Hive hive : {Hive::User, Hive::Machine}) {
        if (auto value = ReadRegistryValue(hive, key, {}))
            return std::move(value->text);
    }
    return std::nullopt;
}

std::shared_ptr<ClassObject> LoadClassObject(REFCLSID clsid)
{
    const auto path = FindClassModule(clsid);
    if (!path) {
        if (!xml::IsDocumentClass(clsid))
            throw ComError(REGDB_E_CLASSNOTREG);
        return std::make_shared<ClassObject>(ClassObject{nullptr, xml::NewDocumentFactory(clsid)});
    }
    auto module = Remembered(State().modules, *path, [&] { return std::make_shared<Module>(*path); });
    auto* const getClassObject = module->Find<GetClassObjectEntry>("DllGetClassObject");
    void* factory = nullptr;
    if (getClassObject)
        ThrowIfFailed(getClassObject(clsid, IID_IClassFactory, &factory));
    if (!factory)
        throw ComError(CO_E_ERRORINDLL);
    return std::make_shared<ClassObject>(
        ClassObject{std::move(module), Reference<IClassFactory>(static_cast<IClassFactory*>(factory))});
}

template <class Use>
HRESULT WithClassObject(REFCLSID clsid, void** object, Use use)
{
    if (!object)
        return E_POINTER;
    *object = nullptr;
    return AsResult([&] {
        const auto classObject = Remembered(State().classObjects, clsid, [&] { return LoadClassObject(clsid); });
        return use(*classObject->factory);
    });
}

CLSID LookUpClassID(TextView progID)
{
    const auto text = ReadClassValue(ProgIDKey(progID) + u"\\CLSID");
    const auto clsid = text ? ParseGuid(*text) : xml::FindDocumentClass(progID);
    if (!clsid)
        throw ComError(CO_E_CLASSSTRING);
    return *clsid;
}

void FreeUnusedModules()
{
    ForgetActivations();
    decltype(Activations::modules) modules;
    {
        const std::lock_guard lock(State().mutex);
        modules.swap(State().modules);
    }
    const UnloadingScope unloading;
    std::erase_if(modules, [](const auto& entry) {
        // Another owner is a thread in the middle of an activation, whose object the module has not counted yet.
        auto* const canUnload = entry.second->template Find<CanUnloadEntry>("DllCanUnloadNow");
        return entry.second.use_count() == 1 && canUnload && canUnload() == S_OK;
    });
    const std::lock_guard lock(State().mutex);
    State().modules.merge(modules);
}

} // namespace

std::u16string ProgIDKey(TextView progID)
{
    return std::u16string(kClassesKey).append(progID);
}

std::u16string ClassKey(REFCLSID clsid)
{
    return std::u16string(kClassesKey) + u"CLSID\\" + FormatGuid(clsid);
}

std::u16string TypeLibraryKey(REFGUID library)
{
    return std::u16string(kClassesKey) + u"TypeLib\\" + FormatGuid(library);
}

std::optional<std::filesystem::path> FindClassModule(REFCLSID clsid)
{
    const auto path = ReadClassValue(ClassKey(clsid) + u"\\InprocServer32");
    return path ? std::optional(ToPath(*path)) : std::nullopt;
}

void ForgetActivations()
{
    decltype(Activations::classObjects) releasedAfterUnlocking;
    const std::lock_guard lock(State().mutex);
    releasedAfterUnlocking.swap(State().classObjects);
    State().classIDs.clear();
}

} // namespace platform

HRESULT CoInitialize(void* /*reserved*/)
{
    return S_OK;
}

HRESULT CoInitializeEx(void* /*reserved*/, DWORD /*model*/)
{
    return S_OK;
}

void CoUninitialize() {}

HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD /*context*/, REFIID iid, void** object)
{
    return platform::WithClassObject(
        clsid, object, [&](IClassFactory& factory) { return factory.CreateInstance(outer, iid, object); });
}

HRESULT CoGetClassObject(REFCLSID clsid, DWORD /*context*/, void* /*reserved*/, REFIID iid, void** object)
{
    return platform::WithClassObject(clsid, object,
                                     [&](IClassFactory& factory) { return factory.QueryInterface(iid, object); });
}

void CoFreeUnusedLibraries()
{
    platform::FreeUnusedModules();
}

HRESULT CLSIDFromProgID(LPCOLESTR progID, CLSID* clsid)
{
    if (!progID || !clsid)
        return E_INVALIDARG;
    *clsid = CLSID_NULL;
    return platform::AsResult([&] {
        const platform::TextView name(progID);
        *clsid = platform::Remembered(platform::State().classIDs, name, [&] { return platform::LookUpClassID(name); });
        return S_OK;
    });
}

HRESULT ProgIDFromCLSID(REFCLSID clsid, LPOLESTR* progID)
{
    if (!progID)
        return E_INVALIDARG;
    *progID = nullptr;
    return platform::AsResult([&] {
        const auto name = platform::ReadClassValue(platform::ClassKey(clsid) + u"\\ProgID");
        if (name)
            *progID = platform::AllocateTaskString(*name);
        return name ? S_OK : REGDB_E_CLASSNOTREG;
    });
}
