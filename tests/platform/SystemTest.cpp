#include "platform/system/ErrorCodes.h"
#include "platform/system/Event.h"
#include "platform/system/File.h"
#include "platform/system/Folders.h"
#include "platform/system/IniDocument.h"
#include "platform/system/Module.h"
#include "platform/system/Registry.h"
#include "platform/system/Trust.h"
#include "support/Support.h"

#include <fstream>
#include <thread>

#include <sys/wait.h>

namespace fs = std::filesystem;
using namespace platform;
using namespace test;
using namespace std::chrono_literals;
using testing::ElementsAre;

namespace {

void SetValue(TextView name, TextView text)
{
    ChangeRegistry(Hive::User, [&](RegistryContent& registry) { registry.Set(u"Some\\Key", name, text); });
}

TEST(Registry, KeepsAnyTextAndFindsItWithoutCase)
{
    const std::u16string awkward = u"a\"b\\n\r\n[Other]\n@=\"ü\" ";
    SetValue(awkward, awkward);
    EXPECT_EQ(ReadRegistryValue(Hive::User, u"SOME\\key", awkward).value().text, awkward);

    CreateFolder(MachineHiveFolder());
    ReplaceFile(MachineHiveFolder() / "registry", "; By hand\r\n[Key]\r\n\"Number\"=dword:00000001\r\n");
    EXPECT_FALSE(ReadRegistryValue(Hive::Machine, u"Key", u"number").value().isString);
}

TEST(Registry, ThatIsDamagedFailsAndIsLeftAlone)
{
    const fs::path file = UserHiveFolder() / "registry";
    for (const char* damaged : {"[Key", "\"no\"=\"key\"", "[Key]\n\"cut\"=\"sho", "[Key]\n@=\"\\"}) {
        ReplaceFile(file, damaged);
        EXPECT_EQ(FailureOf([] { ReadRegistryValue(Hive::User, u"Key", {}); }).hr, REGDB_E_READREGDB);
        EXPECT_EQ(FailureOf([] { SetValue(u"name", u"text"); }).hr, REGDB_E_READREGDB);
        EXPECT_EQ(ReadFile(file), damaged);
    }
}

TEST(Registry, LosesNothingWhenTwoProcessesChangeItAtOnce)
{
    constexpr int kChanges = 40;
    const pid_t child = fork();
    for (int i = 0; i < kChanges; ++i)
        SetValue(Format(u"{}", 2 * i + (child == 0)), u"x");
    if (child == 0)
        _exit(0);
    waitpid(child, nullptr, 0);
    for (int i = 0; i < 2 * kChanges; ++i)
        EXPECT_TRUE(ReadRegistryValue(Hive::User, u"Some\\Key", Format(u"{}", i))) << i;
}

// Another process changes the machine's hive, whose folder does not exist at first, between two lookups of ours.
TEST(Registry, SeesWhatAnotherProcessWritesAtTheNextLookup)
{
    const fs::path file = MachineHiveFolder() / "registry";
    const auto inChild = [](const std::function<void()>& change) {
        if (const pid_t child = fork(); child == 0) {
            change();
            _exit(0);
        } else {
            waitpid(child, nullptr, 0);
        }
    };
    const auto lookup = [] {
        const auto value = ReadRegistryValue(Hive::Machine, u"Key", u"Name");
        return value ? Utf8(value->text) : "none";
    };
    const std::pair<std::function<void()>, const char*> steps[] = {
        {[&] { CreateFolder(file.parent_path()); }, "none"},
        {[&] { ReplaceFile(file, "[Key]\n\"Name\"=\"created\"\n"); }, "created"},
        {[&] { ReplaceFile(file, "[Key]\n\"Name\"=\"replaced\"\n"); }, "replaced"},
        {[&] { std::ofstream(file) << "[Key]\n\"Name\"=\"written in place\"\n"; }, "written in place"},
        {[&] { fs::remove(file); }, "none"},
        {[&] { fs::remove(file.parent_path()); }, "none"},
        {[&] {
             CreateFolder(file.parent_path());
             ReplaceFile(file, "[Key]\n\"Name\"=\"again\"\n");
         },
         "again"},
    };
    EXPECT_EQ(lookup(), "none");
    for (const auto& [change, seen] : steps) {
        inChild(change);
        EXPECT_EQ(lookup(), seen);
        EXPECT_EQ(lookup(), seen);
    }
}

TEST(Files, ArePrivateAndFoundWithoutCase)
{
    const fs::path folder = Home() / "a" / "b";
    EXPECT_EQ(FailureOf([&] { ReplaceFile(folder / "File", ""); }).hr, HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND));
    CreateFolder(folder);
    ReplaceFile(folder / "File", "old");
    create_symlink(folder / "File", Home() / "link");
    ReplaceFile(Home() / "link", "new");

    EXPECT_EQ(ReadFile(FindFile(folder, "fILE")), "new");
    EXPECT_EQ(status(folder).permissions(), fs::perms::owner_all);
    EXPECT_EQ(status(folder / "File").permissions(), fs::perms::owner_read | fs::perms::owner_write);
}

