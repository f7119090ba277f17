// What one exchange costs on our side: building a signed PIN/TAN request, and taking a large answer apart.

#include "Bench.h"
#include "frame/PersistentObject.h"

namespace {

constexpr LONG kHbciVersion = 300;
constexpr LONG kEndOfBuffer = 0x7FFFFFFF;
constexpr LONG kReadMode = 16;
constexpr LONG kWriteMode = 17;
// The least size of the part inside the envelope, 21504 bytes. Whole segments are added until it
// is reached, so the answer ends up somewhat larger.
constexpr size_t kAnswerSize = 21 * 1024;

struct PinTanUser
{
    PinTanUser()
    {
        Call(customer, &IFNXCustomer::put_Fields, u"CustomerSystemID", u"SYSTEM-ANNA");
        Call(customer, &IFNXCustomer::put_Fields, u"SignatureID", u"2");
        Call(customer, &IFNXCustomer::put_Fields, u"BPD", BankParameters());
        Call(medium, &IFNXSecurity::Authenticate, u"", u"12345");
    }

    // Signing looks the order up in the list of those that need a TAN. Here it is the last of fifty.
    static std::u16string BankParameters()
    {
        std::u16string text = u"HIBPA:4:3:4+1+280:12345678+Testbank+1+1+300'HIPINS:5:1:4+1+1+0+5:20:6:::";
        // Adds HKX01 to HKX49, each marked J. With HKSAL, which closes the segment, the list has
        // fifty entries. Each entry ends in a colon, so the next one can follow directly.
        for (int i = 1; i < 50; ++i)
            text += Format(u"HKX{:02}:J:", i).View();
        return text + u"HKSAL:N'";
    }

