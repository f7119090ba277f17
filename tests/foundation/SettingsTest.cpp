// Settings, the two folders, the INI file in them, and what the library knows of its modules.

#include "foundation/Settings.h"

#include "foundation/Folders.h"
#include "foundation/IniFile.h"
#include "foundation/MessageText.h"
#include "foundation/ModuleInfo.h"
#include "platform/system/ErrorCodes.h"
#include "platform/system/Folders.h"
#include "platform/system/Module.h"
#include "platform/system/Registry.h"
#include "support/Support.h"

#include <csignal>
#include <thread>

#include <sys/resource.h>

namespace fs = std::filesystem;
using platform::FromPath;
using test::FailureOf;
using test::Home;
using test::Utf8;
using testing::ElementsAre;

namespace {

// SetSetting writes for the user, so a machine value has to go into its hive directly.
void SetMachineSetting(TextView name, TextView value)
{
    platform::ChangeRegistry(platform::Hive::Machine, [&](auto& content) { content.Set(kSettingsKey, name, value); });
}

// The expected text is loaded by its key, so that a reworded message does not break the tests. The
// code itself may be any failure.
void ExpectFailureWithText(const std::function<void()>& action, std::string_view messageKey)
{
    const test::Failure failure = FailureOf(action);
    EXPECT_TRUE(FAILED(failure.hr));
    EXPECT_EQ(failure.description, Utf8(LoadMessageText(messageKey)));
}

TEST(Settings, TheUserHidesTheMachineWhichHidesTheDefault)
{
    // Every call reads anew, which shows that a change takes effect without a restart.
    const auto read = [] { return Utf8(GetSetting(u"Colour", u"default")); };
    EXPECT_EQ(read(), "default");
    SetMachineSetting(u"Colour", u"machine");
    EXPECT_EQ(read(), "machine");
    // Names ignore case: the value written as COLOUR is read as Colour.
    SetSetting(u"COLOUR", u"grün");
    EXPECT_EQ(read(), "grün");
    // An empty text is a value and still hides the machine's. Removing the entry takes nullopt.
    SetSetting(u"Colour", u"");
    EXPECT_EQ(read(), "");
    SetSetting(u"Colour", std::nullopt);
    EXPECT_EQ(read(), "machine");
    // A user's value of 1025 characters is not returned in part; the machine's shows through
    // instead.
    SetSetting(u"Colour", std::u16string(1025, u'x'));
    EXPECT_EQ(read(), "machine");

    // A damaged store of the user counts as one without entries, and the machine's value is still
    // found.
    platform::ReplaceFile(platform::UserHiveFolder() / "registry", "damaged");
    EXPECT_EQ(read(), "machine");
}

TEST(Settings, PersistenceSwitchesAreReadOnce)
{
    // The text "true" does not switch it on. The other switch, which has no entry, is on by
    // default.
    SetSetting(u"PersistBPD", u"true");
    EXPECT_FALSE(IsPersistBPD());
    EXPECT_TRUE(IsPersistUPD());
    // The first answer is kept for the life of the process, so this change comes too late.
    SetSetting(u"PersistBPD", u"1");
    EXPECT_FALSE(IsPersistBPD());
}

TEST(Folders, AMissingDataDirGivesWayToTheDefaultWhichThenStays)
{
    // A folder that does not exist is passed over without a failure, and the default is created in
    // its place.
    SetSetting(u"DataDir", FromPath(Home() / "missing"));
    const fs::path expected = platform::AppDataFolder() / "Norvik/QVFNX";
    EXPECT_EQ(GetDataDir(), expected);
    EXPECT_TRUE(fs::is_directory(expected));

    // This folder could be used, but the first successful answer stays.
    SetSetting(u"DataDir", FromPath(Home()));
    EXPECT_EQ(GetDataDir(), expected);
}

TEST(Folders, AnUnusableDataDirFailsAndIsTriedAgain)
{
    // The parent must exist, so that a plain file can take the name under which the default folder
    // would be created.
    platform::CreateFolder(platform::AppDataFolder());
    platform::ReplaceFile(platform::AppDataFolder() / "Norvik", "a file is in the way");
    ExpectFailureWithText(GetDataDir, "FNXErrFileAccess");

    // Not even root can write a store that is a folder.
    fs::create_directories(Home() / "chosen/VOZUVIR.dat");
    SetSetting(u"DataDir", FromPath(Home() / "chosen/"));
    ExpectFailureWithText(GetDataDir, "FNXErrBadDatadirAccess");

    fs::remove(Home() / "chosen/VOZUVIR.dat");
    // A failure is not remembered, so the same process succeeds once the obstacle is gone. The
    // comparison of native texts also shows that the slash at the end of the setting was dropped.
    EXPECT_EQ(GetDataDir().native(), (Home() / "chosen").native());
}

TEST(Folders, OnlyTheMachineNamesTheInstallDir)
{
    // This lookup succeeds, and in a process of its own it cannot leave a remembered folder to the
    // checks below.
    test::InNewProcess([] {
        SetSetting(u"InstallDir", FromPath(Home()));
        EXPECT_EQ(GetInstallDir(), platform::ProgramPath().parent_path());
    });
    SetMachineSetting(u"InstallDir", FromPath(Home() / "missing"));
    // Unlike the data folder, a missing install folder is a failure and gives no way to a default.
    ExpectFailureWithText(GetInstallDir, "FNXErrBadInstallDir");
    SetMachineSetting(u"InstallDir", FromPath(Home()));
    EXPECT_EQ(GetInstallDir(), Home());
}

TEST(IniFile, ChangesReachAnExistingFileTogether)
{
    // The file's name differs in case from the one that IniFile is given, yet the existing file
    // must be found and not a second one made.
    const fs::path path = GetDataDir() / "users.DAT";
    const std::string before = "[a]\r\nOld=1\r\n[b]\r\nGone=1\r\n[c]\r\nName=M\xFCller\r\n";
    platform::ReplaceFile(path, before);

    IniFile file(u"USERS", IniFile::Access::Change);
    // The chosen section is the one that GetValue, SetValue and ClearSection work on, so it has to
    // be set before them.
    file.SetSection(u"C");
    EXPECT_EQ(Utf8(file.GetValue(u"name")), "Müller");
    file.DeleteSection(u"B");
    file.SetSection(u"A");
    // Clearing removes the keys but keeps the section and its place, whereas DeleteSection takes
    // the name away too.
    file.ClearSection();
    file.SetValue(u"New", u"5 €");
    EXPECT_THAT(file.SectionNames(), ElementsAre(u"a", u"c"));
    // Changes stay in the object until Save; the file on disk is still the old one, byte for byte.
    EXPECT_EQ(platform::ReadFile(path), before);

    file.Save();
    // The file is in the ANSI code page, where the euro sign is 80 and ü is FC. Section a keeps
    // its spelling though it was chosen as A.
    EXPECT_EQ(platform::ReadFile(path), "[a]\r\nNew=5 \x80\r\n[c]\r\nName=M\xFCller\r\n");
}

TEST(IniFile, RefusesWhatWouldNotReadBack)
{
    IniFile file(u"Users", IniFile::Access::Change);
    file.SetSection(u"a");
    // 2047 characters are the longest value that is accepted; one more is refused below.
    file.SetValue(u"Long", std::u16string(2047, u'x'));
    EXPECT_EQ(file.GetValue(u"Long").Length(), 2047);

    EXPECT_EQ(FailureOf([&] { file.SetValue(u"Longer", std::u16string(2048, u'x')); }).hr, E_FAIL);
    EXPECT_EQ(FailureOf([&] { file.SetValue(std::u16string(1024, u'k'), u"x"); }).hr, E_FAIL);
    // Written as it is, this value would read back as a new section b.
    EXPECT_EQ(FailureOf([&] { file.SetValue(u"Name", u"x\r\n[b]"); }).hr, E_INVALIDARG);
    // A refused value leaves no key behind.
    EXPECT_THAT(file.KeyNames(), ElementsAre(u"Long"));
}

TEST(IniFile, AFailedWriteIsReportedAndLeavesTheOldFile)
{
    platform::ReplaceFile(GetDataDir() / "Users.dat", "[a]\r\n");
    IniFile file(u"Users", IniFile::Access::Change);
    file.SetSection(u"a");
    file.SetValue(u"Long", std::u16string(2000, u'x'));

    rlimit old{};
    getrlimit(RLIMIT_FSIZE, &old);
    // The hard limit stays as it is, since an unprivileged process could not raise it again.
    const rlimit small{1000, old.rlim_max};
    // By default this signal ends the process when a file grows past the limit. Ignored, it lets
    // the write fail with an error that Save can report.
    ASSERT_NE(signal(SIGXFSZ, SIG_IGN), SIG_ERR);
    setrlimit(RLIMIT_FSIZE, &small);
    const HRESULT hr = FailureOf([&] { file.Save(); }).hr;
    // The limit is lifted before the checks, so that reading and reporting run under normal
    // conditions.
    setrlimit(RLIMIT_FSIZE, &old);

    EXPECT_EQ(hr, HRESULT_FROM_WIN32(ERROR_DISK_FULL));
    EXPECT_EQ(platform::ReadFile(GetDataDir() / "Users.dat"), "[a]\r\n");
}

TEST(IniFile, ConcurrentChangersLoseNothing)
{
    std::vector<std::jthread> threads;
    threads.reserve(8);
    for (int i = 0; i < 8; ++i) {
        // Opening for a change has to keep other changers out until the object is gone. Two that
        // started from the same content would overwrite each other's section.
        threads.emplace_back([i] {
            IniFile file(u"Users", IniFile::Access::Change);
            file.SetSection(Format(u"{}", i));
            file.SetValue(u"Key", u"value");
            file.Save();
        });
    }
    // Destroying the threads joins them, so that all have saved before the sections are counted.
    threads.clear();
    EXPECT_EQ(IniFile(u"Users").SectionNames().size(), 8);
}

TEST(ModuleInfo, OnlyAnUnchangedModuleOfTheExpectedSignerIsValid)
{
    using platform::Trust;
    const fs::path built = test::BuildPath("lib/libtellerwork_platform.so");
    if (!fs::exists(built.native() + ".p7s"))
        GTEST_SKIP() << "This build does not sign its modules.";
    const auto expected = LoadCertificateResource();
    ASSERT_TRUE(expected);
    EXPECT_EQ(CheckModuleSignature(built, expected), Trust::Valid);

    // The file and its signature still fit, but the expected signer has another key.
    auto other = expected;
    other->publicKey += 'x';
    EXPECT_EQ(CheckModuleSignature(built, other), Trust::Invalid);

    const fs::path copy = Home() / "module.so";
    // The changed copy is checked first without a signature file and then with that of the
    // original, which no longer fits the content.
    platform::ReplaceFile(copy, platform::ReadFile(built) + "changed");
    EXPECT_EQ(CheckModuleSignature(copy, expected), Trust::Invalid);
    fs::copy_file(built.native() + ".p7s", copy.native() + ".p7s");
    EXPECT_EQ(CheckModuleSignature(copy, expected), Trust::Invalid);

    EXPECT_EQ(CheckModuleSignature(test::SourcePath("README.md"), expected), Trust::UnknownFileType);
}

TEST(ModuleInfo, AVersionLosesItsPointsAndThenItsEnd)
{
    EXPECT_THAT(Utf8(GetOwnVersionString()), testing::MatchesRegex("[0-9]+\\.[0-9]+\\.[0-9]+"));
    // Five characters fit as they are. 4.0.123 has seven and fits without its points, while
    // 10.2.1500 leaves 1021500 and is cut to 10215.
    EXPECT_EQ(Utf8(ShortenVersion(u"4.0.1", 5)), "4.0.1");
    EXPECT_EQ(Utf8(ShortenVersion(u"4.0.123", 5)), "40123");
    EXPECT_EQ(Utf8(ShortenVersion(u"10.2.1500", 5)), "10215");
}

} // namespace
