// The segments of the user parameter data that describe accounts. A bank may send others among them.
#pragma once

#include "messages/SegmentLookup.h"
#include "qvcom/qvCOM.h"

#include <vector>

inline std::vector<IPtr<IFNXSegment>> AccountSegments(const IPtr<IFNXAccountData>& accountData)
{
    std::vector<IPtr<IFNXSegment>> accounts;
    const auto segments = Call(accountData, &IFNXAccountData::get_Segments);
    for (LONG index = 0, count = Call(segments, &IFNXSegments::get_Count); index < count; ++index) {
        auto segment = Call(segments, &IFNXSegments::get_Item, index);
        if (Call(segment, &IFNXSegment::get_Type) == u"HIUPD")
            accounts.push_back(std::move(segment));
    }
    return accounts;
}

inline bool AccountListsOrder(const IPtr<IFNXSegment>& account, TextView orderType)
{
    for (int number = 1;; ++number) {
        const BString listedType = GetSegmentString(account, Format(u"ErlaubteGeschaeftsvorfaelle{}", number), 1);
        if (listedType.IsEmpty() || listedType.View() == orderType)
            return !listedType.IsEmpty();
    }
}
