// Making messages, walking through them, and reading the bank's acknowledgements.
#pragma once

#include "hbci/Protocol.h"
#include "hbci/qvFNXSegmentWrapper.h"
#include "messages/ReturnCodes.h"

#include <vector>

IPtr<IFNXMessage> NewMessage(LONG hbciVersion);
void AddOrder(const IPtr<IFNXMessage>& message, const qvFNXSegmentWrapper& order);

// A snapshot of the segments, transactions or signatures of a collection.
template <class Collection>
auto ItemsOf(const IPtr<Collection>& collection)
{
    std::vector<decltype(Call(collection, &Collection::get_Item, 0))> items;
    const LONG count = Call(collection, &Collection::get_Count);
    for (LONG index = 0; index < count; ++index)
        items.push_back(Call(collection, &Collection::get_Item, index));
    return items;
}

std::vector<IPtr<IFNXTransaction>> TransactionsOf(const IPtr<IFNXMessage>& message);
std::vector<IPtr<IFNXSegment>> ResponseSegmentsOf(const IPtr<IFNXTransaction>& transaction);

// One group of a HIRMG or HIRMS.
struct BankReturn
{
    LONG code;
    BString text;
    std::vector<BString> parameters; // Empty ones keep their place.
};

// None without an acknowledgement.
std::vector<BankReturn> ReturnsOf(const qvFNXSegmentWrapper& acknowledgement);
