// The shortest life of a host that does something: it starts, parses one answer of a bank, and reads a value from it.

#include "qvcom/qvCOM.h"

namespace {

constexpr std::string_view kAnswer = "HNHBK:1:3+000000000091+300+4711+1+4711:1'"
                                     "HIRMG:2:2+0010::Nachricht angekommen.'"
                                     "HNHBS:3:1+1'";
constexpr LONG kWriteAccess = 17;

} // namespace

int main()
{
    const auto buffer = CreateInstance<IFNXMessageBuffer>(u"Norvik.FNXMessageBuffer");
    Call(Query<IStream>(Call(buffer, &IFNXMessageBuffer::CreateStream, 0, 0, kWriteAccess)), &IStream::Write,
         kAnswer.data(), ULONG{kAnswer.size()});

    const auto message = CreateInstance<IFNXMessage>(u"Norvik.FNXMessage");
    Call(message, &IFNXMessage::ParseMessageBuffer, buffer, nullptr, nullptr);
    const Variant code = Call(Call(message, &IFNXMessage::get_Acknowledgement), &IFNXSegment::get_Item, 2, 1);
    return code.ToLong() == 10 ? EXIT_SUCCESS : EXIT_FAILURE;
}
