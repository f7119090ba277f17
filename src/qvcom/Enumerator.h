// The standard enumerators, each over a snapshot that it keeps alive.
#pragma once

#include "platform/automation/ComObject.h"
#include "qvcom/ModuleLock.h"
#include "qvcom/Variant.h"

#include <vector>

namespace qvCOM {

// `HandOut` turns an item into a value that the caller owns, and does not fail.
template <class Interface, class Item, auto HandOut>
class Enumerator final : public platform::ComObject<Interface>
{
public:
    using Items = std::vector<Item>;

    explicit Enumerator(std::shared_ptr<const Items> items, size_t position = 0)
        : m_items(std::move(items)), m_position(position)
    {}

    static IPtr<Interface> Over(Items items)
    {
        IPtr<Interface> enumerator;
        CheckHR(
            platform::HandOutNew<Enumerator>(enumerator.Receive(), std::make_shared<const Items>(std::move(items))));
        return enumerator;
    }

    HRESULT Next(ULONG count, std::invoke_result_t<decltype(HandOut), const Item&>* items, ULONG* fetched) override
    {
        platform::SetOptional(fetched, 0);
        // Only a caller that asks for at most one item may leave out `fetched`, since S_OK or
        // S_FALSE then tells the count.
        if (!items || (count > 1 && !fetched))
            return E_POINTER;
        ULONG done = 0;
        for (; done < count && m_position < m_items->size(); ++done)
            items[done] = HandOut((*m_items)[m_position++]);
        platform::SetOptional(fetched, done);
        // With five items and the position at 3, Next(4) hands out two, reports 2 and gives
        // S_FALSE.
        return done == count ? S_OK : S_FALSE;
    }

    HRESULT Skip(ULONG count) override
    {
        // From position 3 of five, Skip(2) reaches the end with S_OK, while Skip(3) stops there
        // with S_FALSE.
        const size_t wanted = m_position + count;
        m_position = std::min(wanted, m_items->size());
        return m_position == wanted ? S_OK : S_FALSE;
    }

    HRESULT Reset() override
    {
        m_position = 0;
        return S_OK;
    }

    // The copy starts at the current position and then moves independently, but shares the items.
    HRESULT Clone(Interface** copy) override { return platform::HandOutNew<Enumerator>(copy, m_items, m_position); }

private:
    // Declared first, so it is destroyed after the items, and the module stays held while they are
    // released.
    ModuleLock m_moduleLock;
    std::shared_ptr<const Items> m_items;
    size_t m_position;
};

// What a collection's _NewEnum hands out: its objects as VT_DISPATCH.
IPtr<IUnknown> NewEnumHelper(std::vector<IPtr<IDispatch>> items);

// Converting each pointer adds a reference. The call below picks the overload that is no template,
// so it does not recurse.
template <class T>
IPtr<IUnknown> NewEnumHelper(const std::vector<IPtr<T>>& items)
{
    return NewEnumHelper(std::vector<IPtr<IDispatch>>(items.begin(), items.end()));
}

} // namespace qvCOM
