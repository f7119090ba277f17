#include "messages/SegmentPayload.h"

#include "messages/qvFNXSegment.h"
#include "platform/system/Lasting.h"

#include <mutex>

namespace {

// The one that each has to the other, and the one that is being released.
constexpr ULONG kReferencesOfAbandonedPair = 3;

// An asynchronous dialog may release the segment while the host releases the payload, and one of them must find that
// it is the last. So counting and releasing are one step. No object ends under this lock.
std::mutex& PairMutex()
{
    static platform::Lasting<std::mutex> mutex;
    return *mutex;
}

} // namespace

SegmentPayload::~SegmentPayload()
{
    HoldSegment(nullptr);
}

void SegmentPayload::HoldSegment(IPtr<IFNXSegment> segment)
{
    auto* own = frame::ImplementationOf<FNXSegment>(segment.Get());
    IPtr<IFNXSegment> previous;
    const std::lock_guard lock(PairMutex());
    previous = Untie();
    m_segment = std::move(segment);
    m_tiedSegment = own;
    if (SegmentPayload* displaced = own ? own->m_holder.exchange(this) : nullptr)
        displaced->m_tiedSegment = nullptr;
}

ULONG SegmentPayload::ReleasePayload()
{
    {
        IPtr<IFNXSegment> segment;
        const std::lock_guard lock(PairMutex());
        if (ReferenceCount() > 1 && !IsLastReferenceToPair())
            return DropReference();
        segment = Untie();
    }
    return DropReference();
}

ULONG SegmentPayload::ReleaseSegment(FNXSegment& segment)
{
    {
        IPtr<IFNXSegment> holdersReference;
        const std::lock_guard lock(PairMutex());
        if (SegmentPayload* holder = segment.m_holder) {
            if (!holder->IsLastReferenceToPair())
                return segment.ReleaseReference();
            holdersReference = holder->Untie();
        }
    }
    return segment.ReleaseReference();
}

ULONG SegmentPayload::ReferenceCount()
{
    AsValue()->AddRef();
    return DropReference();
}

bool SegmentPayload::IsLastReferenceToPair()
{
    if (!m_tiedSegment)
        return false;
    m_tiedSegment->AddRef();
    const ULONG references = m_tiedSegment->ReleaseReference() + ReferenceCount();
    return references == kReferencesOfAbandonedPair && m_tiedSegment->HasValue(AsValue());
}

IPtr<IFNXSegment> SegmentPayload::Untie()
{
    if (m_tiedSegment)
        std::exchange(m_tiedSegment, nullptr)->m_holder = nullptr;
    return std::move(m_segment);
}
