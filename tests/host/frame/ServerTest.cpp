/*
 * Tests how a COM server in a shared library is registered, activated, called, aggregated and
 * unloaded, mainly with a small counter that the fixture registers before each of its tests. Calls
 * reach the counter through its interface and by name, and failures are read from the HRESULT, the
 * error object or the Failure that FailureOf returns. Tests that damage the registry or swap the
 * module show which error a stage of activation gives. The registration tool runs as a separate
 * program, and its work is read back from the user's registry.
 */
#include "platform/automation/Activation.h"
#include "platform/automation/ComObject.h"
#include "platform/system/File.h"
#include "platform/system/Folders.h"
#include "platform/system/Module.h"
#include "platform/system/Registry.h"
#include "support/LateBound.h"

#include <tellerwork/Counter.h>

using namespace test;
using testing::ElementsAre;

namespace {

class Server : public testing::Test
{
protected:
    Server() { RegisterStandIn("counter"); }

    // Not a mere query: it first lets COM unload idle libraries, then looks for counter.so among
    // those still loaded.
    static bool StaysLoaded()
    {
        CoFreeUnusedLibraries();
        return std::ranges::count(platform::LoadedModules(), "counter.so", &std::filesystem::path::filename) > 0;
    }

    // The arguments are in the order of DISPPARAMS: the last one first.
    static HRESULT Invoke(IDispatch& object, DISPID id, std::vector<VARIANT> arguments, std::vector<DISPID> names = {})
    {
        // Named arguments stand at the front of the array, and names holds their parameter
        // numbers. One argument with names {0} is thus the first parameter, given by name.
        DISPPARAMS parameters{arguments.data(), names.data(), static_cast<UINT>(arguments.size()),
                              static_cast<UINT>(names.size())};
        return object.Invoke(id, IID_NULL, 0, DISPATCH_METHOD, &parameters, nullptr, nullptr, nullptr);
    }