TEST(Files, ThatAnotherHolderHasLockedAreTriedAgainAndThenRefused)
{
    const fs::path file = Home() / "file";
    std::optional<AppendFile> holder(file);
    holder->Write("held");
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(FailureOf([&] { ReplaceFile(file, "new"); }).hr, HRESULT_FROM_WIN32(ERROR_SHARING_VIOLATION));
    EXPECT_EQ(FailureOf([&] { ReadFile(file); }).hr, HRESULT_FROM_WIN32(ERROR_SHARING_VIOLATION));
    EXPECT_GE(std::chrono::steady_clock::now() - start, 600ms);
    holder.reset();
    EXPECT_EQ(ReadFile(file), "held");
}

TEST(IniDocument, ReadsOldFilesAndKeepsWhatItDoesNotChange)
{
    IniDocument ini("; top\n[ One ]\r\nKey = 'quoted' \r\n;note\r\nkey=second\r\n[one]\nLate=1\n[Two]\nA=\n");
    EXPECT_THAT(ini.SectionNames(), ElementsAre("One", "Two"));
    EXPECT_EQ(ini.Find("ONE", "KEY"), "quoted");
    EXPECT_EQ(ini.Find("One", "Late"), std::nullopt);
    ini.RemoveKey("One", "Key");
    ini.Set("two", "a", "=1");
    EXPECT_EQ(ini.Serialize(), "; top\r\n[One]\r\n;note\r\n[one]\r\nLate=1\r\n[Two]\r\nA==1\r\n");
}

TEST(IniDocument, WhatIsSetReadsBackOrIsRefused)
{
    IniDocument ini;
    for (const char* value : {" blanks ", "\"quotes\"", "'", "[x];y"}) {
        ini.Set("S", "K", value);
        EXPECT_EQ(IniDocument(ini.Serialize()).Find("S", "K"), value);
    }
    const std::array<const char*, 3> refused[] = {{"S", "K", "a\r\nPIN=1"}, {"S]\n[T", "K", ""}, {"S", "[T]", ""},
                                                  {"S", "a=b", ""},         {"S", ";K", ""},     {"", "K", ""}};
    for (const auto& each : refused)
        EXPECT_EQ(FailureOf([&] { ini.Set(each[0], each[1], each[2]); }).hr, E_INVALIDARG);
}

TEST(Event, RunsTheThreadsMessagesUntilItIsSet)
{
    Event event;
    EXPECT_FALSE(event.WaitUntil(std::chrono::steady_clock::now() + 1ms));

    std::vector<int> seen;
    const std::jthread other([&, queue = MessageQueue::OfThisThread()] {
        for (const int i : {1, 2})
            queue->Post([&, i] { seen.push_back(i); });
        event.Set();
    });
    EXPECT_TRUE(event.WaitUntil(std::chrono::steady_clock::now() + 1h));
    EXPECT_THAT(seen, ElementsAre(1, 2));
}

TEST(Modules, TellTheirVersionAndWhoSignedThem)
{
    const fs::path built = BuildPath("lib/libtellerwork_platform.so");
    EXPECT_EQ(Utf8(ReadVersionValue(built, "FileDescription")), "Tellerwork platform layer");
    EXPECT_EQ(Utf8(ReadVersionValue(BuildPath("build.ninja"), "FileVersion")), "");

    const auto ours = Certificate::Parse(ReadFile(BuildPath("resources/certificate.pem")));
    const fs::path copy = Home() / "module.so";
    const std::string signature = copy.native() + ".p7s";
    copy_file(built, copy);
    EXPECT_EQ(CheckFileTrust(copy, ours).trust, Trust::Invalid);
    fs::copy_file(built.native() + ".p7s", signature);
    EXPECT_EQ(CheckFileTrust(copy, ours).trust, Trust::Valid);
    EXPECT_EQ(CheckFileTrust(copy, ours).signer, ours);
    EXPECT_EQ(CheckFileTrust(signature, ours).trust, Trust::UnknownFileType);
    AppendFile(copy).Write("changed");
    EXPECT_EQ(CheckFileTrust(copy, ours).trust, Trust::Invalid);

    // A stranger can take our name, but not our key.
    const std::string stranger = Home() / "stranger.pem";
    ASSERT_EQ(RunProgram({"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes",
                          "-subj", "/CN=Tellerwork local build", "-keyout", stranger, "-out", stranger}),
              0);
    ASSERT_EQ(RunProgram({"openssl", "smime", "-sign", "-binary", "-outform", "DER", "-signer", stranger, "-in", copy,
                          "-out", signature}),
              0);
    EXPECT_EQ(CheckFileTrust(copy, Certificate::Parse(ReadFile(stranger))).trust, Trust::Valid);
    EXPECT_EQ(CheckFileTrust(copy, ours).trust, Trust::Invalid);
}

} // namespace
