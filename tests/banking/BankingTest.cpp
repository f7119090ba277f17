#include "foundation/MessageText.h"
#include "foundation/Settings.h"
#include "platform/system/File.h"
#include "platform/system/Module.h"
#include "platform/system/Registry.h"
#include "support/LateBound.h"

using namespace test;

namespace {

// Sets the stored value that an option falls back to once its own value is emptied.
void SetMachineSetting(TextView name, TextView value)
{
    platform::ChangeRegistry(platform::Hive::Machine, [&](auto& hive) { hive.Set(kSettingsKey, name, value); });
}

TEST(Banking, KeepsEachOptionWhereItBelongs)
{
    SetMachineSetting(u"Colour", u"grey");
    SetMachineSetting(u"ResourceDirectory", u"stored");
    const LateBound banking(u"Norvik.FNXBanking");
    const LateBound other(u"Norvik.FNXBanking");

    // This option belongs to one object, so the other one reads it as empty. Its name is matched
    // without regard to case, and the 25 characters are cut to 20.
    banking.Put(u"Options", u"customizeui", u"1234567890123456789012345");
    EXPECT_EQ(banking.Text(u"Options", u"CustomizeUI"), "12345678901234567890");
    EXPECT_EQ(other.Text(u"Options", u"CustomizeUI"), "");

    // These options are shared by all banking objects of the process but not stored: the setting
    // stays "stored" while the option reads "Łódź", and an empty value brings the stored one back.
    for (const auto& [name, fallback] : {std::pair{u"Colour", "grey"}, {u"ResourceDirectory", "stored"}}) {
        banking.Put(u"Options", name, u"Łódź");
        EXPECT_EQ(other.Text(u"Options", name), "Łódź");
        EXPECT_EQ(Utf8(GetSetting(u"ResourceDirectory")), "stored");
        banking.Put(u"Options", name, u"");
        EXPECT_EQ(other.Text(u"Options", name), fallback);
    }

    // Writing the version raises no error and has no effect.
    banking.Put(u"Options", u"Version", u"x");
    EXPECT_THAT(banking.Text(u"Options", u"Version"), testing::MatchesRegex(R"([0-9]+\.[0-9]+\.[0-9]+)"));
    EXPECT_EQ(FailureOf([&] { banking(u"Options", u""); }).hr, E_INVALIDARG);
}

TEST(Banking, FetchesTheMessageTextsAgainAfterAnOptionIsSet)
{
    int requests = 0;
    const auto storage = CreateInstance<IUnknown>(CLSID_FNXStorage);
    // The text of the message is the number of the request, so it tells which fetch it came from.
    const EventSink host(storage.Get(), DFNXBankingEvents::kIid, [&](DISPID, const auto& arguments) {
        *arguments[2].pbstrVal =
            Format(u"<LoadStringTableRs><StringTable><Key>{}</Key></StringTable></LoadStringTableRs>", ++requests)
                .Detach();
    });
    // Fills the cache with text "1". If setting the option did not drop it, the last line would
    // read "1" again.
    LoadMessageText("Key");
    LateBound(u"Norvik.FNXBanking").Put(u"Options", u"Language", u"en");
    EXPECT_EQ(Utf8(LoadMessageText("Key")), "2");
}

TEST(Banking, NamesTheSecurityComponentOfTheFirstApplicationOnACard)
{
    const LateBound banking(u"Norvik.FNXBanking");
    EXPECT_EQ(FailureOf([&] { banking(u"NewCardTerminal"); }).description,
              "Error getting ProgID for: Norvik.FNXCardTerminalManager\r\n");
    RegisterStandIn("cardterminal");

    // Each case has the card's applications, the expected component and the commands sent by then.
    // The counts 2, 4 and 6 show a fixed order of trial that ends at the first hit. In the first
    // case DDV wins although its application comes second on the card. A card without a known
    // application costs all 6 commands and gives an empty name, not an error.
    const std::tuple<const char16_t*, std::string, LONG> cases[] = {
        {u"A0000000374549442D3031 D27600002548420200", "Norvik.FNXSecurityDDV.1", 2},
        {u"A0000000374549442D3031", "Norvik.FNXSecurityID2.1", 4},
        {u"D2760000254E500100", "Norvik.FNXSecurityICC.1", 6},
        {u"", "", 6},
    };
    for (const auto& [applications, progID, commands] : cases) {
        // A new terminal for each case, so that its command count starts afresh.
        const LateBound terminal = banking(u"NewCardTerminal");
        terminal.Put(u"CardTerminalParameter", applications);
        terminal(u"RequestICC");
        EXPECT_EQ(banking.Text(u"GetSmartcardSecurityProgID", terminal.Object()), progID);
        EXPECT_EQ(terminal(u"State").ToLong(), commands);
    }

    // No card was requested on this terminal, so the search stops after one command and reports an
    // error instead of an empty name.
    const LateBound empty = banking(u"NewCardTerminal");
    EXPECT_EQ(FailureOf([&] { banking(u"GetSmartcardSecurityProgID", empty.Object()); }).description,
              "Keine Karte im Leser.");
    EXPECT_EQ(empty(u"State").ToLong(), 1);
}

TEST(Banking, RunsTheAppletOfTheInstallationFolder)
{
    SetMachineSetting(u"InstallDir", platform::FromPath(Home()));
    const LateBound banking(u"Norvik.FNXBanking");
    const Failure missing = FailureOf([&] { banking(u"RunContactsCPL"); });
    EXPECT_EQ(missing.hr, E_FAIL);
    EXPECT_EQ(missing.description, Utf8(LoadMessageText("FNXErrCPLNotFound")));

    const auto file = Home() / "QVFNXCPL.CPL";
    std::filesystem::copy_file(BuildPath("standins/applet.so"), file);
    banking(u"RunContactsCPL");
    EXPECT_EQ(FailureOf([&] { banking(u"RunContactsCPL"); }).description, missing.description);
    // The first run accounts for the messages 1, 3, 5, 6 and 7. The second run gets no further
    // than message 1 and fails with the same text as a missing file.
    EXPECT_STREQ(platform::Module(file).Find<const char*()>("ReceivedMessages")(),
                 "1(0,0)3(0,0)5(0,4711)6(0,4711)7(0,0)1(0,0)");
}

// A customer's place in the store is its three keys joined by ":", so a bank code with a colon would be another's.
TEST(Banking, MakesCustomersOnlyOfBankCodesInDigits)
{
    const LateBound banking(u"Norvik.FNXBanking");
    // An empty refusal means that the customer is made. The user ID "2:u" may hold a colon because
    // it is the last key: bank code "1" with it joins to 280:1:2:u, which bank code "1:2" with
    // user "u" would give too. Digits of other scripts are refused, while an empty bank code is
    // accepted.
    const struct
    {
        LONG countryCode;
        const char16_t* bankCode;
        const char* refusal;
    } cases[] = {
        {280, u"1:2", "bank code"},  {280, u"1 2", "bank code"}, {280, u"١٢", "bank code"},
        {-1, u"12", "country code"}, {280, u"12", ""},           {0, u"", ""},
    };
    for (const auto& [countryCode, bankCode, refusal] : cases) {
        const Failure failure = FailureOf([&] { banking(u"NewCustomer", countryCode, bankCode, u"2:u"); });
        EXPECT_EQ(failure.hr, *refusal ? E_INVALIDARG : S_OK) << Utf8(bankCode);
        // An empty refusal is contained in every text, so accepted cases pass here as well.
        EXPECT_THAT(failure.description, testing::HasSubstr(refusal));
    }
}

} // namespace
