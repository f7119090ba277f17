#include "frame/Server.h"
#include "platform/automation/ComObject.h"
#include "platform/system/Lasting.h"
#include "qvcom/ModuleLock.h"

#include <deque>

namespace frame {
namespace {

// A class object lives as long as its module, and holding it does not keep the module loaded; LockServer does.
class ClassObject final : public IClassFactory
{
public:
    explicit ClassObject(const ClassEntry& entry) : m_entry(entry) {}

    REFCLSID ClassID() const { return m_entry.clsid; }

    HRESULT QueryInterface(REFIID iid, void** object) override
    {
        return platform::HandOutInterface(platform::FindInterface<IClassFactory>(this, iid), object);
    }

    ULONG AddRef() override { return 2; }
    ULONG Release() override { return 1; }

    HRESULT CreateInstance(IUnknown* outer, REFIID iid, void** object) override
    {
        return qvCOM::Guarded(m_entry.clsid, [&] {
            if (!object)
                return E_POINTER;
            *object = nullptr;
            // The outer object must get the inner IUnknown, or it could never release the inner object.
            if (outer && (m_entry.instances == Instances::Single || iid != IID_IUnknown))
                return CLASS_E_NOAGGREGATION;
            try {
                return Instance(outer)->QueryInterface(iid, object);
            } catch (const std::bad_alloc&) {
                return E_OUTOFMEMORY;
            }
        });
    }

    HRESULT LockServer(BOOL lock) override
    {
        if (lock)
            qvCOM::ModuleLock::Acquire();
        else
            qvCOM::ModuleLock::Release();
        return S_OK;
    }

private:
    IPtr<IUnknown> Instance(IUnknown* outer)
    {
        if (m_entry.instances == Instances::Single)
            return SingleInstance();
        if (outer)
            return ObjectRoot::StartAggregated(m_entry.create(), *outer);
        return IPtr<IUnknown>::Attach(ObjectRoot::StartAlone(m_entry.create())->Identity());
    }

    // A creation that failed is not tried again.
    IPtr<IUnknown> SingleInstance()
    {
        std::call_once(m_singleMade, [&] {
            m_singleResult = qvCOM::Guarded(m_entry.clsid, [&] {
                NewObject single = m_entry.create();
                single->StartSingle();
                m_single = std::move(single);
            });
        });
        CheckHR(m_singleResult);
        return m_single->Identity();
    }

    const ClassEntry& m_entry;
    std::once_flag m_singleMade;
    HRESULT m_singleResult = S_OK;
    NewObject m_single;
};

struct ClassObjects : std::deque<ClassObject>
{
    ClassObjects()
    {
        for (const ClassEntry& entry : ClassTable()) {
            if (entry.create)
                emplace_back(entry);
        }
    }
};

} // namespace
} // namespace frame

HRESULT DllGetClassObject(REFCLSID clsid, REFIID iid, void** object)
{
    if (!object)
        return E_POINTER;
    *object = nullptr;
    return platform::AsResult([&] {
        static platform::Lasting<frame::ClassObjects> classObjects;
        const auto found = std::ranges::find(*classObjects, clsid, &frame::ClassObject::ClassID);
        return found != classObjects->end() ? found->QueryInterface(iid, object) : CLASS_E_CLASSNOTAVAILABLE;
    });
}

HRESULT DllCanUnloadNow()
{
    return qvCOM::ModuleLock::IsHeld() ? S_FALSE : S_OK;
}
