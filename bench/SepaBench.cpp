// Building a batch of transfers as a host does, each with an account of its own, and saving it. Freeing it
// is not timed.

#include "Bench.h"
#include "frame/PersistentObject.h"

namespace {

constexpr LONGLONG kUnitsPerCent = 100;
constexpr LONGLONG kCentsPerEuro = 100;

IPtr<IFNXAccount1> NewAccount(const BString& name)
{
    static const BString iban = u"DE89370400440532013000";
    static const BString bic = u"COBADEFFXXX";
    const auto account = CreateInstance<IFNXAccount1>(CLSID_FNXAccount);
    Call(account, &IFNXAccount1::put_NameEins, name);
    Call(account, &IFNXAccount1::put_IBAN, iban);
    Call(account, &IFNXAccount1::put_BIC, bic);
    return account;
}

// The amounts are one cent, two cents and so on.
IPtr<IFNXSepaMessage> BuildTransfers(LONGLONG count)
{
    const auto message = CreateInstance<IFNXSepaMessage>(CLSID_FNXSepaMessage);
    Call(message, &IFNXSepaMessage::put_Descriptor, u"pain.001.003.03");
    Call(message, &IFNXSepaMessage::put_FromAccount, NewAccount(u"Müller & Söhne"));
    const auto orders = Call(message, &IFNXSepaMessage::get_Orders);
    for (LONGLONG number = 1; number <= count; ++number) {
        const auto order = Call(orders, &IFNXSepaOrders::Add);
        Call(order, &IFNXSepaOrder::put_ToAccount, NewAccount(Format(u"Empfänger {}", number)));
        Call(order, &IFNXSepaOrder::put_Amount, CY{number * kUnitsPerCent});
        Call(order, &IFNXSepaOrder::put_CurrencyCode, u"EUR");
        Call(order, &IFNXSepaOrder::put_Purpose, Format(u"Rechnung {}", number));
    }
    return message;
}

void BuildAndSaveTransfers(benchmark::State& state)
{
    const LONGLONG count = state.range();
    const LONGLONG cents = count * (count + 1) / 2;
    const std::string totals = fmt::format("<NbOfTxs>{}</NbOfTxs><CtrlSum>{}.{:02}</CtrlSum>", count,
                                           cents / kCentsPerEuro, cents % kCentsPerEuro);
    for (auto _ : state) {
        IPtr<IFNXSepaMessage> message = BuildTransfers(count);
        if (frame::SaveObjectToBytes(message.Get()).find(totals) == std::string::npos)
            throw std::runtime_error("the totals are wrong");
        state.PauseTiming();
        message = nullptr;
        state.ResumeTiming();
    }
    bench::ReportPeakMemory(state);
}

BENCHMARK(BuildAndSaveTransfers)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMillisecond);

} // namespace