    // Only borrows the target, which must outlive the call and match the type: a BSTR* for
    // VT_BSTR, a VARIANT* for VT_VARIANT.
    static VARIANT Reference(VARTYPE type, void* target)
    {
        VARIANT reference{};
        reference.vt = VT_BYREF | type;
        reference.byref = target;
        return reference;
    }
};

TEST_F(Server, IsCalledEarlyBoundAndReportsErrorsWithSourceAndDescription)
{
    const auto counter = CreateInstance<ICounter2>(u"Test.Counter.1");
    EXPECT_EQ(Call(counter, &ICounter::Add, 5), 5);

    LONG value = 7;
    EXPECT_EQ(counter->Add(-1, &value), E_INVALIDARG);
    EXPECT_EQ(value, 0);
    const auto error = TakeErrorObject();
    ASSERT_TRUE(error);
    EXPECT_EQ(error->source, "Test.Counter.1");
    EXPECT_EQ(error->description, "Rückwärts geht es nicht.");

    // The next call clears an error that nobody took, and a null out pointer leaves none.
    counter->Add(-1, &value);
    EXPECT_EQ(counter->Add(1, nullptr), E_POINTER);
    EXPECT_FALSE(TakeErrorObject());
}

TEST_F(Server, IsCalledLateBoundWithDefaultsConversionsAndObjects)
{
    const LateBound counter(u"Test.Counter");
    // Names ignore case, and the text becomes a number. From 10, Add without an argument adds its
    // default 1 to give 11, 4.0 makes 15, and adding the counter to itself makes 30.
    counter.Put(u"VALUE", u"10");
    EXPECT_EQ(counter.Text(u"Add"), "11");
    EXPECT_EQ(counter.Text(u"Add", 4.0), "15");
    counter(u"AddCounter", counter.Object());
    EXPECT_EQ(counter.Text(u"Value"), "30");
    EXPECT_EQ(counter.Text(u"Describe", u"= "), "4");
    EXPECT_EQ(FailureOf([&] { counter(u"Add", -1); }).description, "Rückwärts geht es nicht.");

    BString text = u"Count ";
    Variant length = u"replaced";
    // The length stands first because it is the last parameter. Both targets are overwritten
    // through their references: the text gets the count appended, and "Count 30" has 8 characters,
    // just as "= 30" above has 4.
    EXPECT_EQ(Invoke(*counter.Object(), 2, {Reference(VT_VARIANT, &length), Reference(VT_BSTR, text.Address())}), S_OK);
    EXPECT_EQ(Utf8(text), "Count 30");
    EXPECT_EQ(length.ToLong(), 8);
}

TEST_F(Server, AnswersBadLateBoundCallsWithTheStandardCodes)
{
    const LateBound counter(u"Test.Counter");
    const Variant one = 1, word = u"zwei", huge = 1e12, stranger = CreateInstance<IDispatch>(u"Microsoft.XMLDOM");
    // This is how a caller marks an argument as left out. Add then falls back on its default,
    // while AddCounter has none and refuses.
    VARIANT leftOut{};
    leftOut.vt = VT_ERROR;
    leftOut.scode = DISP_E_PARAMNOTFOUND;
    // Member 1 is Add, 2 is Describe and 3 is AddCounter. In {one, word} the text is fine, but the
    // 1 is a plain value where a reference is needed. 1e12 is beyond a LONG. An empty argument
    // passes the conversion and the method itself fails, hence DISP_E_EXCEPTION.
    const struct
    {
        DISPID id;
        std::vector<VARIANT> arguments;
        std::vector<DISPID> names;
        HRESULT expected;
    } cases[] = {
        {99, {}, {}, DISP_E_MEMBERNOTFOUND},
        {1, {one, one}, {}, DISP_E_BADPARAMCOUNT},
        {3, {}, {}, DISP_E_BADPARAMCOUNT},
        {1, {word}, {}, DISP_E_TYPEMISMATCH},
        {3, {stranger}, {}, DISP_E_TYPEMISMATCH},
        {2, {one, word}, {}, DISP_E_TYPEMISMATCH},
        {1, {huge}, {}, DISP_E_OVERFLOW},
        {3, {leftOut}, {}, DISP_E_PARAMNOTOPTIONAL},
        {1, {leftOut}, {}, S_OK},
        {1, {one}, {0}, S_OK},
        {1, {one}, {5}, DISP_E_PARAMNOTFOUND},
        {3, {Variant()}, {}, DISP_E_EXCEPTION},
    };
    for (const auto& each : cases)
        EXPECT_EQ(Invoke(*counter.Object(), each.id, each.arguments, each.names), each.expected) << &each - cases;
    EXPECT_EQ(FailureOf([&] { counter(u"Subtract"); }).hr, DISP_E_UNKNOWNNAME);
}

TEST(LateBinding, PassesTheArgumentsOfAnObjectPropertyToItsDefaultMember)
{
    const LateBound segment(LateBound(u"Norvik.FNXSyntax")(u"FindSegment", u"HKEND", 1));
    // SyntaxElements takes no argument itself, so the 1 goes to the default member of the
    // collection it returns. Name returns a text, which has no such member, and refuses the
    // argument.
    EXPECT_EQ(LateBound(segment(u"SyntaxElements", 1)).Text(u"Name"), "Segmentkennung");
    EXPECT_EQ(FailureOf([&] { segment(u"SyntaxElements", 99); }).hr, DISP_E_BADINDEX);
    EXPECT_EQ(FailureOf([&] { segment(u"Name", 1); }).hr, DISP_E_BADPARAMCOUNT);
    EXPECT_EQ(FailureOf([] { LateBound(u"Norvik.FNXMessage")(u"Acknowledgement", 1); }).hr, DISP_E_BADPARAMCOUNT);
}

TEST_F(Server, RaisesEventsInOrderAndLetsASinkDisconnectAnother)
{
    const auto counter = CreateInstance<ICounter>(CLSID_Counter);
    std::vector<std::string> seen;
    // Declared before first, whose handler refers to it, and filled later so that its sink
    // connects second.
    std::optional<EventSink> second;
    const EventSink first(counter.Get(), DIID_DCounterEvents, [&](DISPID, const std::vector<VARIANT>& arguments) {
        seen.push_back(fmt::format("{} to {}", arguments[0].lVal, arguments[1].lVal));
        if (arguments[1].lVal > 2)
            second.reset();
    });
    second.emplace(counter.Get(), DIID_DCounterEvents, [&](auto...) { seen.emplace_back("second"); });
    Call(counter, &ICounter::Add, 2);
    // The count goes from 2 to 5, so first disconnects second while the event is being delivered,
    // and second must not hear of it any more.
    Call(counter, &ICounter::Add, 3);
    EXPECT_THAT(seen, ElementsAre("0 to 2", "second", "2 to 5"));

    const auto points =
        Call(Query<IConnectionPointContainer>(counter), &IConnectionPointContainer::EnumConnectionPoints);
    IPtr<IConnectionPoint> point;
    ASSERT_EQ(points->Next(1, point.Receive(), nullptr), S_OK);
    DWORD cookie = 1;
    EXPECT_EQ(point->Advise(counter.Get(), &cookie), CONNECT_E_CANNOTCONNECT);
    EXPECT_EQ(cookie, 0U);
    EXPECT_EQ(point->Unadvise(2), CONNECT_E_NOCONNECTION);
}

TEST_F(Server, CanBeAggregated)
{
    struct Outer : platform::ComObject<IUnknown>
    {
    } outer;
    // With an outer object, IUnknown is the one interface that may be asked for at creation.
    EXPECT_EQ(FailureOf([&] { CreateInstance<ICounter>(CLSID_Counter, &outer); }).hr, CLASS_E_NOAGGREGATION);
    auto inner = CreateInstance<IUnknown>(CLSID_Counter, &outer);
    {
        // Interfaces queried from the inner object delegate to outer: they give its IUnknown and
        // raise its count. The block ends their life before inner is released.
        const auto counter = Query<ICounter>(inner);
        EXPECT_EQ(Query<IUnknown>(counter).Get(), &outer);
        EXPECT_EQ(outer.AddRef(), 3U);
    }
    inner = nullptr;
    EXPECT_FALSE(StaysLoaded());
}

TEST_F(Server, UnloadsOnlyWhenNoObjectAndNoLockRemains)
{
    auto counter = CreateInstance<ICounter>(CLSID_Counter);
    EXPECT_TRUE(StaysLoaded());
    IClassFactory* factory = nullptr;
    ASSERT_EQ(
        CoGetClassObject(CLSID_Counter, CLSCTX_ALL, nullptr, IID_IClassFactory, reinterpret_cast<void**>(&factory)),
        S_OK);
    factory->LockServer(TRUE);
    counter = nullptr;
    EXPECT_TRUE(StaysLoaded());
    factory->LockServer(FALSE);
    factory->Release();
    EXPECT_FALSE(StaysLoaded());
    EXPECT_TRUE(CreateInstance<ICounter>(CLSID_Counter));
}

TEST_F(Server, ServesAHostWrittenInC)
{
    // The C program has its own process, so its checks on unloading see just its own libraries.
    EXPECT_EQ(RunProgram({BuildPath("tests/plain_c_host")}), 0);
}

TEST_F(Server, IsActivatedAgainWithoutTheRegistry)
{
    // This first activation leaves behind what the second needs once the registry is unreadable. A
    // class not yet activated in this test still has to look there and fails.
    CreateInstance<ICounter>(u"Test.Counter");
    platform::ReplaceFile(platform::UserHiveFolder() / "registry", "damaged");
    EXPECT_TRUE(CreateInstance<ICounter>(u"Test.Counter"));
    EXPECT_EQ(FailureOf([] { CreateInstance<IUnknown>(u"Norvik.FNXDataObject"); }).hr, REGDB_E_READREGDB);
}

TEST_F(Server, ThatIsMissingOrDamagedGivesAnError)
{
    const auto module = Home() / "broken.so";
    platform::ChangeRegistry(platform::Hive::User, [&](platform::RegistryContent& registry) {
        registry.Set(platform::ClassKey(CLSID_Counter) + u"\\InprocServer32", {}, platform::FromPath(module));
    });
    const auto create = [] { CreateInstance<ICounter>(CLSID_Counter); };
    EXPECT_EQ(FailureOf(create).hr, CO_E_DLLNOTFOUND);
    // Both files exist but cannot be loaded: one is no library at all, the other is cut off after
    // 5000 bytes.
    for (const std::string& bytes :
         {std::string("text"), platform::ReadFile(BuildPath("standins/counter.so")).substr(0, 5000)}) {
        platform::ReplaceFile(module, bytes);
        EXPECT_EQ(FailureOf(create).hr, CO_E_ERRORINDLL);
    }

    const Failure unknown = FailureOf([] { CreateInstance<IUnknown>(u"No.Such"); });
    EXPECT_EQ(unknown.hr, CO_E_CLASSSTRING);
    EXPECT_EQ(unknown.description, "Error getting ProgID for: No.Such\r\n");
}

std::string Registered(const std::u16string& key, TextView name = {})
{
    const auto value = platform::ReadRegistryValue(platform::Hive::User, key, name);
    return value ? Utf8(value->text) : "missing";
}

TEST(Registration, TheToolUnregistersAndRegistersAllInstalledModules)
{
    const std::string tool = BuildPath("bin/tellerwork-register");
    const std::u16string syntax = platform::ClassKey(CLSID_FNXSyntax);
    ASSERT_EQ(RunProgram({tool, "-u"}), 0);
    EXPECT_EQ(Registered(syntax), "missing");
    EXPECT_EQ(Registered(platform::ProgIDKey(u"Norvik.FNXSyntax.1\\CLSID")), "missing");
    // Unregistering removes classes and ProgIDs but leaves the type library in place.
    EXPECT_EQ(Registered(platform::TypeLibraryKey(LIBID_Tellerwork) + u"\\1.0"), "Tellerwork");

    // Registering again also brings back Norvik.FNXDialog, so that its activation below fails in
    // the library and not at the ProgID.
    ASSERT_EQ(RunProgram({tool}), 0);
    EXPECT_EQ(Registered(syntax), "Norvik QVFNX Syntax Class");
    EXPECT_EQ(Registered(syntax + u"\\VersionIndependentProgID"), "Norvik.FNXSyntax");
    EXPECT_EQ(Registered(syntax + u"\\InprocServer32"), canonical(BuildPath("lib/libtellerwork.so")));
    EXPECT_EQ(Registered(syntax + u"\\InprocServer32", u"ThreadingModel"), "both");
    // Registered, but only made inside the library.
    EXPECT_EQ(FailureOf([] { CreateInstance<IUnknown>(u"Norvik.FNXDialog"); }).hr, CLASS_E_CLASSNOTAVAILABLE);

    EXPECT_EQ(RunProgram({tool, Home() / "missing.so"}), 1);
}

} // namespace
