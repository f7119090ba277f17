/*
 * Tests the two customer stores behind one request interface: a plain ini file with side files
 * next to it, and a single encrypted XML file that a setting selects. A test puts files into the
 * data folder or creates records through Ask, then compares the answers and the bytes on disk. The
 * ini store builds a customer's ID from country, bank and user, while the XML store generates one.
 * The last test joins the two, since the XML store imports an ini store that it finds.
 */
#include "Hub.h"

using namespace testing;
using namespace test;
using platform::ReadFile;
using platform::ReplaceFile;

namespace {

constexpr const char* kIni = "VOZUVIR.dat";
constexpr const char* kCrypted = "vozuvir.xml.crypted";
constexpr const char* kGeneralError = "-2147467259 General Error";

// With an empty table, each message text names its key.
EventSink HostWithoutTexts()
{
    // Only the request for the string table gets a reply. A message then reads like "String
    // (FNXErrEmptyContact)", so a test can compare the key and does not depend on a translation.
    return Host([](const std::string& request, BSTR* answer) {
        if (request == "<LoadStringTableRq/>")
            Reply(answer, "<LoadStringTableRs/>");
    });
}

TEST(IniStore, WritesOneSectionAndItsSideFiles)
{
    // The UPD is given as hex digits and lands in its file as bytes, 48 49 55 50 being HIUP, while
    // a BPD that is no hex is stored as it stands. The empty element leaves no line in the ini
    // file. That file is in Windows-1252, where ü is the byte FC, but the accounts stay UTF-8.
    Ask(u"Create", Record("a/b", "<Contact>Müller</Contact><Empty/><HBCIVersion>300</HBCIVersion><UPD>48495550</UPD>"
                                 "<BPD>HIBPA'</BPD><Accounts>ü</Accounts>"));
    // Version 201 appears only in the name of the BPD file, whereas version 300 is part of both
    // names.
    Ask(u"Create", Record("c", "<HBCIVersion>201</HBCIVersion><UPD>4880</UPD><BPD>0102</BPD>"));
    // A slash becomes ~2F in a file name, so a key with ../ does not lead out of the data folder.
    // Bank and user are missing here, which leaves three underscores in a row.
    Ask(u"Create", "<Customer><CountryCode>../x</CountryCode><HBCIVersion>/../y</HBCIVersion><BPD>H</BPD></Customer>");
    EXPECT_THAT(DataFiles(),
                UnorderedElementsAre(Pair(kIni, "[280:100:a/b]\r\nContact=M\xFCller\r\nHBCIVersion=300\r\n"
                                                "[280:100:c]\r\nHBCIVersion=201\r\n[../x::]\r\nHBCIVersion=/../y\r\n"),
                                     Pair("280_100_a~2Fb_300.upd", "HIUP"), Pair("280_100_a~2Fb_300.bpd", "HIBPA'"),
                                     Pair("280_100_a~2Fb_300.spa", "<Accounts>ü</Accounts>"),
                                     Pair("280_100_c.upd", "H\x80"), Pair("280_100_c_201.bpd", "\1\2"),
                                     Pair("..~2Fx___~2F..~2Fy.bpd", "H")));
    // The bytes 48 80 come back as two characters, but 01 02 come back as hex digits, since XML
    // 1.0 has no place for these control characters.
    EXPECT_THAT(Ask(u"Read", "280:100:c").All(u"//UPD | //BPD"), ElementsAre("H\u0080", "0102"));

    // An update that names c by its ID but carries user d moves the customer, because the ID
    // follows the key fields. The old ID must then find nothing, or the move would have left a
    // copy.
    const Answer moved = Ask(u"Update", Record("d", "<ID>280:100:c</ID><Contact>Giro</Contact>"));
    EXPECT_EQ(moved[u"Customer/ID"], "280:100:d");
    EXPECT_EQ(Ask(u"Read", "280:100:c").Status(), "-2147024809 Not found");
}

TEST(IniStore, GivesEveryUserSideFilesOfHisOwn)
{
    // Names that are easily mixed up. If a colon is escaped in the way a slash becomes ~2F, it
    // gives ~3A, so the literal a~3Ab stays distinct only if the tilde is escaped too. The last
    // name holds U+203A, whose low byte is again 3A, and it keeps that character in its file name.
    const std::string users[] = {"a:b", "a~b", "a/b", "a~3Ab", "a\u203Ab"};
    for (size_t i = 0; i < std::size(users); ++i)
        Ask(u"Create", Record(users[i], fmt::format("<Contact>{0}</Contact><HBCIVersion>300</HBCIVersion>"
                                                    "<BPD>HIBPA:{0}'</BPD><UPD>HIUPA:{0}'</UPD>",
                                                    i)));
    EXPECT_THAT(DataFiles(), Contains(Key("280_100_a\u203Ab_300.bpd")));

    // Deleting the first user must remove his files alone. The number in each content tells whose
    // file was read, so a shared name would show as a wrong number or a missing node.
    Ask(u"Delete", Record(users[0], "<HBCIVersion>300</HBCIVersion>"));
    for (size_t i = 1; i < std::size(users); ++i) {
        EXPECT_THAT(Ask(u"Read", "280:100:" + users[i]).All(u"//BPD | //UPD"),
                    ElementsAre(fmt::format("HIUPA:{}'", i), fmt::format("HIBPA:{}'", i)))
            << users[i];
    }
}

// The bank is asked again for what such a file held. Until then no save may replace it with less.
TEST(IniStore, SetsAsideASideFileThatCannotBeRead)
{
    Ask(u"Create", Record("anna", "<HBCIVersion>300</HBCIVersion><Contact>Giro</Contact>"));
    // Two ways to be unreadable: XML that is cut off in the middle, and a directory where a file
    // belongs.
    ReplaceFile(DataFile("280_100_anna_300.spa"), "<Accounts><Account><IBAN>DE87");
    std::filesystem::create_directory(DataFile("280_100_anna_300.upd"));

    const Answer anna = Ask(u"Read", "280:100:anna");
    EXPECT_EQ(anna.Status(), "0 OK");
    // Read succeeds without the two nodes. It has renamed what it could not read, which frees the
    // names for the next save.
    EXPECT_THAT(anna.All(u"Customer/*"), ElementsAre("280:100:anna", "anna", "100", "280", "300", "Giro"));
    EXPECT_TRUE(std::filesystem::is_directory(DataFile("280_100_anna_300.upd.unreadable")));

    EXPECT_EQ(Ask(u"Update", Record("anna", "<ID>280:100:anna</ID><HBCIVersion>300</HBCIVersion><UPD>HIUPA'</UPD>"
                                            "<Accounts><Account/></Accounts>"))
                  .Status(),
              "0 OK");
    EXPECT_THAT(DataFiles(), IsSupersetOf({Pair("280_100_anna_300.upd", "HIUPA'"),
                                           Pair("280_100_anna_300.spa", "<Accounts><Account/></Accounts>"),
                                           Pair("280_100_anna_300.spa.unreadable", "<Accounts><Account><IBAN>DE87")}));

    // Deleting the customer also takes what was set aside under his name, even the directory, and
    // leaves only the ini file.
    Ask(u"Delete", Record("anna", "<HBCIVersion>300</HBCIVersion>"));
    EXPECT_THAT(DataFiles(), ElementsAre(Key(kIni)));
    EXPECT_FALSE(std::filesystem::exists(DataFile("280_100_anna_300.upd.unreadable")));
}

TEST(IniStore, ReadsTheFilesOfOlderInstallations)
{
    ReplaceFile(DataFile("vozuvir.DAT"), "[280:100:anna]\r\nContact=Giro\r\nPin=secret\r\nHBCIVersion=300\r\n"
                                         "CustomerSystemStatus=2\r\n"
                                         "[280:100:web]\r\nSecurityMediaDetailID=webscraping.x\r\nHBCIVersion=300\r\n");
    // With no user in its name, this BPD serves the whole bank, and Read returns it for anna.
    ReplaceFile(DataFile("280_100_300.BPD"), "HIBPA'");
    // F6 and DF are ö and ß in Windows-1252 but not valid UTF-8, so the accounts have to be
    // converted on reading. The name has ANNA in capitals and must still be found for anna.
    ReplaceFile(DataFile("280_100_ANNA_300.spa"), "<Accounts>Gr\xF6\xDF</Accounts>");
    ReplaceFile(DataFile("280_100_anna_300.xml"), "<InitResp>not before 4.0</InitResp>");
    ReplaceFile(DataFile("280_100_web_300.spa"), "<Accou");

    // The customer with the medium webscraping.x is left out of the list, though Read still finds
    // him by his ID.
    EXPECT_THAT(Ask(u"List").All(u"//CustomerHeader/*"),
                ElementsAre("280:100:anna", "Giro", "280", "100", "anna", "1"));
    EXPECT_THAT(Ask(u"Read", "280:100:anna").All(u"Customer/*"),
                ElementsAre("280:100:anna", "anna", "100", "280", "Giro", "300", "2", "HIBPA'", "Größ"));
    EXPECT_THAT(ReadFile(DataFile(kIni)), Not(HasSubstr("secret")));
    EXPECT_EQ(Ask(u"Read", "280:100:web").Status(), "0 OK");

    // The bank's file goes with its last customer.
    Ask(u"Delete", Record("anna", "<HBCIVersion>300</HBCIVersion>"));
    // The bank's file has to stay while web uses the same bank and version. Anna's own files are
    // gone, including the .xml one that Read did not return.
    EXPECT_THAT(DataFiles(),
                ElementsAre(Key("280_100_300.BPD"), Key("280_100_web_300.spa.unreadable"), Key("vozuvir.DAT")));
    Ask(u"Delete", Record("web", "<HBCIVersion>300</HBCIVersion>"));
    EXPECT_THAT(DataFiles(), ElementsAre(Pair("vozuvir.DAT", "")));
}

// Older versions wrote "~" for each character that a file name cannot hold, so such a name may be one user's or
// another's. Only a user who is alone with it gets the files, the SEPA accounts with the host's edits among them.
TEST(IniStore, TakesOverTheFilesOfAUserThatAnOlderVersionNamedWithATilde)
{
    // Both a"b and a:b fold to a~b, but a:c folds to a~c and is no rival. In the last case A~B
    // competes with a:b because case does not count. An empty owner means that nobody gets the
    // files.
    const struct
    {
        std::vector<std::string> users;
        std::string owner;
    } cases[] = {
        {{"a:b", "anna"}, "a:b"}, {{"a~b"}, "a~b"},     {{"a\"b", "a:c"}, "a\"b"},
        {{"a:b", "a/b"}, ""},     {{"a:b", "A~B"}, ""},
    };
    for (const auto& [users, owner] : cases) {
        std::string ini;
        for (const std::string& user : users)
            ini += "[280:100:" + user + "]\r\nContact=" + user + "\r\nHBCIVersion=300\r\n";
        ReplaceFile(DataFile(kIni), ini);
        const std::map<std::string, std::string> folded = {{"280_100_a~b_300.upd", "HIUPD'"},
                                                           {"280_100_a~b_300.bpd", "HIBPA'"},
                                                           {"280_100_a~b_300.spa", "<Accounts><Account/></Accounts>"}};
        for (const auto& [name, content] : folded)
            ReplaceFile(DataFile(name), content);

        for (const std::string& user : users) {
            const Answer read = Ask(u"Read", "280:100:" + user);
            EXPECT_EQ(read.Status(), "0 OK");
            EXPECT_EQ(read.All(u"//UPD | //BPD | //Accounts").size(), user == owner ? 3U : 0U) << user;
        }
        // With two possible users, deleting one must leave the files alone, since they may belong
        // to the other.
        if (owner.empty()) {
            EXPECT_EQ(Ask(u"Delete", Record(users[0], "<HBCIVersion>300</HBCIVersion>")).Status(), "0 OK");
            for (const auto& file : folded)
                EXPECT_THAT(DataFiles(), Contains(file)) << users[1];
        } else {
            // The files have moved to names of the current form, so a~b_ no longer occurs, not
            // even for the user a~b. The second Read finds them there, and Delete removes the UPD
            // with its owner.
            EXPECT_THAT(DataFiles(), Not(Contains(Key(HasSubstr("a~b_"))))) << owner;
            EXPECT_THAT(Ask(u"Read", "280:100:" + owner).All(u"//UPD"), ElementsAre("HIUPD'"));
            Ask(u"Delete", Record(owner, "<HBCIVersion>300</HBCIVersion>"));
            EXPECT_THAT(DataFiles(), Not(Contains(Key(EndsWith(".upd"))))) << owner;
        }
        // The cases share one data folder, so what one leaves must not reach the next.
        for (const auto& [name, content] : DataFiles())
            std::filesystem::remove(DataFile(name));
    }
}

TEST(IniStore, RefusesWhatItCouldNotReadBackBeforeAnythingChanges)
{
    // The longest value that is accepted. One character more is refused below.
    const std::string longest(2047, 'x');
    Ask(u"Create", Record("anna", "<Contact>" + longest + "</Contact><BPD>Hold</BPD>"));
    const auto files = DataFiles();

    std::string manyKeys;
    for (int i = 0; i < 700; ++i)
        manyKeys += fmt::format("<Key{0}>1</Key{0}>", i);
    // Every refused record also carries a new BPD. If a side file were written before the ini text
    // is checked, the comparison of the files at the end would fail.
    const std::string changes = "<ID>280:100:anna</ID><BPD>Hnew</BPD>";
    // One excess in each record: a value of 2048 characters, a key of 1024, 700 keys whose names
    // add up to 4090 characters, and a user of 32000.
    for (const std::string& record : {Record("anna", changes + "<Contact>" + longest + "x</Contact>"),
                                      Record("anna", changes + fmt::format("<{0}>1</{0}>", std::string(1024, 'k'))),
                                      Record("anna", changes + manyKeys), Record(std::string(32000, 'u'), changes)})
        EXPECT_EQ(Ask(u"Update", record).Status(), kGeneralError);
    EXPECT_THAT(Ask(u"Update", Record("Ω", changes)).Status(), HasSubstr("cannot hold this name"));
    // The ID joins its parts with colons, and only the user, who comes last, may hold one. Bank
    // 1:2 with user anna would give 280:1:2:anna, which also reads as bank 1 and user 2:anna.
    for (const char* bank : {"1:2", ":"}) {
        const std::string record = "<Customer><CountryCode>280</CountryCode><BankCode>" + std::string(bank) +
                                   "</BankCode><UserID>anna</UserID>" + changes + "</Customer>";
        EXPECT_THAT(Ask(u"Update", record).Status(), HasSubstr("bank code with a colon")) << bank;
    }
    EXPECT_THAT(Ask(u"Update", "<Customer><CountryCode>280:100</CountryCode><BankCode>anna</BankCode><UserID>anna"
                               "</UserID><BPD>Hnew</BPD></Customer>")
                    .Status(),
                HasSubstr("bank code with a colon"));
    // Written as it is, the first name would end its own section line and open a section for
    // another customer.
    for (const char* user : {"x]\n[280:100:y", "x\ry", "[x", "x "})
        EXPECT_THAT(Ask(u"Update", Record(user, changes)).Status(),
                    HasSubstr("cannot hold a name with a line break, a bracket or blanks"))
            << user;
    EXPECT_EQ(DataFiles(), files);
    EXPECT_EQ(Ask(u"Read", "280:100:anna")[u"//Contact"], longest);
}

// A store that one flipped or missing byte has changed would lose customers with its next save.
TEST(IniStore, ReportsALineThatItNeverWritesAndLeavesTheFileAlone)
{
    const std::string ini = "[280:100:anna]\r\nContact=Giro\r\n[280:100:otto]\r\nContact=Depot\r\n";
    // Anna's section takes 30 bytes, 16 for its name line and 14 for the contact, so offset 30 is
    // the bracket that opens otto's section. Without that line his contact would count as hers.
    // The next two variants lose the end, one within Depot and one only the last line break. The
    // last loses the key of otto's contact at offset 46.
    for (const std::string& damaged :
         {std::string(ini).replace(30, 1, "{"), std::string(ini).erase(30, 1), ini.substr(0, ini.size() - 4),
          ini.substr(0, ini.size() - 2), std::string(ini).replace(46, 13, "=Depot")}) {
        ReplaceFile(DataFile(kIni), damaged);
        EXPECT_THAT(Ask(u"List").Status(), HasSubstr("is damaged")) << damaged;
        // Even anna cannot be read, although the damage is in otto's lines.
        EXPECT_TRUE(Ask(u"Read", "280:100:anna").IsError());
        EXPECT_TRUE(Ask(u"Create", Record("new")).IsError());
        EXPECT_TRUE(Ask(u"Delete", Record("anna")).IsError());
        EXPECT_EQ(ReadFile(DataFile(kIni)), damaged);
    }

    // A comment line, a blank line and a closing Ctrl-Z, the DOS mark for the end of a text, do
    // not count as damage.
    const std::string annotated = "; Giro and Depot\r\n\r\n" + ini + "\x1A";
    ReplaceFile(DataFile(kIni), annotated);
    EXPECT_THAT(Ask(u"List").All(u"//UserID"), ElementsAre("anna", "otto"));
}

TEST(IniStore, ChecksAContactBeforeItIsStored)
{
    const EventSink host = HostWithoutTexts();
    // Otto's country is stored with a leading zero, yet a request with 280 must meet him as a
    // duplicate.
    ReplaceFile(DataFile(kIni), "[280:100:anna]\r\nContact=Giro\r\n[0280:100:otto]\r\nContact=Depot\r\n");
    // An empty contact is reported before a duplicate user, and a duplicate user before a
    // duplicate name, as the rows for anna and ANNA show. Users are compared without regard to
    // case but contact names with it, so giro passes beside Giro. When Update names a customer,
    // his own entry is no duplicate.
    const struct
    {
        std::string update, user, contact, status;
    } cases[] = {
        {"", "new", "giro", "0 OK"},
        {"", "anna", "", "-1 String (FNXErrEmptyContact)"},
        {"", "new", "A&amp;B", "-1 String (FNXErrInvalidContactChar)"},
        {"", "ANNA", "Giro", "-1 String (FNXErrDuplicateContact)"},
        {"", "otto", "Other", "-1 String (FNXErrDuplicateContact)"},
        {"", "new", "Giro", "-1 String (FNXErrDuplicateContactName)"},
        {"280:100:anna", "anna", "Giro", "0 OK"},
        {"280:100:otto", "otto", "Giro", "-1 String (FNXErrDuplicateContactName)"},
    };
    for (const auto& [update, user, contact, status] : cases) {
        const std::string request = fmt::format("<IsValidCustomerRq Update='{}'>{}</IsValidCustomerRq>", update,
                                                Record(user, "<Contact>" + contact + "</Contact>"));
        EXPECT_THAT(Execute(request).Status(), StartsWith(status)) << request;
    }

    // A section that is no customer gives the list an error status, but anna is still returned
    // with it.
    ReplaceFile(DataFile(kIni), "[280:100:anna]\r\nContact=Giro\r\n[TEMP]\r\n");
    EXPECT_THAT(Ask(u"List").Status(), StartsWith("-2147418113 String (FNXErr15)"));
    EXPECT_THAT(Ask(u"List").All(u"//UserID"), ElementsAre("anna"));
}

class XmlStore : public Test
{
    void SetUp() override { SetSetting(u"USE_VOZUVIR_DAT", u"01"); }

protected:
    static std::string StoredKey()
    {
        const auto key = ReadRegistryValue(platform::Hive::User, u"SOFTWARE\\Norvik\\QVFNX", u"UserStoreKey");
        return key ? Utf8(key->text) : "";
    }

