// The orders of a SEPA message. Adding and removing one adds and removes its transaction element.
#pragma once

#include "sepa/qvFNXSepaOrder.h"

#include <deque>

class FNXSepaMessage;

class FNXSepaOrders final : public frame::Object<CLSID_FNXSepaOrders, IFNXSepaOrders, ISupportErrorInfo>
{
public:
    // Hosts empty a long list from either end.
    using List = std::deque<IPtr<FNXSepaOrder>>;

    FNXSepaOrders() = default;
    explicit FNXSepaOrders(frame::Link<FNXSepaMessage> message) : m_message(std::move(message)) {}

    HRESULT get__NewEnum(IUnknown** ppiEnum) override;
    HRESULT get_Count(LONG* plCount) override;
    HRESULT get_Item(LONG lIndex, IFNXSepaOrder** ppiItem) override;
    HRESULT Add(IFNXSepaOrder** ppiOrder) override;
    HRESULT Remove(LONG lIndex) override;
    HRESULT Clear() override;

    bool IsEmpty() const { return m_orders.empty(); }
    // For another document. No element is added or removed.
    void Replace(List orders) { m_orders.swap(orders); }

private:
    // These throw when the message has ended.
    List& Orders();
    List::iterator PositionOf(LONG index);

    frame::Link<FNXSepaMessage> m_message;
    List m_orders;
};
