/*
 * Checks what reaches the trace file and the sinks of the monitor, and which parts are masked on
 * the way. Switch and path are settings; once they are set, the trace functions append to the
 * file, while the monitor gets its texts even with the switch off. HostAnswering supplies the
 * module list for the head of the file, and Watcher records the monitor's events. Both stay
 * connected as long as their objects live, so their scope decides what a test sees.
 */
#include "foundation/Trace.h"

#include "foundation/Monitor.h"
#include "foundation/SegmentTrace.h"
#include "foundation/Settings.h"
#include "foundation/XmlTools.h"
#include "platform/system/CodePage.h"
#include "platform/system/File.h"
#include "platform/system/Folders.h"
#include "support/LateBound.h"

#include <thread>

using namespace std::string_view_literals;
using test::EventSink;
using test::FailureOf;
using test::Utf8;
using testing::ContainsRegex;
using testing::ElementsAre;
using testing::EndsWith;
using testing::HasSubstr;
using testing::Not;

namespace {

// This part of the head is written even when the host's answer yields no list; rows and a closing
// line follow if it does.
const std::string kHeaderStart = "------------------QVFNX version information" + std::string(89, '-') +
                                 "\r\nModul    Version                                     Signatur Beschreibung" +
                                 std::string(49, ' ') + "Dateiname\r\n";

std::filesystem::path LogPath()
{
    return test::Home() / "trace.log";
}

// A missing file reads as empty, since tests remove the file or look before the first write.
std::string Log()
{
    return platform::ReadFileIfPresent(LogPath()).value_or("");
}

void StartTrace()
{
    // The path comes first, so that nothing written on switching on can land in the default file.
    SetSetting(u"HbciLogFile", platform::FromPath(LogPath()));
    SetSetting(u"IsTraceOn", u"1");
}

// A host that answers every request with `answer`, and traces while it does.
EventSink HostAnswering(const char16_t* answer)
{
    return {CreateInstance<IUnknown>(CLSID_FNXStorage).Get(), DFNXBankingEvents::kIid,
            [answer](DISPID, const std::vector<VARIANT>& arguments) {
                // The trace asks for the module list while it is writing, and this call comes back
                // into it. It must neither block nor ask again, and its text does not appear in
                // the file. Detach below hands the string to the caller, which has to free it.
                QVFNXTrace("from inside the request");
                *arguments.back().pbstrVal = BString(answer).Detach();
            }};
}

// Notes the texts that the monitor raises, and the numbers of its other events.
struct Watcher
{
    // Declared before the sink, whose handler appends to it: the list must exist before the first
    // event and outlast the last one.
    std::vector<std::string> events;
    EventSink sink{CreateInstance<IUnknown>(CLSID_FNXMonitor).Get(), DFNXMonitorEvents::kIid,
                   [this](DISPID event, const std::vector<VARIANT>& arguments) {
                       // The text event is recorded by its text and any other by its number, so
                       // that one list shows the order of both.
                       events.push_back(event == DFNXMonitorEvents::kOnTrace ? Utf8(arguments[0].bstrVal)
                                                                             : std::to_string(event));
                   }};
};

TEST(Trace, FollowsItsSwitchAtOnce)
{
    const auto defaultPath = platform::DocumentsFolder() / "HBCILOG.TXT";
    // The folder exists from the start, so a missing file can be put down to the switch.
    platform::CreateFolder(platform::DocumentsFolder());
    // Nothing but the exact text 1 switches on; a blank after it is enough to keep the trace off.
    for (const TextView off : {u"0", u"1 ", u"true"}) {
        SetSetting(u"IsTraceOn", off);
        TraceFormat(u"unseen");
        QVFNXTraceInFile("unseen");
    }
    EXPECT_FALSE(exists(defaultPath));

    SetSetting(u"IsTraceOn", u"1");
    QVFNXTrace("5 \x80");
    // Null is accepted and adds nothing, which is why the file below ends with the euro sign.
    QVFNXTrace(nullptr);
    SetSetting(u"IsTraceOn", std::nullopt);
    TraceFormat(u"unseen");
    EXPECT_THAT(platform::ToUtf8(platform::FromAnsi(platform::ReadFile(defaultPath))),
                ContainsRegex("\n-{16}\\[test_foundation,[0-9]+,[0-9]{2}/[0-9]{2}/[0-9]{4} [0-9:]{8}]\r\n"
                              "HBCILog activated\r\n5 €$"));
}

TEST(Trace, AnEmptyFileGetsTheModuleListFirst)
{
    StartTrace();
    {
        const EventSink host =
            HostAnswering(u"<FilelistRs><File><Modul>Core</Modul><Version>1.2</Version>"
                          u"<Signatur>OK</Signatur><Filepath>/lib/a.so</Filepath></File></FilelistRs>");
        // The head goes into a missing or empty file, so what has been written until now has to
        // go.
        std::filesystem::remove(LogPath());
        QVFNXTrace("one");
        QVFNXTrace("two");
        // The answer has no description, so after OK 68 blanks fill the rest of both columns: 9
        // for the signature and 61 for the description make 70.
        EXPECT_EQ(Log(), kHeaderStart + "Core     1.2" + std::string(41, ' ') + "OK" + std::string(68, ' ') +
                             "/lib/a.so\r\n" + std::string(132, '-') + "\r\nonetwo");
    }
    // An answer that cannot be parsed costs the list, but neither the text nor the caller's
    // success.
    const EventSink host = HostAnswering(u"<malformed");
    std::filesystem::remove(LogPath());
    QVFNXTrace("three");
    EXPECT_EQ(Log(), kHeaderStart + "three");
}

TEST(Trace, LeavesTheErrorObjectAlone)
{
    StartTrace();
    std::filesystem::remove(LogPath());
    const Watcher watcher;
    // Callers trace between setting their error and returning it. The calls below reach the host
    // or the monitor, which could replace the thread's error object, so it has to be put back.
    qvCOM::Error(E_FAIL, u"mine", qvCOM::Location()).ReportError(CLSID_FNXMonitor);

    TraceFormatInFile(u"asks for the module list");
    TraceFormat(u"calls the monitor");
    TraceTransportTimes(1, 2, 3, 4);

    EXPECT_EQ(test::TakeErrorObject().value_or(test::ErrorObject()).description, "mine");
}

TEST(Trace, ThreadsLoseNoTextAndWriteOneHeader)
{
    StartTrace();
    // Without a file, the threads compete for writing the head.
    std::filesystem::remove(LogPath());
    std::vector<std::jthread> threads(8);
    for (std::jthread& thread : threads) {
        thread = std::jthread([] {
            for (int i = 0; i < 50; ++i)
                QVFNXTrace("\a");
        });
    }
    threads.clear();

    const std::string log = Log();
    // 8 threads with 50 texts make 400. The head holds no such character, so the unbroken run
    // proves that nothing was lost or put between.
    EXPECT_THAT(log, EndsWith("\r\n" + std::string(400, '\a')));
    // The last head found stands at position 0, so there is just one.
    EXPECT_EQ(log.rfind(kHeaderStart), 0);
}

TEST(Trace, ShowsNoSecretOfAFailedAnswerOrSetting)
{
    StartTrace();
    const xml::Node answer = LoadXML(u"<Rs><PIN>secret</PIN></Rs>").Root();
    SetStatus(answer, 5, u"No");
    // Code 5 is thrown, and the answer is traced on the way, PIN included.
    FailureOf([&] { CheckStatusCode(answer); });
    // The masking is done for the trace alone; the document keeps its PIN.
    EXPECT_EQ(Utf8(GetNodeText(answer, u"PIN")), "secret");

    // Now both settings fail to be written and are traced with their reason. The value of the key
    // is hidden, that of the colour is shown.
    platform::ReplaceFile(platform::UserHiveFolder() / "registry", "damaged");
    SetSetting(u"userstorekey", u"secret");
    SetSetting(u"Colour", u"red");

    EXPECT_THAT(Log(), AllOf(HasSubstr("<PIN>******</PIN>"), HasSubstr("Value userstorekey=***. Reason: "),
                             HasSubstr("Could not set Registry Value Colour=red."), Not(HasSubstr("secret"))));
}

TEST(Trace, SegmentsAreMaskedAndTheirBlocksReadable)
{
    // Secrets get one star for each character, escapes included: 1?:?'2 gives six. A block's
    // stated length decides where it ends, so the +:' inside @3@ is data and separates nothing.
    // Segments nested in a block are masked as well.
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"HNSHA:5:2+77++12345:678901'", "HNSHA:5:2+77++*****:******'"},
        {"HNSHA:5:2+77+@3@+:'+1?:?'2'", "HNSHA:5:2+77+@3@+:'+******'"},
        {"HNSHA:5:1+77+@2@ab'HKSAL:6:5+1+2'", "HNSHA:5:1+77+@2@ab'HKSAL:6:5+1+2'"},
        {"DKPAE:3:1+new'HKPAE:4:1+new'XKIDT:5:1+a+b:pin+c'", "DKPAE:3:1+***'HKPAE:4:1+***'XKIDT:5:1+a+b:***+c'"},
        {"HKTSY:3:1+00+123456'HKTAU:4:1+G+1+++00+12'HKTAU:5:2+G+1+++7+8++++12'",
         "HKTSY:3:1+00+******'HKTAU:4:1+G+1+++00+**'HKTAU:5:2+G+1+++7+8++++**'"},
        // A second signer, and an order whose data looks like a trailer.
        {"HNVSD:999:1+@34@HNSHA:4:2+1++one'HNSHA:5:2+2++two''", "HNVSD:999:1+@34@HNSHA:4:2+1++***'HNSHA:5:2+2++***''"},
        {"HKCCS:3:1+@9@HNSHA:+++'HNSHA:4:2+1++pin'", "HKCCS:3:1+@9@HNSHA:+++'HNSHA:4:2+1++***'"},
        {"HNVSD:999:1+@13@\1HKPAE:3:1+7''", "HNVSD:999:1+@13H@01484B5041453A333A312B2A27'"},
        {"X+@4@\1\2AB+@3@A\r\n+a?@b+@@'", "X+@4H@01024142+@3@A\r\n+a?@b+@@'"},
        {"X+@99999999999999999999999@\0"sv, "X+@99999999999999999999999H@00"},
    };
    // Blocks with unprintable bytes are shown in hex and marked with H, as 01 02 A B become
    // 01024142. In the last case the stated length exceeds the data, and the one byte that is
    // there is shown.
    for (const auto& [segment, shown] : cases)
        EXPECT_EQ(Utf8(SegmentTraceText(platform::WidenBytes(segment))), shown);
}

