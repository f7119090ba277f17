#include "sepa/qvFNXSepaOrders.h"

#include "frame/ClassCreators.h"
#include "qvcom/Enumerator.h"
#include "sepa/qvFNXSepaMessage.h"

HRESULT FNXSepaOrders::get__NewEnum(IUnknown** ppiEnum)
{
    return Returning(ppiEnum, [&] {
        const List& orders = Orders();
        return qvCOM::NewEnumHelper(std::vector(orders.begin(), orders.end()));
    });
}

HRESULT FNXSepaOrders::get_Count(LONG* plCount)
{
    return Returning(plCount, [&] { return Orders().size(); });
}

HRESULT FNXSepaOrders::get_Item(LONG lIndex, IFNXSepaOrder** ppiItem)
{
    return Returning(ppiItem, [&] { return *PositionOf(lIndex); });
}

HRESULT FNXSepaOrders::Add(IFNXSepaOrder** ppiOrder)
{
    return Returning(ppiOrder, [&] { return m_orders.emplace_back(LivingMessage(m_message)->CreateSepaOrder()); });
}

HRESULT FNXSepaOrders::Remove(LONG lIndex)
{
    return Guarded([&] {
        const auto position = PositionOf(lIndex);
        (*position)->RemoveTransactionNode();
        m_orders.erase(position);
    });
}

HRESULT FNXSepaOrders::Clear()
{
    return Guarded([&] {
        for (const auto& order : Orders())
            order->RemoveTransactionNode();
        Replace({});
    });
}

FNXSepaOrders::List& FNXSepaOrders::Orders()
{
    LivingMessage(m_message);
    return m_orders;
}

FNXSepaOrders::List::iterator FNXSepaOrders::PositionOf(LONG index)
{
    List& orders = Orders();
    if (index < 0 || index >= std::ssize(orders))
        throw qvCOM::Exception(E_INVALIDARG);
    return orders.begin() + index;
}

frame::NewObject NewFNXSepaOrders()
{
    return frame::New<FNXSepaOrders>();
}
