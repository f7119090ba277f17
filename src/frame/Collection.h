// The base of the collections. It has _NewEnum, Count and Item; positions count from 0.
#pragma once

#include "frame/Object.h"
#include "qvcom/Enumerator.h"

namespace frame {

// The position that a search gives when it finds nothing, and the one before which an insertion appends.
inline constexpr LONG kNoPosition = -1;

// The items of a collection, addressed as hosts do it. A bad position throws `BadIndex`.
template <class Item, HRESULT BadIndex = E_INVALIDARG>
class ItemList : public std::vector<IPtr<Item>>
{
public:
    const IPtr<Item>& At(LONG index) const { return *(this->begin() + Checked(index, this->size())); }

    void Insert(IPtr<Item> item, LONG beforeIndex = kNoPosition)
    {
        const auto position =
            beforeIndex == kNoPosition ? this->end() : this->begin() + Checked(beforeIndex, this->size() + 1);
        this->insert(position, std::move(item));
    }

    void Remove(LONG index) { this->erase(this->begin() + Checked(index, this->size())); }

    // The position of the first item that matches.
    template <class Predicate>
    LONG Find(Predicate matches) const
    {
        const auto found = std::ranges::find_if(*this, matches);
        return found != this->end() ? static_cast<LONG>(found - this->begin()) : kNoPosition;
    }

private:
    static LONG Checked(LONG index, size_t limit)
    {
        if (index < 0 || static_cast<size_t>(index) >= limit)
            throw qvCOM::Exception(BadIndex);
        return index;
    }
};

// `Base` is the Object or IFNXPersistentObjectImpl of the class.
template <class Base, class Item, HRESULT BadIndex = E_INVALIDARG>
class FNXCollectionBase : public Base
{
public:
    HRESULT get__NewEnum(IUnknown** ppiEnum) final
    {
        return this->Returning(ppiEnum, [&] { return qvCOM::NewEnumHelper(m_items); });
    }
    HRESULT get_Count(LONG* plCount) final
    {
        return this->Returning(plCount, [&] { return m_items.size(); });
    }
    HRESULT get_Item(LONG lIndex, Item** ppiItem) override
    {
        return this->Returning(ppiItem, [&] { return m_items.At(lIndex); });
    }

    ItemList<Item, BadIndex>& Items() { return m_items; }
    const ItemList<Item, BadIndex>& Items() const { return m_items; }

private:
    ItemList<Item, BadIndex> m_items;
};

} // namespace frame
