/*
 * Drives the dialog library through its exported Execute function, with XML requests in and XML
 * answers out. Message texts are compared across languages and with the keys used in the sources.
 * The prompts are tested first with a pipe as standard input, then with a pseudo-terminal, where a
 * second thread waits for the prompt and types. Standard input and the locale variables belong to
 * the whole process, so what one test sets stays in force for later ones in the same run.
 */
#include "platform/automation/Activation.h"
#include "platform/system/CodePage.h"
#include "platform/system/File.h"
#include "platform/system/Module.h"
#include "platform/xml/Dom.h"
#include "support/Support.h"

#include <csignal>
#include <future>
#include <regex>
#include <set>

#include <fcntl.h>
#include <poll.h>
#include <termios.h>

using namespace test;
using testing::AllOf;
using testing::HasSubstr;

namespace {

constexpr int kPatienceInMilliseconds = 30000;
constexpr const char16_t* kAuthenticate =
    u"<AuthenticateRq><Customer><Contact>Girokonto</Contact>"
    u"<SecurityMediaDetailID>Pin.TAN.Verfahren</SecurityMediaDetailID></Customer></AuthenticateRq>";

// Loads the module that is registered for the class once and keeps it for later calls. A failing
// HRESULT goes through CheckHR, so a returned text means that the call succeeded, even if its
// status says Cancelled.
std::string Execute(const BString& request)
{
    static const platform::Module library(platform::FindClassModule(CLSID_FNXDialogLibrary).value());
    BString answer;
    CheckHR(library.Find<HRESULT(LONG, BSTR, BSTR*)>("Execute")(0, request.Get(), answer.Receive()));
    return Utf8(answer);
}

std::string Cancelled(const std::string& root)
{
    return fmt::format("<{0}><Status><StatusCode>1</StatusCode><StatusDesc>Cancelled</StatusDesc></Status></{0}>",
                       root);
}

std::map<std::string, std::string> StringTable()
{
    const xml::Document answer = xml::Document::New();
    EXPECT_FALSE(answer.LoadBytes(Execute(u"<LoadStringTableRq/>")));
    std::map<std::string, std::string> table;
    for (const xml::Node& message : answer.SelectNodes(u"/LoadStringTableRs/StringTable/*"))
        table[Utf8(message.Name())] = Utf8(message.Text());
    return table;
}

std::set<std::string> KeysInTheSources()
{
    // Either alternative fills one group and leaves the other empty, so joining both gives the
    // key: MessageText(u"Abc") yields "" + "Abc". A key that does not start with FNXErr has to
    // stand on the same line as its call to be found.
    const std::regex key(R"re("(FNXErr\w+)"|MessageTextA?\(u?"(\w+)")re");
    std::set<std::string> keys;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(SourcePath("src"))) {
        std::istringstream file(entry.is_regular_file() ? platform::ReadFile(entry) : "");
        for (std::string line; std::getline(file, line);) {
            // Both alternatives contain one of these words, so skipping other lines loses no key
            // and spares them the regular expression.
            if (line.find("FNXErr") == std::string::npos && line.find("MessageText") == std::string::npos)
                continue;
            for (std::sregex_iterator match(line.begin(), line.end(), key), end; match != end; ++match)
                keys.insert(match->str(1) + match->str(2));
        }
    }
    return keys;
}

TEST(DialogLibrary, HasEveryMessageOfTheLibraryInBothLanguages)
{
    auto german = StringTable();
    setenv("LANG", "en_GB.UTF-8", 1);
    auto english = StringTable();
    // LC_ALL outranks LANG, which still says English, so the table has to be German again.
    setenv("LC_ALL", "de_AT", 1);
    EXPECT_EQ(StringTable(), german);

    for (const std::string& key : KeysInTheSources()) {
        // A key that neither table has gives two empty strings, which are equal and fail here.
        EXPECT_NE(german[key], english[key]) << key;
        // The text has to survive the way through the ANSI code page, so it may use only
        // characters that the code page has.
        for (const std::string& text : {german[key], english[key]})
            EXPECT_EQ(Utf8(platform::FromAnsi(platform::ToAnsi(platform::FromUtf8(text)))), text);
    }
    EXPECT_THAT(german["FNXErrInvalidSecurityFunction"], HasSubstr("TAN-Verfahren {0}"));
    EXPECT_THAT(english["FNXErrInvalidSecurityFunction"], HasSubstr("TAN method {0}"));
}