TEST(Monitor, GetsTextsWhileASinkIsConnectedWhateverTheSwitchSays)
{
    SetSetting(u"HbciLogFile", platform::FromPath(LogPath()));
    {
        const Watcher watcher;
        // The switch is still off, yet the sink gets the text and the file nothing.
        TraceFormatRaw(u"{} {}", u"off", 1);
        QVFNXTrace(nullptr);
        EXPECT_EQ(Log(), "");

        StartTrace();
        QVFNXTrace("both");
        QVFNXTraceInFile(", file");
        TraceTransportTimes(1, 2, 3, 4);
        // Switching on may raise texts of its own, so the expected events need not be the only
        // ones.
        EXPECT_THAT(watcher.events, testing::IsSupersetOf({"off 1", "", "both", "2"}));
        EXPECT_THAT(watcher.events, Not(testing::Contains(", file")));
        EXPECT_THAT(Log(), EndsWith("activated\r\nboth, file"));
    }
    // The watcher is gone, and its connection with it.
    EXPECT_FALSE(HasMonitorSinks());
}

TEST(Monitor, ShowsAMessageMaskedAndLeavesItUnchanged)
{
    const auto buffer = CreateInstance<IFNXMessageBuffer>(CLSID_FNXMessageBuffer);
    const std::string_view bytes = "HKSAL:3:5+1'HNSHA:4:2+1++pin'";
    const auto stream = Query<IStream>(Call(buffer, &IFNXMessageBuffer::CreateStream, 0, 0, 17));
    Call(stream, &IStream::Write, bytes.data(), static_cast<ULONG>(bytes.size()));
    StartTrace();
    const Watcher watcher;

    MessageBufferHook(BufferMoment::BeforeTransmit, buffer);
    TraceHbciMessage(buffer);

    // Each segment is followed by a line break that the message itself does not have, and the pin
    // becomes three stars.
    const auto shown = ContainsRegex("-{16}\\[QVFNX,[0-9]+,[0-9.]{10} [0-9:]{8}]\r\n"
                                     "HKSAL:3:5\\+1'\r\nHNSHA:4:2\\+1\\+\\+\\*\\*\\*'\r\n$");
    EXPECT_THAT(watcher.events, ElementsAre("7", shown));
    EXPECT_THAT(Log(), shown);
    // The buffer is what gets transmitted, so the masking must work on a copy.
    EXPECT_EQ(Utf8(Call(buffer, &IFNXMessageBuffer::DebugGetSegment, 1)), "HNSHA:4:2+1++pin'");
}

TEST(Monitor, ServesLateBoundHosts)
{
    const Watcher watcher;
    const test::LateBound monitor(u"Norvik.FNXMonitor");
    const Variant nothing(static_cast<IUnknown*>(nullptr));

    monitor(u"Trace", 3, u"text");
    // Seven moments raise five events, numbered 3 to 7. A null buffer does not disturb the hook,
    // whereas TraceMessage refuses it.
    for (LONG moment = 0; moment <= 6; ++moment)
        monitor(u"MessageBufferHook", moment, nothing);

    EXPECT_EQ(FailureOf([&] { monitor(u"TraceMessage", nothing); }).hr, E_INVALIDARG);
    EXPECT_THAT(watcher.events, ElementsAre("text", "3", "4", "5", "6", "7"));
    EXPECT_FALSE(TryQuery<ISupportErrorInfo>(monitor.Object()));
}

} // namespace
