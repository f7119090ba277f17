// The library's classes as hosts find them in the registry and through DllGetClassObject. The table is written out
// here on its own, so that a class that drops out of the library's table, or changes its place or name, is noticed.

#include "frame/Server.h"
#include "platform/automation/Activation.h"
#include "platform/automation/ComObject.h"
#include "platform/automation/Guid.h"
#include "platform/system/Registry.h"
#include "support/Support.h"

#include <fstream>
#include <regex>

using namespace test;

namespace {

// Bits that are combined for each class. The first is zero and cannot be tested for: a class made
// inside is one without kCreatable.
enum Serves : unsigned
{
    kMadeInside = 0,
    kCreatable = 1,
    kSingle = 2,
    kErrorObjects = 4,
};

struct Expected
{
    // Without a version; the test appends .1 for the versioned name.
    const char16_t* progID;
    const char* description;
    unsigned serves;
};

constexpr unsigned kPlain = kCreatable | kErrorObjects;
constexpr unsigned kInside = kMadeInside | kErrorObjects;

// The rows are matched with the library's table by position, and the class ids are taken from
// there. A class that is added, moved or removed therefore has to be changed here too.
constexpr Expected kClasses[] = {
    {u"Norvik.FNXAccountData", "Norvik QVFNX FNXAccountData Class", kPlain},
    {u"Norvik.FNXBankData", "Norvik QVFNX FNXBankData Class", kPlain},
    {u"Norvik.FNXBanking", "Norvik QVFNX FNXBanking Class", kPlain},
    {u"Norvik.FNXMessage", "Norvik QVFNX FNXMessage Class", kPlain},
    {u"Norvik.FNXSegment", "Norvik QVFNX FNXSegment Class", kPlain},
    {u"Norvik.FNXDataObject", "Norvik QVFNX FNXDataObject Class", kPlain},
    {u"Norvik.FNXMessageBuffer", "Norvik QVFNX FNXMessageBuffer Class", kCreatable},
    {u"Norvik.FNXMonitor", "Norvik QVFNX FNXMonitor Class", kCreatable | kSingle},
    {u"Norvik.FNXSegments", "Norvik QVFNX FNXSegments Class", kPlain},
    {u"Norvik.FNXSyntax", "Norvik QVFNX Syntax Class", kPlain | kSingle},
    {u"Norvik.FNXSyntaxSegment", "Norvik QVFNX SyntaxSegment Class", kPlain},
    {u"Norvik.FNXSyntaxElements", "Norvik QVFNX SyntaxElements Class", kPlain},
    {u"Norvik.FNXStorage", "Norvik QVFNX FNXStorage Class", kCreatable | kSingle},
    {u"Norvik.FNXCustomer", "Norvik QVFNX FNXCustomer Class", kPlain},
    {u"Norvik.FNXContact", "Norvik QVFNX FNXContact Class", kPlain},
    {u"Norvik.FNXContacts", "Norvik QVFNX FNXContacts Class", kPlain},
    {u"Norvik.FNXAccount", "Norvik QVFNX FNXAccount Class", kPlain},
    {u"Norvik.FNXAccounts", "Norvik QVFNX FNXAccounts Class", kPlain},
    {u"Norvik.FNXSepaMessage", "Norvik QVFNX FNXSepaMessage Class", kPlain},
    {u"Norvik.FNXSepaOrders", "Norvik QVFNX FNXSepaOrders Class", kPlain},
    {u"Norvik.FNXSepaOrder", "Norvik QVFNX FNXSepaOrders Class", kPlain},
    {u"Norvik.FNXTransactions", "Norvik QVFNX FNXTransactions Class", kInside},
    {u"Norvik.FNXTransaction", "Norvik QVFNX FNXTransaction Class", kInside},
    {u"Norvik.FNXSignatures", "Norvik QVFNX FNXSignatures Class", kInside},
    {u"Norvik.FNXSignature", "Norvik QVFNX FNXSignature Class", kInside},
    {u"Norvik.FNXCustomers", "Norvik QVFNX FNXCustomers Class", kInside},
    {u"Norvik.FNXDialog", "Norvik QVFNX FNXDialog Class", kInside},
    {u"Norvik.FNXSyntaxElement", "Norvik QVFNX SyntaxElement Class", kInside},
};

// Without a name this reads the default value of the key. A missing entry becomes a text, so that
// a failed comparison shows it.
std::string Registered(const std::u16string& key, TextView name = {})
{
    const auto value = platform::ReadRegistryValue(platform::Hive::User, key, name);
    return value ? Utf8(value->text) : "missing";
}

// Checks the answer as well, and returns a null pointer if the class was refused.
IPtr<IClassFactory> ClassObject(REFCLSID clsid, HRESULT expected)
{
    IPtr<IClassFactory> factory;
    EXPECT_EQ(DllGetClassObject(clsid, IID_IClassFactory, reinterpret_cast<void**>(factory.Receive())), expected);
    return factory;
}

TEST(ClassTable, RegistersAllItsClassesInTheirOrder)
{
    const auto table = frame::ClassTable();
    // The loop indexes both tables with one counter, so different sizes must end the test here.
    ASSERT_EQ(table.size(), std::size(kClasses));
    ASSERT_EQ(DllRegisterServer(), S_OK);
    for (size_t i = 0; i < table.size(); ++i) {
        const Expected& expected = kClasses[i];
        SCOPED_TRACE(Utf8(expected.progID));
        const std::string clsid = Utf8(platform::FormatGuid(table[i].clsid));
        const std::u16string versioned = std::u16string(expected.progID) + u".1";
        // Both names, with and without the version, have to lead to the same class id. The class
        // in turn has to name both of them.
        for (const std::u16string& progID : {versioned, std::u16string(expected.progID)}) {
            EXPECT_EQ(Registered(platform::ProgIDKey(progID)), expected.description);
            EXPECT_EQ(Registered(platform::ProgIDKey(progID) + u"\\CLSID"), clsid);
        }
        const std::u16string key = platform::ClassKey(table[i].clsid);
        EXPECT_EQ(Registered(key), expected.description);
        EXPECT_EQ(Registered(key + u"\\ProgID"), Utf8(versioned));
        EXPECT_EQ(Registered(key + u"\\VersionIndependentProgID"), Utf8(expected.progID));
        // The syntax class is the exception, registered for both threading models.
        const bool isSyntax = std::u16string_view(expected.progID) == u"Norvik.FNXSyntax";
        EXPECT_EQ(Registered(key + u"\\InprocServer32", u"ThreadingModel"), isSyntax ? "both" : "Apartment");
    }
    EXPECT_EQ(Registered(platform::ClassKey(CLSID_FNXBanking) + u"\\TypeLib"),
              Utf8(platform::FormatGuid(LIBID_Tellerwork)));
}

TEST(ClassTable, ServesOnlyTheCreatableClassesAndOneObjectOfTheSingleOnes)
{
    // An outer object that is not null, to ask for aggregation.
    struct Outer : platform::ComObject<IUnknown>
    {
    } outer;
    const auto table = frame::ClassTable();
    for (size_t i = 0; i < table.size(); ++i) {
        const Expected& expected = kClasses[i];
        SCOPED_TRACE(Utf8(expected.progID));
        // Classes made inside must refuse already here, before a factory exists.
        const auto factory =
            ClassObject(table[i].clsid, expected.serves & kCreatable ? S_OK : CLASS_E_CLASSNOTAVAILABLE);
        // No factory was expected or the check above has failed; either way nothing is left to
        // create.
        if (!factory)
            continue;
        IPtr<IUnknown> first, second, aggregated;
        ASSERT_EQ(factory->CreateInstance(nullptr, IID_IUnknown, reinterpret_cast<void**>(first.Receive())), S_OK);
        // Hosts look for this interface to learn whether the error object can be trusted, so it
        // must match the table in both directions.
        EXPECT_EQ(bool(TryQuery<ISupportErrorInfo>(first)), (expected.serves & kErrorObjects) != 0);
        // Without a place for the result, the call must report it and not write.
        EXPECT_EQ(factory->CreateInstance(nullptr, IID_IUnknown, nullptr), E_POINTER);
        if (expected.serves & kSingle) {
            ASSERT_EQ(factory->CreateInstance(nullptr, IID_IUnknown, reinterpret_cast<void**>(second.Receive())), S_OK);
            // The first reference is still held, so equal pointers mean one shared object and not
            // an address used again.
            EXPECT_EQ(first.Get(), second.Get());
            // An object that is shared among hosts cannot become part of one outer object.
            EXPECT_EQ(factory->CreateInstance(&outer, IID_IUnknown, reinterpret_cast<void**>(aggregated.Receive())),
                      CLASS_E_NOAGGREGATION);
        }
    }
    // A class id that is not in the table gets the same answer as a class made inside.
    EXPECT_EQ(ClassObject(CLSID_NULL, CLASS_E_CLASSNOTAVAILABLE).Get(), nullptr);
    EXPECT_EQ(DllGetClassObject(CLSID_FNXBanking, IID_IClassFactory, nullptr), E_POINTER);

    // The one object of a single class lives on, but only an outside reference to it keeps the library loaded.
    Call(CreateInstance<IFNXSyntax>(CLSID_FNXSyntax), &IFNXSyntax::Clear);
    // The reference from the line above is gone again. The factories and objects of the loop ended
    // with their scope and do not count either.
    EXPECT_EQ(DllCanUnloadNow(), S_OK);
    auto monitor = CreateInstance<IUnknown>(CLSID_FNXMonitor);
    // The monitor is a single object too, but now a host holds it, and unloading would leave that
    // host with a dangling pointer.
    EXPECT_EQ(DllCanUnloadNow(), S_FALSE);
    monitor = nullptr;
    EXPECT_EQ(DllCanUnloadNow(), S_OK);
}

// Whether the type library lets hosts create each of its classes, by the class id in registry form.
std::map<std::string, bool> CreatableInTypeLibrary()
{
    // This reads the source text of the type library. If it cannot be opened, the map stays empty
    // and the test fails at its first class.
    std::ifstream file(SourcePath("resources/Tellerwork.idl"));
    const std::string idl{std::istreambuf_iterator<char>(file), {}};
    // The first group is the class id and the second the remaining attributes up to the closing
    // bracket. The uuid has to come first and in upper case, or the class is not found.
    const std::regex coclass(R"(\[\s*uuid\(([-0-9A-F]+)\)([^\]]*)\]\s*coclass\s)");
    std::map<std::string, bool> creatable;
    for (std::sregex_iterator match(idl.begin(), idl.end(), coclass); match != std::sregex_iterator(); ++match) {
        const std::string attributes = (*match)[2];
        // The braces make the id look like the result of FormatGuid, which is the key for the
        // lookup. The word is matched as a whole.
        creatable["{" + (*match)[1].str() + "}"] = !std::regex_search(attributes, std::regex(R"(\bnoncreatable\b)"));
    }
    return creatable;
}

TEST(ClassTable, TellsHostsThroughTheTypeLibraryWhichClassesTheyMayCreate)
{
    const auto creatable = CreatableInTypeLibrary();
    for (const frame::ClassEntry& entry : frame::ClassTable()) {
        SCOPED_TRACE(Utf8(entry.progID));
        const auto declared = creatable.find(Utf8(platform::FormatGuid(entry.clsid)));
        // The iterator is used on the next line, so a class missing from the type library has to
        // end the test here.
        ASSERT_NE(declared, creatable.end());
        // An entry without a create function is one that hosts cannot create, and the type library
        // must say the same. Otherwise a host would be offered a class that always fails, or never
        // learn of one that works.
        EXPECT_EQ(declared->second, entry.create != nullptr);
    }
}

TEST(ClassTable, UnregistersWhatIsThereAndLeavesTheTypeLibrary)
{
    const std::u16string typeLibrary = platform::TypeLibraryKey(LIBID_Tellerwork) + u"\\1.0";
    ASSERT_EQ(DllRegisterServer(), S_OK);
    // One of the keys is taken away beforehand, as if the registration had been damaged.
    platform::ChangeRegistry(platform::Hive::User, [](platform::RegistryContent& registry) {
        registry.RemoveTree(platform::ProgIDKey(u"Norvik.FNXSegment"));
    });
    EXPECT_EQ(DllUnregisterServer(), S_OK);
    // The second call finds nothing left to remove and must succeed all the same.
    EXPECT_EQ(DllUnregisterServer(), S_OK);
    for (const frame::ClassEntry& entry : frame::ClassTable())
        EXPECT_EQ(Registered(platform::ClassKey(entry.clsid)), "missing");
    // The versioned name of the damaged class must go too: the missing key beside it may not stop
    // the removal.
    EXPECT_EQ(Registered(platform::ProgIDKey(u"Norvik.FNXSegment.1")), "missing");
    // The entry of the type library survives, although the classes that refer to it are gone.
    EXPECT_EQ(Registered(typeLibrary), "Tellerwork");
}

} // namespace