    // Members are initialised in the order of their declaration and before the constructor's body
    // runs. The customer is made from banking, so banking has to stay above it.
    IPtr<IFNXBanking> banking = CreateInstance<IFNXBanking>(CLSID_FNXBanking);
    IPtr<IFNXCustomer> customer = Call(banking, &IFNXBanking::NewCustomer, 280, u"12345678", u"anna");
    IPtr<IFNXSecurity> medium = CreateInstance<IFNXSecurity>(CLSID_FNXSecurityTAN);
};

// A signed answer in its envelope, with as many parameter segments as a large bank sends.
std::string InitialisationAnswer()
{
    std::string inside =
        "HNSHK:2:4+PIN:1+999+REF+1+1+2::SYSTEM-ANNA+1+1:20240101:120000+1:999:1+6:10:16+280:12345678:anna:S:0:0'"
        "HIRMG:3:2+3060::Bitte beachten Sie die enthaltenen Warnungen.'"
        "HIRMS:4:2:4+3050::BPD nicht mehr aktuell.+3920::Zugelassene Verfahren.:942+0020::Dialog begonnen.'";
    // Segments 2 to 4 are written above, so the parameter segments start at 5. After the loop,
    // number is the first one not used: if the last HISPAS is 200, HNSHA becomes 201 and HNHBS,
    // outside the envelope, 202.
    int number = 5;
    for (; inside.size() < kAnswerSize; ++number)
        inside +=
            fmt::format("HISPAS:{}:1:4+1+1+0+J:J:N:urn?:iso?:std?:iso?:20022?:tech?:xsd?:pain.001.003.03'", number);
    inside += fmt::format("HNSHA:{}:2+REF'", number);

    // The number between the @ signs is the exact count of bytes that follow, so inside must be
    // complete, with its HNSHA, before this text is formatted.
    const std::string rest =
        fmt::format("+300+DIALOG+1+DIALOG:1'"
                    "HNVSK:998:3+PIN:1+998+1+2::SYSTEM-ANNA+1:20240101:120000+2:2:13:@8@00000000:5:1+"
                    "280:12345678:anna:V:0:0+0'HNVSD:999:1+@{}@{}'HNHBS:{}:1+1'",
                    inside.size(), inside, number + 1);
    // The length field counts the whole message, itself included. The head up to and including its
    // twelve digits is 22 bytes, so a rest of 1000 bytes gives 000000001022. The field has a fixed
    // width, so its value does not change the length.
    return fmt::format("HNHBK:1:3+{:012}{}", std::string_view("HNHBK:1:3+000000000000").size() + rest.size(), rest);
}

// What a transport sends.
std::string BytesOf(const IPtr<IFNXMessageBuffer>& buffer)
{
    std::string bytes(static_cast<size_t>(Call(buffer, &IFNXMessageBuffer::get_Length)), '\0');
    const auto stream = Query<IStream>(Call(buffer, &IFNXMessageBuffer::CreateStream, 0, kEndOfBuffer, kReadMode));
    // Cut to the count that Read reports, so a short read leaves no zero bytes at the end.
    bytes.resize(Call(stream, &IStream::Read, bytes.data(), static_cast<ULONG>(bytes.size())));
    return bytes;
}

// HNHBK, HNVSK, HNVSD with HNSHK, HKSAL and HNSHA inside, HNHBS.
BENCH_STEP std::string SignedBalanceRequest(const PinTanUser& user)
{
    // The items are set by position, not by name as in the other benchmarks. Position 2, 2 is left
    // unset.
    const auto order = Call(user.banking, &IFNXBanking::NewSegment, u"HKSAL", kHbciVersion);
    Call(order, &IFNXSegment::put_Item, 2, 1, u"1234567890");
    Call(order, &IFNXSegment::put_Item, 2, 3, u"280");
    Call(order, &IFNXSegment::put_Item, 2, 4, u"12345678");
    Call(order, &IFNXSegment::put_Item, 3, 1, false);

    const auto message = CreateInstance<IFNXMessage>(CLSID_FNXMessage);
    Call(message, &IFNXMessage::AddTransaction, order);
    Call(message, &IFNXMessage::AddSignature, user.customer, user.medium, fnxSignerIsIssuer);
    return BytesOf(Call(message, &IFNXMessage::GenerateMessageBuffer, user.customer, user.medium, kHbciVersion,
                        u"DIALOG", 2, true));
}

void BuildSignedBalanceRequest(benchmark::State& state)
{
    // Made once outside the loop, so neither filling the customer's fields nor authenticating the
    // medium is timed.
    const PinTanUser user;
    for ([[maybe_unused]] auto iteration : state)
        benchmark::DoNotOptimize(SignedBalanceRequest(user));
    bench::ReportPeakMemory(state);
}

// Includes restoring the request, into which the answer is dispatched.
BENCH_STEP void ParseAnswer(const PinTanUser& user, const std::string& answer)
{
    const auto message = CreateInstance<IFNXMessage>(CLSID_FNXMessage);
    frame::LoadObjectFromBytes(message.Get(), "QVMSG::2+4+1+0+1+300'HKIDN:3:2+280:12345678+anna+0+1'"
                                              "HKVVB:4:3+0+0+0+Bench+1'");

    // A new buffer is filled for each call, so the time includes copying the answer into it as
    // well as parsing it.
    const auto buffer = CreateInstance<IFNXMessageBuffer>(CLSID_FNXMessageBuffer);
    Call(Query<IStream>(Call(buffer, &IFNXMessageBuffer::CreateStream, 0, kEndOfBuffer, kWriteMode)), &IStream::Write,
         answer.data(), static_cast<ULONG>(answer.size()));
    Call(message, &IFNXMessage::ParseMessageBuffer, buffer, user.customer, user.medium);
}

void ParseInitialisationAnswer(benchmark::State& state)
{
    const PinTanUser user;
    const std::string answer = InitialisationAnswer();
    for ([[maybe_unused]] auto iteration : state)
        ParseAnswer(user, answer);
    // The size of one answer, not multiplied by the number of iterations.
    state.counters["bytes"] = static_cast<double>(answer.size());
    bench::ReportPeakMemory(state);
}

BENCHMARK(BuildSignedBalanceRequest)->Unit(benchmark::kMicrosecond);
BENCHMARK(ParseInitialisationAnswer)->Unit(benchmark::kMicrosecond);

} // namespace