    // By another implementation of the cipher, and with the padding.
    static std::string Plaintext(const std::string& hexKey)
    {
        // The cipher is triple DES with a key of 16 bytes, so hexKey needs 32 digits. Without
        // -nopad openssl would expect every filler byte to hold the count and would fail on the
        // zeros used here.
        EXPECT_EQ(RunProgram({"openssl", "enc", "-d", "-des-ede-cbc", "-nopad", "-K", hexKey, "-iv", "0000000000000000",
                              "-in", DataFile(kCrypted), "-out", Home() / "plain"}),
                  0);
        return ReadFile(Home() / "plain");
    }
};

TEST_F(XmlStore, EncryptsWithAConfiguredKey)
{
    SetSetting(u"UserStoreKey", u"0123456789ABCDE");
    EXPECT_EQ(Utf8(Ask(u"List").Root().Name()), "ListCustomerRs");
    // The 15 characters of the key are taken as bytes and filled up to 16 with a zero. The text
    // has 12 characters, so four more reach a multiple of 8: three zeros and the count 4. The
    // explicit length keeps the string from ending at its first zero.
    EXPECT_EQ(Plaintext("30313233343536373839414243444500"), std::string("<Customers/>\0\0\0\4", 16));
}

TEST_F(XmlStore, MakesARandomKeyAndNeverReplacesAFileThatItCannotOpen)
{
    Ask(u"Create", Record("änne"));
    const std::string key = StoredKey();
    EXPECT_THAT(Plaintext(key), HasSubstr("<UserID>änne</UserID>"));
    const auto files = DataFiles();

    // While the file exists, a key that does not open it is an error. Neither the key nor the file
    // may be replaced, since the right key would still open the file.
    for (const std::string other : {"", "short", "a different key!"}) {
        SetSetting(u"UserStoreKey", platform::FromUtf8(other));
        EXPECT_THAT(Ask(u"List").Status(), AllOf(StartsWith("-"), HasSubstr("UserStoreKey")));
        EXPECT_TRUE(Ask(u"Create", Record("otto")).IsError());
        EXPECT_EQ(StoredKey(), other);
        EXPECT_EQ(DataFiles(), files);
    }

    std::filesystem::remove(DataFile(kCrypted));
    SetSetting(u"UserStoreKey", u"");
    EXPECT_EQ(Ask(u"List").Status(), "0 OK");
    EXPECT_THAT(StoredKey(), AllOf(SizeIs(32), Ne(key)));
}

TEST_F(XmlStore, UsesNoKeyThatItCouldNotKeep)
{
    // A directory in place of the lock file keeps the registry from being saved. A file encrypted
    // with a key that was never stored could not be opened again, so Create has to fail without
    // writing one.
    const auto lock = platform::UserHiveFolder() / "registry.lock";
    std::filesystem::remove(lock);
    std::filesystem::create_directory(lock);
    EXPECT_TRUE(Ask(u"Create", Record("anna")).IsError());
    EXPECT_THAT(DataFiles(), IsEmpty());
}

TEST_F(XmlStore, LetsTheRecordsIdDecide)
{
    // Update without an ID adds a customer here and returns the generated ID. Create with a known
    // ID replaces that record, so anna is gone and the new record comes last in the list.
    const std::string id = Ask(u"Update", Record("anna"))[u"Customer/ID"];
    EXPECT_THAT(id, MatchesRegex("\\{[-0-9A-F]{36}\\}"));
    Ask(u"Create", Record("otto"));
    Ask(u"Create", Record("renamed", "<ID>" + id + "</ID>"));
    EXPECT_THAT(Ask(u"List").All(u"//UserID"), ElementsAre("otto", "renamed"));

    const std::string unknown = Record("anna", "<ID>280:100:anna</ID>");
    // The root element is compared too: for an unknown ID, Update answers with a bare Status,
    // while Read and Delete keep their own answer names. Delete also insists on an ID, which the
    // ini store does not need.
    const auto outcome = [](const Answer& answer) { return Utf8(answer.Root().Name()) + " " + answer.Status(); };
    EXPECT_EQ(outcome(Ask(u"Read", "x")), "ReadCustomerRs 1 No Customer with this ID found");
    EXPECT_EQ(outcome(Ask(u"Update", unknown)), "Status 1 No Customer with this ID found");
    EXPECT_EQ(outcome(Ask(u"Delete", unknown)), "DeleteCustomerRs 1 No Customer with this ID found");
    EXPECT_EQ(outcome(Ask(u"Delete", Record("anna"))), "Status 1 Missing Tag ID in Node Customer");
}

TEST_F(XmlStore, TakesOverTheIniStoreWholeOrNotAtAll)
{
    const std::string ini =
        "[280:100:anna]\r\nContact=Giro\r\n[280:100:web]\r\nSecurityMediaDetailID=WebScraping.x\r\n";
    // The sections give no HBCIVersion, so the names of the BPD and accounts files end in a bare
    // underscore.
    ReplaceFile(DataFile("280_100_anna_.bpd"), "HIBPA'");
    ReplaceFile(DataFile("280_100_cut_.spa"), "<Accou");
    std::filesystem::create_directory(DataFile("280_100_unreadable.upd"));
    // Each flaw follows two good sections and must stop the whole import: a section that is no
    // customer, one without entries, two with unreadable side files, a key with a blank, and a
    // value of 2048 characters. No key may be stored and no file written or renamed.
    for (const std::string& flaw :
         std::vector<std::string>{"[TEMP]", "[280:100:empty]", "[280:100:cut]\r\nA=1", "[280:100:unreadable]\r\nA=1",
                                  "[280:100:name]\r\nno name=1", "[280:100:long]\r\nA=" + std::string(2048, 'x')}) {
        ReplaceFile(DataFile(kIni), ini + flaw + "\r\n");
        const auto files = DataFiles();
        EXPECT_TRUE(Ask(u"List").IsError()) << flaw;
        EXPECT_EQ(DataFiles(), files);
        EXPECT_EQ(StoredKey(), "");
    }

    ReplaceFile(DataFile(kIni), ini);
    // The unreadable side files are still in the folder, but no section refers to them now.
    const std::vector<std::string> ids = Ask(u"List").All(u"//ID");
    ASSERT_THAT(ids, ElementsAre(StartsWith("{")));
    EXPECT_THAT(Ask(u"Read", ids[0]).All(u"//Contact | //BPD"), ElementsAre("Giro", "HIBPA'"));
    EXPECT_EQ(ReadFile(DataFile(kIni)), ini);
}

} // namespace
