#include "store/Handover.h"

#include "platform/system/Lasting.h"
#include "store/Storage.h"

#include <map>
#include <mutex>
#include <vector>

namespace {

struct RunningCallbacks
{
    std::mutex mutex;
    std::vector<PendingCallbackResult*> inOrderOfStart;
};

RunningCallbacks& Callbacks()
{
    static platform::Lasting<RunningCallbacks> callbacks;
    return *callbacks;
}

thread_local int g_requestDepth = 0;

// Not thread_local, whose destructors would keep the library loaded for as long as any thread that used it.
class SecurityObjectSlot
{
public:
    static SecurityObjectSlot& Instance()
    {
        static platform::Lasting<SecurityObjectSlot> slot;
        return *slot;
    }

    void Set(IPtr<IFNXSecurity> medium)
    {
        const std::thread::id thread = std::this_thread::get_id();
        // The old media end after the lock, because their last release runs a component's code.
        Media::node_type oldOwn;
        IPtr<IFNXSecurity> oldShared;
        const std::lock_guard lock(m_mutex);
        oldOwn = m_ofThread.extract(thread);
        if (medium && g_requestDepth > 0)
            m_ofThread.emplace(thread, std::move(medium));
        else
            oldShared = std::exchange(m_shared, std::move(medium));
    }

    IPtr<IFNXSecurity> Get()
    {
        const std::lock_guard lock(m_mutex);
        const auto own = m_ofThread.find(std::this_thread::get_id());
        return own != m_ofThread.end() ? own->second : m_shared;
    }

private:
    using Media = std::map<std::thread::id, IPtr<IFNXSecurity>>;

    std::mutex m_mutex;
    Media m_ofThread;
    IPtr<IFNXSecurity> m_shared;
};

} // namespace

PendingCallbackResult::PendingCallbackResult()
{
    const std::lock_guard lock(Callbacks().mutex);
    Callbacks().inOrderOfStart.push_back(this);
}

PendingCallbackResult::~PendingCallbackResult()
{
    const std::lock_guard lock(Callbacks().mutex);
    std::erase(Callbacks().inOrderOfStart, this);
}

void PendingCallbackResult::Park(BString answer)
{
    const std::lock_guard lock(Callbacks().mutex);
    const auto& running = Callbacks().inOrderOfStart;
    if (running.empty())
        return;
    const bool isOneWaiting =
        std::ranges::count(running, running.back()->m_thread, &PendingCallbackResult::m_thread) == std::ssize(running);
    const auto innermost = std::ranges::find(running.rbegin(), running.rend(),
                                             isOneWaiting ? running.back()->m_thread : std::this_thread::get_id(),
                                             &PendingCallbackResult::m_thread);
    if (innermost != running.rend())
        (*innermost)->m_answer = std::move(answer);
}

BString PendingCallbackResult::Take()
{
    const std::lock_guard lock(Callbacks().mutex);
    return std::exchange(m_answer, {});
}

RequestScope::RequestScope()
{
    ++g_requestDepth;
}

RequestScope::~RequestScope()
{
    --g_requestDepth;
}

IFNXSecurity* SetSecurityObject(IUnknown* object)
{
    try {
        const IPtr<IFNXSecurity> medium = TryQuery<IFNXSecurity>(object);
        SecurityObjectSlot::Instance().Set(medium);
        return medium.Get();
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

IFNXSecurity* GetSecurityObject()
{
    return SecurityObjectSlot::Instance().Get().Detach();
}