TEST(DialogLibrary, TakesNoPinOrTanFromAPipe)
{
    int ends[2] = {};
    ASSERT_EQ(pipe(ends), 0);
    ASSERT_EQ(write(ends[1], "12345\n654321\n", 13), 13);
    // The pipe already holds two complete lines, so a prompt that read them would return a PIN or
    // TAN instead of Cancelled.
    dup2(ends[0], STDIN_FILENO);

    EXPECT_EQ(Execute(kAuthenticate), Cancelled("AuthenticateRs"));
    EXPECT_EQ(Execute(u"<OpenTanDialogRq/>"), Cancelled("OpenTanDialogRs"));
    EXPECT_NE(FailureOf([] { Execute(u"<OpenTanDialogRq"); }).hr, S_OK);
}

// Standard input is a pseudo-terminal, at whose other end the test is the user.
class AtTheTerminal : public testing::Test
{
protected:
    // The duplicate on standard input stays open independently of the local descriptor. O_NOCTTY
    // keeps the terminal from becoming the controlling one of the process.
    AtTheTerminal()
    {
        unlockpt(m_user.Get());
        const platform::Descriptor terminal(open(ptsname(m_user.Get()), O_RDWR | O_NOCTTY));
        dup2(terminal.Get(), STDIN_FILENO);
    }

    // Also false if standard input is not a terminal. It is static so that a signal handler
    // without captures can call it.
    static bool Echoes()
    {
        termios mode{};
        return tcgetattr(STDIN_FILENO, &mode) == 0 && (mode.c_lflag & ECHO);
    }

    void Type(std::string_view keys) { ASSERT_EQ(write(m_user.Get(), keys.data(), keys.size()), std::ssize(keys)); }

    // What appears on the screen up to this text.
    std::string ReadUntil(std::string_view ending)
    {
        // Reads single bytes so that nothing after the ending is consumed; the next call continues
        // there. If 30 seconds pass without a byte, or reading fails, it returns what has come so
        // far.
        std::string screen;
        pollfd user{m_user.Get(), POLLIN, 0};
        for (char c = 0;
             !screen.ends_with(ending) && poll(&user, 1, kPatienceInMilliseconds) > 0 && read(user.fd, &c, 1) == 1;)
            screen += c;
        return screen;
    }

    // Runs the request, and `atThePrompt` on another thread.
    std::string Converse(const std::function<std::string()>& request, const std::function<void()>& atThePrompt)
    {
        // The future's destructor waits for the thread, so m_screen is complete and `atThePrompt`
        // has finished when Converse returns. If the prompt never comes, `atThePrompt` still runs
        // once ReadUntil gives up.
        const auto user = std::async(std::launch::async, [&] {
            m_screen = ReadUntil("(leer bricht ab): ");
            atThePrompt();
        });
        return request();
    }

    std::string Answer(const char16_t* request, std::string_view keys)
    {
        return Converse([&] { return Execute(request); }, [&] { Type(keys); });
    }

    platform::Descriptor m_user{posix_openpt(O_RDWR | O_NOCTTY)};
    std::string m_screen;
};

