// Whole messages: as a bank sends them, as a file keeps them, and as the trace shows them.

#include "foundation/Trace.h"
#include "foundation/XmlTools.h"
#include "fuzz/Targets.h"
#include "messages/ReturnMessageSummary.h"
#include "messages/SegmentStreams.h"
#include "messages/qvFNXMessageBuffer.h"
#include "messages/qvFNXSegment.h"
#include "platform/system/CodePage.h"

namespace fuzz {
namespace {

// Two signed orders that have gone out as the second message of the dialog D1.
constexpr std::string_view kSentMessage = "QVMSG::2+4+1+D1+2+300'HKSAL:3:5'HKISA:4:3'HNSHK:2:4'HNSHA:5:2'";

std::string Binary(std::string_view bytes)
{
    return fmt::format("@{}@{}", bytes.size(), bytes);
}

std::string Escaped(std::string_view text)
{
    std::string escaped;
    for (const char c : text)
        escaped.append(std::string_view("'+:?@").find(c) != std::string_view::npos ? "?" : "").push_back(c);
    return escaped;
}

// As a transport does it, which stops when the buffer wants no more.
IPtr<IFNXMessageBuffer> Receive(std::string_view bytes, size_t pieceSize)
{
    IPtr<IFNXMessageBuffer> buffer = CreateMessageBuffer();
    const auto stream = Query<IStream>(Call(buffer, &IFNXMessageBuffer::CreateStream, 0, 0, kBufferWriteMode));
    while (!bytes.empty()) {
        const auto size = static_cast<ULONG>(std::min(pieceSize, bytes.size()));
        ULONG taken = 0;
        if (CheckHR(stream->Write(bytes.data(), size, &taken)) == S_FALSE || taken < size)
            break;
        bytes.remove_prefix(size);
    }
    return buffer;
}

// How much stays of a segment with a malformed binary length depends on the pieces, so only whole ones are listed.
std::string WholeSegments(const IPtr<IFNXMessageBuffer>& buffer)
{
    std::string list;
    for (LONG i = 0; i < Call(buffer, &IFNXMessageBuffer::get_SegmentCount); ++i) {
        if (const SegmentRecord& record = frame::ImplementationOf<FNXMessageBuffer>(buffer.Get())->RecordAt(i);
            !record.type.empty())
            list += fmt::format("{} {} {} {}\n", i, record.type, record.number, record.bytes);
    }
    return list;
}

// Chance would hardly ever get the lengths of the frame and of the envelope right.
std::string AsReply(std::string_view segments)
{
    const std::string rest = fmt::format("+300+D1+2'HNVSK:998:3+PIN:1+998+1+2::SYS+1+2:2:13:@8@00000000:5:1+"
                                         "280:12345678:anna:V:1:1+0'HNVSD:999:1+{}'HNHBS:9:1+2'",
                                         Binary(segments));
    return fmt::format("HNHBK:1:3+{:012}{}", std::string_view("HNHBK:1:3+000000000000").size() + rest.size(), rest);
}

IPtr<IFNXMessage> LoadMessage(std::string_view stored)
{
    IPtr<IFNXMessage> message = CreateInstance<IFNXMessage>(CLSID_FNXMessage);
    frame::LoadObjectFromBytes(message.Get(), stored);
    return message;
}

std::string LoadAndSave(std::string_view stored)
{
    return frame::SaveObjectToBytes(LoadMessage(stored).Get());
}

void Parse(const IPtr<IFNXMessageBuffer>& reply)
{
    const auto customer =
        Call(CreateInstance<IFNXBanking>(CLSID_FNXBanking), &IFNXBanking::NewCustomer, 280, u"12345678", u"anna");
    const auto medium = CreateInstance<IFNXSecurity>(CLSID_FNXSecurityTAN);
    Call(medium, &IFNXSecurity::Authenticate, u"", u"12345");

    const IPtr<IFNXMessage> message = LoadMessage(kSentMessage);
    const bool isParsed = Succeeds([&] { Call(message, &IFNXMessage::ParseMessageBuffer, reply, customer, medium); });
    Require(Call(message, &IFNXMessage::get_State) == (isParsed ? fnxMessageDone : fnxMessageSent),
            "a message is done exactly when its reply was accepted");
    Require(Call(Call(message, &IFNXMessage::get_Transactions), &IFNXTransactions::get_Count) == 2,
            "a reply adds no order and removes none");

    ReturnMessageSummary summary;
    summary.Evaluate(message.Get());
    Require(!summary.IsOk() || Call(message, &IFNXMessage::get_Acknowledgement), "silence is no success");
}

// Without the header, which has the time in it.
std::string TraceOf(std::string_view segment)
{
    const std::string trace = platform::LowBytes(TraceMessageBuffer(CreateMessageBuffer(segment)));
    return trace.substr(trace.find('\n'));
}

// All that the trace shows of `secret` when it stands in each of its places, with the input around it.
std::string TraceWithSecret(std::string_view input, std::string_view secret)
{
    constexpr size_t kLongestField = 512;
    const auto [before, text, bytes, middle, after] = Split<5>(input);
    const std::string field = Escaped(text.substr(0, kLongestField));
    const std::string pin = fmt::format("{0}{1}{0}", secret, Escaped(middle.substr(0, kLongestField)));

    std::string trace;
    for (const std::string& segment :
         {fmt::format("HNSHA:5:2+{}+{}+{}:{}'", field, Binary(bytes.substr(0, kLongestField)), pin, secret),
          fmt::format("HNSHA:5:1+{}++{}'", field, pin), fmt::format("HKPAE:3:1+{}'", pin),
          fmt::format("DKPAE:3:1+{}'", pin), fmt::format("XKIDT:3:1+{0}+{0}:{1}'", field, pin)}) {
        trace += TraceOf(segment);
        trace += TraceOf("HNVSD:999:1+" + Binary(fmt::format("{}{}{}", before, segment, after)) + "'");
    }

    if (const xml::Document request = CreateXMLDocument(); !request.LoadBytes(before)) {
        const xml::Node parent = request.SelectNodes(u"//*").back();
        for (const TextView name : {u"PIN", u"TAN", u"NewPIN"})
            parent.AppendElement(name).SetText(platform::WidenBytes(secret));
        trace += platform::ToUtf8(MaskXmlSecrets(request.Xml())) + platform::ToUtf8(MaskXmlSecrets(request.Root()));
    }
    return trace;
}

} // namespace

void Response(std::string_view input)
{
    const IPtr<IFNXMessageBuffer> whole = Receive(input, input.size());
    for (const size_t pieceSize : {size_t{1}, 2 + input.size() % 61}) {
        RequireSame(WholeSegments(whole), WholeSegments(Receive(input, pieceSize)),
                    "a reply is cut alike in one write and in many");
    }
    Parse(whole);
    Parse(CreateMessageBuffer(AsReply(input)));
}

void StoredMessage(std::string_view input)
{
    std::string saved;
    if (!Succeeds([&] { saved = LoadAndSave(input); }))
        return;
    // An orphan is saved behind the orders, so it may find its order on the second loading.
    const std::string settled = LoadAndSave(saved);
    RequireSame(settled, LoadAndSave(settled), "a saved message loads as it was");
}

// Comparing the traces of two secrets also finds one that shows in hexadecimal or in part.
void TraceMasking(std::string_view input)
{
    RequireSame(TraceWithSecret(input, "jjjjj"), TraceWithSecret(input, "kkkkk"), "the trace tells nothing of a PIN");
}

} // namespace fuzz
