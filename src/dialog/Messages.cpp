/*
 * Wraps the message objects in functions that create them, add orders, and return their contents
 * as vectors that callers can loop over. Failures of the underlying calls are left to Call.
 * ReturnsOf turns the groups of an acknowledgement into plain entries.
 */
#include "dialog/Messages.h"

namespace {

constexpr LONG kLastParameterElement = 14;

} // namespace

IPtr<IFNXMessage> NewMessage(LONG hbciVersion)
{
    const auto message = CreateInstance<IFNXMessage2>(CLSID_FNXMessage);
    Call(message, &IFNXMessage2::put_HBCIVersion, hbciVersion);
    return message;
}

void AddOrder(const IPtr<IFNXMessage>& message, const qvFNXSegmentWrapper& order)
{
    Call(message, &IFNXMessage::AddTransaction, order.Get());
}

std::vector<IPtr<IFNXTransaction>> TransactionsOf(const IPtr<IFNXMessage>& message)
{
    return ItemsOf(Call(message, &IFNXMessage::get_Transactions));
}

std::vector<IPtr<IFNXSegment>> ResponseSegmentsOf(const IPtr<IFNXTransaction>& transaction)
{
    return ItemsOf(Call(transaction, &IFNXTransaction::get_ResponseSegments));
}

std::vector<BankReturn> ReturnsOf(const qvFNXSegmentWrapper& acknowledgement)
{
    std::vector<BankReturn> returns;
    // The first group without a code ends the list. An empty acknowledgement fails the test at
    // once and gives an empty list.
    for (LONG group = kFirstReturnGroup; acknowledgement && acknowledgement.HasItem(group, kReturnCodeElement);
         ++group) {
        BankReturn entry{acknowledgement.GetLong(group, kReturnCodeElement),
                         acknowledgement.GetString(group, kReturnTextElement),
                         {}};
        // Reads up to element 14 even where nothing is set, so that the position in the vector
        // gives the element number.
        for (LONG element = kFirstReturnParameterElement; element <= kLastParameterElement; ++element)
            entry.parameters.push_back(acknowledgement.GetString(group, element));
        returns.push_back(std::move(entry));
    }
    return returns;
}
