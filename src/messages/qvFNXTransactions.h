// The orders of a message, each together with what the bank has answered to it.
#pragma once

#include "frame/Collection.h"

// The searches pass over a transaction whose order segment a host has taken away.
class FNXTransactions
    : public frame::FNXCollectionBase<frame::Object<CLSID_FNXTransactions, IFNXTransactions, ISupportErrorInfo>,
                                      IFNXTransaction>
{
public:
    HRESULT FindTransaction(IFNXTransaction* piTransaction, LONG* plIndex) final;
    HRESULT FindTransactionType(BSTR sType, LONG lVersion, LONG* plIndex) final;
    HRESULT FindTransactionSeqNo(LONG lSeqNo, LONG* plIndex) final;

    // Appends a new transaction for the order.
    IPtr<IFNXTransaction> Add(IPtr<IFNXSegment> order);

private:
    template <class Predicate>
    LONG FindOrder(Predicate matches) const;
};