TEST_F(AtTheTerminal, TheCustomerIsAuthenticatedWithAPinThatIsNotShown)
{
    const auto customer = Query<IFNXCustomer3>(
        Call(CreateInstance<IFNXBanking>(u"Norvik.FNXBanking"), &IFNXBanking::NewCustomer, 280, u"12345678", u"anna"));
    Call(customer, &IFNXCustomer::put_Fields, u"SecurityMediaDetailID", u"Pin.TAN.Verfahren");
    const auto askMediumForPin = [&] {
        const auto medium = Query<IFNXSecurity>(Call(customer, &IFNXCustomer3::AuthenticateUI));
        return Utf8(Call(medium, &IFNXSecurity::get_Parameter, u"PIN"));
    };

    EXPECT_EQ(Converse(askMediumForPin, [&] { Type("sehr geheim ä\n"); }), "sehr geheim ä");
    EXPECT_THAT(m_screen, AllOf(HasSubstr("12345678"), HasSubstr("anna")));
    // Converse stopped reading at the prompt, so an echoed PIN would show up here before the line
    // break.
    EXPECT_EQ(ReadUntil("\n"), "\r\n");
    EXPECT_TRUE(Echoes());
}

TEST_F(AtTheTerminal, TheEchoIsBackHoweverThePinPromptEnds)
{
    // An empty line, end of input at once, and end of input after 123: digits without a line break
    // are not taken as a PIN.
    for (const char* keys : {"\n", "\x04", "123\x04"}) {
        EXPECT_EQ(Answer(kAuthenticate, keys), Cancelled("AuthenticateRs"));
        EXPECT_TRUE(Echoes());
    }
    EXPECT_THAT(Answer(kAuthenticate, "12:34\n"), AllOf(HasSubstr("<StatusCode>-"), HasSubstr("Doppelpunkt")));
    EXPECT_TRUE(Echoes());

    // The host's handler stands for the end of the process: by the time it runs, the echo has to be back.
    static std::promise<bool> echoedInHandler;
    // A signal handler cannot capture, hence the static promise. It can be set once, so the
    // handler may run only once.
    std::signal(SIGTERM, [](int /*signal*/) { echoedInHandler.set_value(Echoes()); });
    const auto terminate = [] {
        EXPECT_FALSE(Echoes());
        raise(SIGTERM);
    };
    EXPECT_EQ(Converse([] { return Execute(kAuthenticate); }, terminate), Cancelled("AuthenticateRs"));
    EXPECT_TRUE(echoedInHandler.get_future().get());

    EXPECT_EQ(Execute(u"<NewContactWizardRq/>"), Cancelled("NewContactWizardRs"));
}

TEST_F(AtTheTerminal, TheTanPromptShowsTheChallengeWithoutLettingTheBankControlTheScreen)
{
    // This line is waiting before the prompt appears and must not become the TAN. Reading its echo
    // first keeps it out of m_screen.
    Type("typed ahead\n");
    ReadUntil("\n");
    const std::string answer =
        Answer(u"<OpenTanDialogRq><Warning>Limit&#13;erreicht&#x9B;2J&#x202E;&#x7F;</Warning>"
               u"<Verfahrensparameter><ChallengeStructured>1</ChallengeStructured></Verfahrensparameter>"
               u"<ITAN><Challenge>&lt;b>12,50&lt;/b> &lt; 20&lt;BR>PIN: </Challenge></ITAN>"
               u"<OptTan><StartCode>87654321</StartCode></OptTan></OpenTanDialogRq>",
               " 65<321 \n");

    // Control and direction characters are dropped, so of &#x9B;2J only 2J remains. Tags such as
    // <b> vanish, but the single < before 20 stays. <BR> starts a new line, whose indentation sets
    // the bank's "PIN:" apart from a real prompt.
    EXPECT_EQ(m_screen, "Warnung der Bank: Limiterreicht2J\r\n"
                        "Startcode: 87654321\r\n"
                        "Die Bank schreibt: 12,50 < 20\r\n"
                        "    PIN:\r\n"
                        "TAN (leer bricht ab): ");
    EXPECT_EQ(answer, "<OpenTanDialogRs><TAN>65&lt;321</TAN>"
                      "<Status><StatusCode>0</StatusCode><StatusDesc>OK</StatusDesc></Status></OpenTanDialogRs>");
}

} // namespace
