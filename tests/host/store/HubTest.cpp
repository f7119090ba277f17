#include "Hub.h"
#include "platform/automation/Activation.h"
#include "platform/system/Module.h"

#include <barrier>
#include <thread>

using namespace testing;
using namespace test;
namespace fs = std::filesystem;

namespace {

template <class Function>
Function* Export(const char* name)
{
    return platform::Module(BuildPath("lib/libtellerwork.so")).Find<Function>(name);
}

void Park(const std::string& answer)
{
    CallHub(u"CallDefaultImpl", answer, LONG{-1});
}

void RegisterModule(REFCLSID clsid, const fs::path& path)
{
    platform::ChangeRegistry(platform::Hive::User, [&](platform::RegistryContent& registry) {
        registry.Set(platform::ClassKey(clsid) + u"\\InprocServer32", u"", platform::FromPath(path));
    });
    platform::ForgetActivations();
}

TEST(Hub, OffersARequestToEveryHostAndThenToTheDefaultHandler)
{
    using Step = std::function<void(BSTR*)>;
    const Step nothing = [](BSTR*) {};
    const Step parks = [](BSTR*) { Park("<Parked/>"); };
    const auto replies = [](const char* answer) -> Step { return [=](BSTR* slot) { Reply(slot, answer); }; };
    const struct
    {
        Step first, second;
        std::string root;
    } cases[] = {
        {nothing, nothing, "QueryPinRs"},
        {nothing, replies(""), "QueryPinRs"},
        {replies("<A/>"), nothing, "A"},
        {replies("<A/>"), replies("<B/>"), "B"},
        {nothing, parks, "Parked"},
        {nothing, nothing, "QueryPinRs"},
        {replies("<A/>"), parks, "A"},
        {nothing, [](BSTR*) { std::jthread(Park, "<FromElsewhere/>").join(); }, "FromElsewhere"},
        {nothing, [](BSTR* slot) { *slot = CallHub(u"CallDefaultImpl", "<ListCustomersRq/>", LONG{0}).Detach(); },
         "ListCustomersRs"},
    };
    for (const auto& each : cases) {
        const EventSink first = Host([&](const std::string&, BSTR* slot) { each.first(slot); });
        const EventSink second = Host([&](const std::string&, BSTR* slot) { each.second(slot); });
        EXPECT_EQ(Utf8(Execute("<QueryPinRq/>").Root().Name()), each.root) << &each - cases;
    }
    EXPECT_EQ(Execute("<QueryPinRq/>").Status(), "0 Unavailable");
    EXPECT_TRUE(CallHub(u"Execute", "", LONG{-1}).IsEmpty());
    EXPECT_THAT(FailureOf([] { Execute("<Cut"); }).description, StartsWith("Error loading XML"));
    EXPECT_THAT(FailureOf([] { Ask(u"Create", "<Cut"); }).description, StartsWith("Error loading XML"));
}

TEST(Hub, KeepsAParkedAnswerForItsOwnThreadAndItsOwnRequest)
{
    constexpr int kThreads = 4;
    std::barrier allHaveParked(kThreads);
    const EventSink host = Host([&](const std::string& request, BSTR*) {
        if (!request.starts_with("<Echo"))
            return;
        Park(request);
        allHaveParked.arrive_and_wait();
        EXPECT_EQ(Execute("<QueryPinRq/>").Status(), "0 Unavailable");
    });
    std::vector<std::jthread> threads;
    for (int i = 0; i < kThreads; ++i)
        threads.emplace_back([request = fmt::format("<Echo{}/>", i)] { EXPECT_EQ(Execute(request).Xml(), request); });
}

TEST(Hub, HandsEachThreadItsOwnSecurityMedium)
{
    auto* const set = Export<IFNXSecurity*(IUnknown*)>("SetSecurityObject");
    const auto get = [] { return IPtr<IFNXSecurity>::Attach(Export<IFNXSecurity*()>("GetSecurityObject")()); };
    static thread_local IFNXSecurity* ownMedium = nullptr;

    std::barrier bothHaveSet(2);
    const EventSink host = Host([&](const std::string&, BSTR*) {
        EXPECT_EQ(set(ownMedium), ownMedium);
        bothHaveSet.arrive_and_wait();
    });
    const auto authenticate = [&] {
        const auto medium = CreateInstance<IFNXSecurity>(CLSID_FNXSecurityTAN);
        ownMedium = medium.Get();
        set(nullptr);
        Execute("<QueryPinRq/>");
        EXPECT_EQ(get(), medium);
        set(nullptr);
        EXPECT_FALSE(get());
    };
    std::thread other(authenticate);
    authenticate();
    other.join();

    // Outside a request the slot is the process's.
    std::jthread([&] { set(CreateInstance<IUnknown>(CLSID_FNXSecurityTAN).Get()); }).join();
    EXPECT_TRUE(get());
    EXPECT_EQ(set(LateBound(u"Norvik.FNXStorage").Object().Get()), nullptr);
    EXPECT_FALSE(get());
}

TEST(Hub, SaysThatTheDialogLibraryIsMissingUntilItIsThere)
{
    const fs::path library = platform::FindClassModule(CLSID_FNXDialogLibrary).value();
    RegisterModule(CLSID_FNXDialogLibrary, Home() / "gone.so");
    const Answer missing = Execute("<listcustomersrq/>");
    EXPECT_EQ(Utf8(missing.Root().Name()), "Status");
    EXPECT_THAT(missing.Status(), StartsWith("1 Die " + library.filename().native() + " konnte nicht geladen werden."));

    RegisterModule(CLSID_FNXDialogLibrary, library);
    EXPECT_EQ(Utf8(Execute("<LoadStringTableRq/>").Root().Name()), "LoadStringTableRs");
}

TEST(Hub, SendsNothingWhenItsMirrorIsMissing)
{
    SetSetting(u"TraceStorage", u"1");
    const EventSink host = Host([](const std::string& request, BSTR*) { ADD_FAILURE() << request; });
    EXPECT_EQ(FailureOf([] { Execute("<QueryPinRq/>"); }).hr, REGDB_E_CLASSNOTREG);
}

TEST(MessageTexts, AreFetchedUntilThatSucceedsAndAgainAfterAnOptionIsSet)
{
    const auto load = [](const char* key, const char* table = nullptr) {
        return Utf8(BString::Attach(Export<BSTR(const char*, const char*)>("QVFNXLoadString")(key, table)));
    };
    std::string answer = "<Rs><Status><StatusCode>3</StatusCode><StatusDesc>Busy</StatusDesc></Status></Rs>";
    std::vector<std::string> requests;
    const EventSink host = Host([&](const std::string& request, BSTR* slot) {
        requests.push_back(request);
        EXPECT_EQ(load("Nested"), "String (Nested) not found by LoadXmlString.");
        Reply(slot, answer);
    });
    EXPECT_EQ(load("A", "Other"), "Error (Busy) in LoadXmlString (A)");

    answer = "<LoadStringTableRs><StringTable><A>Grüße\\r\\nzwei</A><A>second</A></StringTable></LoadStringTableRs>";
    EXPECT_EQ(load("A"), "Grüße\r\nzwei");
    EXPECT_EQ(load("*"), "String (*) not found by LoadXmlString.");
    EXPECT_THAT(requests, ElementsAre("<LoadStringTableRq Table=\"Other\"/>", "<LoadStringTableRq/>"));

    answer = "<LoadStringTableRs><StringTable><A>new</A></StringTable></LoadStringTableRs>";
    LateBound(u"Norvik.FNXBanking").Put(u"Options", u"Any", u"1");
    EXPECT_EQ(load("A"), "new");
}

TEST(ModuleList, OpensANewTraceFileAndShowsWhichModulesWereChanged)
{
    const fs::path original = platform::FindClassModule(CLSID_FNXSecurityTAN).value();
    const fs::path changed = Home() / "changed.so";
    platform::ReplaceFile(changed, platform::ReadFile(original) + "!");
    fs::copy_file(original.native() + ".p7s", changed.native() + ".p7s");
    RegisterModule(CLSID_FNXSecurityRDH, changed);
    RegisterModule(CLSID_FNXSecurityDDV, Home() / "gone.so");
    SetSetting(u"HbciLogFile", platform::FromPath(Home() / "trace.txt"));
    SetSetting(u"IsTraceOn", u"1");

    Export<void(const char*)>("QVFNXTrace")("first text");
    const std::string trace = platform::ReadFile(Home() / "trace.txt");
    EXPECT_THAT(trace, AllOf(StartsWith("------------------QVFNX version information"), EndsWith("-\r\nfirst text")));
    for (const char* line : {"QVFNX +[0-9.]+ +OK +Tellerwork[^\n]*/libtellerwork.so", "PinTan +[0-9.]+ +OK ",
                             "Platform +[0-9.]+ +OK ", "RDH +[0-9.]+ +Error [^\n]*/changed.so", "libxml2 +/"})
        EXPECT_THAT(trace, ContainsRegex(std::string("\n") + line));

    const Answer list = Execute("<FilelistRq/>");
    EXPECT_EQ(Utf8(list.Root().FirstElement().Name()), "Status");
    EXPECT_THAT(list.All(u"QVFNXFiles/File/Modul"), Not(Contains(AnyOf("DDV", "DTAZV"))));
    EXPECT_THAT(list.All(u"SystemFiles/File/Signatur"), IsEmpty());
    EXPECT_THAT(platform::LoadedModules(), Not(Contains(changed)));
}

} // namespace
