#include "frame/PersistentObject.h"
#include "platform/system/ErrorCodes.h"
#include "platform/system/File.h"
#include "platform/system/Folders.h"
#include "support/LateBound.h"

#include <sys/wait.h>
#include <unistd.h>

using namespace test;

namespace {

IPtr<IFNXSyntax2> Catalogue()
{
    return CreateInstance<IFNXSyntax2>(CLSID_FNXSyntax);
}

IPtr<IFNXSyntaxSegment> Find(const char16_t* type, LONG version)
{
    return Call(Catalogue(), &IFNXSyntax::FindSegment, type, version);
}

IPtr<IFNXSyntaxElements> ElementsOf(const IPtr<IFNXSyntaxSegment>& segment)
{
    return Call(segment, &IFNXSyntaxSegment::get_SyntaxElements);
}

std::string NameOf(const IPtr<IFNXSyntaxElement>& element)
{
    return element ? Utf8(Call(element, &IFNXSyntaxElement::get_Name)) : "none";
}

// What a new HKEND without values is written as, which shows the defaults of the description in force.
std::string WrittenByDefault()
{
    const LateBound segment(u"Norvik.FNXSegment");
    segment.Put(u"Type", u"HKEND");
    segment.Put(u"Version", 1);
    std::string text;
    const Failure failure = FailureOf([&] { text = frame::SaveObjectToBytes(segment.Object().Get()); });
    return text + failure.description.substr(0, 4);
}

void Override(const std::string& value)
{
    platform::CreateFolder(platform::MachineHiveFolder());
    platform::ReplaceFile(platform::MachineHiveFolder() / "registry",
                          "[SOFTWARE\\Norvik\\QVFNX\\Syntax]\n\"HKEND:1\"=" + value + "\n");
}

TEST(Syntax, AnswersVersionsAndSaysWhenItHasNone)
{
    const BString type = u"HKSAL";
    LONG version = 0;
    EXPECT_EQ(Catalogue()->FindSegmentVersion(type.Get(), 300, &version), S_OK);
    EXPECT_EQ(version, 6);
    EXPECT_EQ(Catalogue()->FindSegmentVersion(type.Get(), 400, &version), S_FALSE);
    EXPECT_EQ(version, -1);

    IPtr<IFNXSyntaxSegment> segment;
    EXPECT_EQ(Catalogue()->FindSegment(type.Get(), 99, segment.Receive()), S_FALSE);
    EXPECT_EQ(FailureOf([] { Find(u"HKSALDO", 1); }).hr, E_INVALIDARG);
    EXPECT_EQ(LateBound(Find(u"HIBPA", 3)).Text(u"Description"), "Bankparameter allgemein");
    // The title is that of the type that was found, also when it is first asked for after a new name.
    const LateBound renamed(Find(u"HIBPA", 3));
    renamed.Put(u"Name", u"HKSAL");
    EXPECT_EQ(renamed.Text(u"Description"), "Bankparameter allgemein");
    EXPECT_EQ(Utf8(Call(Catalogue(), &IFNXSyntax2::ConvertFormat, fnxFormatYesNo)), "yes/no");
    EXPECT_EQ(Utf8(Call(Catalogue(), &IFNXSyntax2::ConvertFormat, fnxFormatUnknown)), "unknown");
}

TEST(Syntax, ShowsTheElementsByPositionAndName)
{
    const auto elements = ElementsOf(Find(u"HKSAL", 5));
    const std::tuple<LONG, LONG, const char*> cases[] = {
        {1, 0, "Segmentkopf"}, {1, 2, "Segmentnummer"}, {1, 5, "none"}, {2, 4, "Kreditinstitutcode"},
        {3, 0, "AlleKonten"},  {3, 1, "none"},          {6, 0, "none"},
    };
    for (const auto& [group, element, name] : cases)
        EXPECT_EQ(NameOf(Call(elements, &IFNXSyntaxElements::FindElementByPos, group, element)), name);
    EXPECT_EQ(NameOf(Call(elements, &IFNXSyntaxElements::get_Item, -1)), "Aufsetzpunkt");

    const LateBound country = Variant(Call(elements, &IFNXSyntaxElements::FindElementByName, u"LAENDERKENNZEICHEN"));
    std::string properties;
    for (const char16_t* name : {u"Format", u"MinLength", u"MaxCount", u"DefaultValue", u"Delimiter"})
        properties += country.Text(name) + " ";
    EXPECT_EQ(properties, "15 3 1 280 : ");
    EXPECT_EQ(FailureOf([&] { country.Put(u"MinCount", -1); }).hr, E_INVALIDARG);

    Call(elements, &IFNXSyntaxElements::Clear);
    EXPECT_EQ(FailureOf([&] { Call(elements, &IFNXSyntaxElements::get_Item, -1); }).hr, DISP_E_BADINDEX);
    EXPECT_EQ(Call(ElementsOf(Find(u"HKSAL", 5)), &IFNXSyntaxElements::get_Count), 13);
}

TEST(Syntax, PrefersAddedToRegisteredToBuiltInDescriptionsAtAnyTime)
{
    EXPECT_EQ(WrittenByDefault(), "9160");
    Override("\"E|registered|id|M'\"");
    EXPECT_EQ(WrittenByDefault(), "HKEND::1+registered'");

    const LateBound catalogue(u"Norvik.FNXSyntax");
    catalogue(u"AddSchema", u"hkend", 1, u"E|added|id|M'");
    EXPECT_EQ(FailureOf([&] { catalogue(u"AddSchema", u"HKEND", 1, u"E||what|M'"); }).hr, E_FAIL);
    EXPECT_EQ(WrittenByDefault(), "HKEND::1+added'");

    const auto elements = ElementsOf(Find(u"HKEND", 1));
    const auto appended = Call(elements, &IFNXSyntaxElements::Add, u"F", fnxFormatNumeric, 0, 1, 0, 1, u"'", u"");
    Call(appended, &IFNXSyntaxElement::put_DefaultValue, u"7");
    EXPECT_EQ(WrittenByDefault(), "HKEND::1+added+7'");

    EXPECT_EQ(Call(Catalogue(), &IFNXSyntax::Remove, u"HKEND", 1), S_OK);
    EXPECT_EQ(Call(Catalogue(), &IFNXSyntax::Remove, u"HKEND", 1), S_FALSE);
    EXPECT_EQ(WrittenByDefault(), "HKEND::1+registered'");
}

TEST(Syntax, SeesARegistryOverrideThatAnotherProcessWritesAtItsNextLookup)
{
    const auto lastElement = [] {
        return NameOf(Call(ElementsOf(Find(u"HKEND", 1)), &IFNXSyntaxElements::get_Item, -1));
    };
    EXPECT_EQ(WrittenByDefault(), "9160");
    EXPECT_EQ(lastElement(), "Dialogid");

    if (const pid_t child = fork(); child == 0) {
        Override("\"Replaced|registered|id|M'\"");
        _exit(0);
    } else {
        waitpid(child, nullptr, 0);
    }
    EXPECT_EQ(WrittenByDefault(), "HKEND::1+registered'");
    EXPECT_EQ(lastElement(), "Replaced");
}

TEST(Syntax, ReportsARegistryValueThatItCannotUse)
{
    const std::pair<std::string, HRESULT> cases[] = {
        {"dword:00000001", DISP_E_TYPEMISMATCH},
        {'"' + std::string(6000, ' ') + '"', HRESULT_FROM_WIN32(ERROR_MORE_DATA)},
        {"\"E||id\"", E_FAIL},
    };
    for (const auto& [value, hr] : cases) {
        Override(value);
        EXPECT_EQ(FailureOf([] { Find(u"HKEND", 1); }).hr, hr);
    }
}

} // namespace
