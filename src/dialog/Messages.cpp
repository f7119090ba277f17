#include "dialog/Messages.h"

namespace {

constexpr LONG kFirstReturnGroup = 2;
constexpr LONG kCodeElement = 1;
constexpr LONG kTextElement = 3;
constexpr LONG kFirstParameterElement = 4;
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
    for (LONG group = kFirstReturnGroup; acknowledgement && acknowledgement.HasItem(group, kCodeElement); ++group) {
        BankReturn entry{
            acknowledgement.GetLong(group, kCodeElement), acknowledgement.GetString(group, kTextElement), {}};
        for (LONG element = kFirstParameterElement; element <= kLastParameterElement; ++element)
            entry.parameters.push_back(acknowledgement.GetString(group, element));
        returns.push_back(std::move(entry));
    }
    return returns;
}
