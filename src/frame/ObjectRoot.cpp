#include "frame/ObjectRoot.h"

#include "platform/automation/ComObject.h"
#include "qvcom/ModuleLock.h"

namespace frame {
namespace {

// The count during FinalRelease: high enough that references taken and dropped there cannot end the object again.
constexpr ULONG kEnding = 1U << 30;

// Our objects know this id by its address, which no other module has, and answer it with a code of their own.
constexpr IID kOwnObjectId = {0x3C1D7E90, 0x52AB, 0x4F06, {0x8D, 0x34, 0xC9, 0x1E, 0x60, 0xB7, 0x25, 0xFA}};
constexpr HRESULT kIsOwnObject = 0x00040FFF;

} // namespace

// The IUnknown through which the outer object owns an aggregated one.
class ObjectRoot::InnerUnknown final : public IUnknown
{
public:
    explicit InnerUnknown(ObjectRoot& object) : m_object(object) {}

    HRESULT QueryInterface(REFIID iid, void** object) override
    {
        return platform::HandOutInterface(iid == IID_IUnknown ? this : m_object.FindInterface(iid), object);
    }

    ULONG AddRef() override { return ++m_object.m_references; }
    ULONG Release() override { return m_object.ReleaseOwnReference(); }

private:
    ObjectRoot& m_object;
};

ObjectRoot::ObjectRoot(REFCLSID clsid) : m_clsid(clsid) {}

ObjectRoot::~ObjectRoot()
{
    CutLinks();
}

ObjectRoot* ObjectRoot::StartAlone(std::unique_ptr<ObjectRoot> object)
{
    object->FinalConstruct();
    qvCOM::ModuleLock::Acquire();
    return object.release();
}

IPtr<IUnknown> ObjectRoot::StartAggregated(std::unique_ptr<ObjectRoot> object, IUnknown& outer)
{
    object->m_outer = &outer;
    object->m_inner = std::make_unique<InnerUnknown>(*object);
    return IPtr<IUnknown>::Attach(StartAlone(std::move(object))->m_inner.get());
}

void ObjectRoot::StartSingle()
{
    m_isSingle = true;
    FinalConstruct();
}

ObjectRoot* ObjectRoot::Behind(IUnknown* object)
{
    void* found = nullptr;
    const HRESULT hr = object ? object->QueryInterface(kOwnObjectId, &found) : E_POINTER;
    if (hr == kIsOwnObject)
        return static_cast<ObjectRoot*>(found);
    // A careless object agrees to every interface.
    if (SUCCEEDED(hr) && found)
        static_cast<IUnknown*>(found)->Release();
    return nullptr;
}

HRESULT ObjectRoot::QueryOwnOrOuter(REFIID iid, void** object)
{
    if (&iid == &kOwnObjectId) {
        *object = this;
        return kIsOwnObject;
    }
    return m_outer ? m_outer->QueryInterface(iid, object) : platform::HandOutInterface(FindInterface(iid), object);
}

ULONG ObjectRoot::AddReference()
{
    if (m_owner)
        return m_owner->AddReference();
    if (m_outer)
        return m_outer->AddRef();
    if (m_isSingle)
        qvCOM::ModuleLock::Acquire();
    return ++m_references;
}

ULONG ObjectRoot::ReleaseReference()
{
    if (m_owner)
        return m_owner->ReleaseReference();
    if (m_outer)
        return m_outer->Release();
    if (!m_isSingle)
        return ReleaseOwnReference();
    const ULONG remaining = --m_references;
    qvCOM::ModuleLock::Release();
    return remaining;
}

ULONG ObjectRoot::ReleaseOwnReference()
{
    const ULONG remaining = --m_references;
    if (remaining == 0)
        End();
    return remaining;
}

void ObjectRoot::End() noexcept
{
    // A host often releases objects before it asks why a call has failed, and ending may run other methods.
    const qvCOM::ErrorObjectKeeper keeper;

    if (m_anchor) {
        const std::lock_guard lock(m_anchor->mutex);
        m_anchor->endingThread = std::this_thread::get_id();
    }
    m_references = kEnding;
    Guarded([&] { FinalRelease(); });
    CutLinks();
    delete this;
    qvCOM::ModuleLock::Release();
}

std::shared_ptr<detail::Anchor> ObjectRoot::GetAnchor()
{
    if (m_owner)
        return m_owner->GetAnchor();
    std::call_once(m_anchorMade, [this] {
        m_anchor = std::make_shared<detail::Anchor>();
        m_anchor->object = this;
    });
    return m_anchor;
}

bool ObjectRoot::TryAddReference(detail::Anchor& anchor)
{
    const std::lock_guard lock(anchor.mutex);
    ObjectRoot* object = anchor.object;
    const bool endsElsewhere =
        anchor.endingThread != std::thread::id() && anchor.endingThread != std::this_thread::get_id();
    if (!object || endsElsewhere)
        return false;
    if (object->m_outer || object->m_isSingle)
        return object->AddReference() > 0;
    // The count may have reached zero on a thread that has not got to the anchor yet.
    ULONG count = object->m_references;
    while (count != 0 && !object->m_references.compare_exchange_weak(count, count + 1)) {
    }
    return count != 0;
}

void ObjectRoot::CutLinks()
{
    if (m_anchor) {
        const std::lock_guard lock(m_anchor->mutex);
        m_anchor->object = nullptr;
    }
}

} // namespace frame
