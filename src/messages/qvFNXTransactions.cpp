#include "messages/qvFNXTransactions.h"

#include "hbci/Protocol.h"
#include "messages/qvFNXSegments.h"

namespace {

class FNXTransaction final : public frame::Object<CLSID_FNXTransaction, IFNXTransaction, ISupportErrorInfo>
{
public:
    explicit FNXTransaction(IPtr<IFNXSegment> order) : m_order(std::move(order)) {}

    HRESULT put_OrderSegment(IFNXSegment* piSegment) override
    {
        return Guarded([&] { m_order = piSegment; });
    }
    HRESULT get_OrderSegment(IFNXSegment** ppiSegment) override
    {
        return Returning(ppiSegment, [&] { return Query<IFNXSegment>(m_order); });
    }
    HRESULT get_ResponseSegments(IFNXSegments** ppiSegments) override
    {
        return Returning(ppiSegments, [&] { return &m_responses; });
    }
    HRESULT put_Acknowledgement(IFNXSegment* piSegment) override
    {
        return Guarded([&] { m_acknowledgement = piSegment; });
    }
    HRESULT get_Acknowledgement(IFNXSegment** ppiSegment) override
    {
        return Returning(ppiSegment, [&] { return Query<IFNXSegment>(m_acknowledgement); });
    }

private:
    IPtr<IFNXSegment> m_order;
    ContainedSegments m_responses{*this};
    IPtr<IFNXSegment> m_acknowledgement;
};

} // namespace

template <class Predicate>
LONG FNXTransactions::FindOrder(Predicate matches) const
{
    return Items().Find([&](const IPtr<IFNXTransaction>& transaction) {
        const IPtr<IFNXSegment> order = Call(transaction, &IFNXTransaction::get_OrderSegment);
        return order && matches(order);
    });
}

HRESULT FNXTransactions::FindTransaction(IFNXTransaction* piTransaction, LONG* plIndex)
{
    return Returning(plIndex, [&] {
        return Items().Find([&](const IPtr<IFNXTransaction>& entry) { return entry.Get() == piTransaction; });
    });
}

HRESULT FNXTransactions::FindTransactionType(BSTR sType, LONG lVersion, LONG* plIndex)
{
    return Returning(plIndex, [&] {
        *plIndex = frame::kNoPosition;
        if (!sType || lVersion < 0 || lVersion > kMaxHeadNumber)
            throw qvCOM::Exception(E_INVALIDARG);
        return FindOrder([&](const IPtr<IFNXSegment>& order) {
            return Call(order, &IFNXSegment::get_Type).View() == TextView(sType) &&
                   (lVersion == FNXSegments::kAnyVersion || Call(order, &IFNXSegment::get_Version) == lVersion);
        });
    });
}

HRESULT FNXTransactions::FindTransactionSeqNo(LONG lSeqNo, LONG* plIndex)
{
    return Returning(plIndex, [&] {
        *plIndex = frame::kNoPosition;
        if (lSeqNo < 0 || lSeqNo > kMaxHeadNumber)
            throw qvCOM::Exception(E_INVALIDARG);
        return FindOrder(
            [&](const IPtr<IFNXSegment>& order) { return Call(order, &IFNXSegment::get_SeqNo) == lSeqNo; });
    });
}

IPtr<IFNXTransaction> FNXTransactions::Add(IPtr<IFNXSegment> order)
{
    return Items().emplace_back(frame::Make<FNXTransaction>(std::move(order)));
}
