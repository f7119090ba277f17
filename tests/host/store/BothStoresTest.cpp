#include "Hub.h"

#include <csignal>
#include <thread>

#include <sys/ptrace.h>
#include <sys/resource.h>
#include <sys/wait.h>

using namespace testing;
using namespace test;

namespace {

struct Store
{
    const char* name;
    const char16_t* setting;
    const char* file;
};

class EitherStore : public TestWithParam<Store>
{
    void SetUp() override { SetSetting(u"USE_VOZUVIR_DAT", GetParam().setting); }
};

INSTANTIATE_TEST_SUITE_P(Stores, EitherStore,
                         Values(Store{"Ini", u"1", "VOZUVIR.dat"}, Store{"Xml", u"0", "vozuvir.xml.crypted"}),
                         [](const auto& store) { return store.param.name; });

std::string IdOf(const std::string& user)
{
    return Ask(u"List")[platform::FromUtf8("//CustomerHeader[UserID='" + user + "']/ID")];
}

Answer Stored(const std::string& user)
{
    return Ask(u"Read", IdOf(user));
}

Answer Update(const std::string& user, const std::string& fields)
{
    return Ask(u"Update", Record(user, "<ID>" + IdOf(user) + "</ID>" + fields));
}

// The child's exit status says whether it had a failure.
pid_t Fork(const std::function<void()>& steps)
{
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child == 0) {
        const bool threw = FAILED(FailureOf(steps).hr);
        std::fflush(nullptr);
        _exit(threw || Test::HasFailure());
    }
    return child;
}

// False when the steps ended before that system call.
bool KillAtSystemCall(int number, const std::function<void()>& steps)
{
    const pid_t child = Fork([&] {
        ASSERT_EQ(ptrace(PTRACE_TRACEME, 0, nullptr, nullptr), 0);
        raise(SIGSTOP);
        steps();
    });
    int status = 0;
    waitpid(child, &status, 0);
    // The child stops on entering a call and on leaving it.
    for (int stop = 0; stop < 2 * number && WIFSTOPPED(status); ++stop) {
        ptrace(PTRACE_SYSCALL, child, nullptr, nullptr);
        waitpid(child, &status, 0);
    }
    if (!WIFSTOPPED(status))
        return false;
    kill(child, SIGKILL);
    waitpid(child, &status, 0);
    return true;
}

Answer WithFilesLimitedTo(rlim_t bytes, const std::function<Answer()>& request)
{
    rlimit usual{};
    getrlimit(RLIMIT_FSIZE, &usual);
    const rlimit limited{bytes, usual.rlim_max};
    std::signal(SIGXFSZ, SIG_IGN);
    setrlimit(RLIMIT_FSIZE, &limited);
    Answer answer = request();
    setrlimit(RLIMIT_FSIZE, &usual);
    return answer;
}

TEST_P(EitherStore, KeepsCustomersAcrossRestarts)
{
    InNewProcess([] {
        EXPECT_THAT(Ask(u"List").All(u"Customers/*"), IsEmpty());
        const Answer created =
            Ask(u"Create",
                Record("anna", "<Contact> Müller €\n[x]\nPIN=1 Ω</Contact><Old>1</Old><HBCIVersion>400</HBCIVersion>"
                               "<Word>=?UTF-8?B?QQ==?=</Word><BPD>480001FF</BPD><UPD>HIUPA:1:2+ä'</UPD>"
                               "<Accounts><Account><Name>Größe Ω</Name></Account></Accounts>"
                               "<f:InitResp xmlns:f='urn:f'><f:Bank>ü</f:Bank></f:InitResp>"));
        EXPECT_EQ(Utf8(created.Root().Name()), "CreateCustomerRs");
        EXPECT_EQ(created.Status(), "0 OK");
        EXPECT_EQ(Ask(u"Create", Record("o:tto", "")).Status(), "0 OK");
    });
    InNewProcess([] {
        const Answer list = Ask(u"List");
        EXPECT_THAT(list.All(u"Customers/CustomerHeader/UserID"), ElementsAre("anna", "o:tto"));
        EXPECT_THAT(list.All(u"//NeedSynchronisation"), ElementsAre("0", "1"));
        EXPECT_EQ(list[u"//Contact"], " Müller €\n[x]\nPIN=1 Ω");
        const Answer anna = Stored("anna");
        EXPECT_THAT(anna.All(u"Customer/*[not(self::ID)]"),
                    UnorderedElementsAre("280", "100", "anna", list[u"//Contact"], "1", "400",
                                         "=?UTF-8?B?QQ==?=", "480001FF", "HIUPA:1:2+ä'", "Größe Ω", "ü"));
        EXPECT_EQ(Stored("o:tto").Status(), "0 OK");
        EXPECT_EQ(Update("anna", "<BPD>HIBPA'</BPD><CustomerSystemStatus>1</CustomerSystemStatus>").Status(), "0 OK");
        EXPECT_EQ(Ask(u"Delete", Record("o:tto", "<ID>" + IdOf("o:tto") + "</ID>")).Status(), "0 OK");
    });
    EXPECT_THAT(Ask(u"List").All(u"//UserID | //NeedSynchronisation"), ElementsAre("anna", "1"));
    EXPECT_THAT(Stored("anna").All(u"//BPD | //Old | //Contact"), ElementsAre("HIBPA'"));
    EXPECT_NE(Ask(u"Read", "' or '1'='1").Status(), "0 OK");
    EXPECT_TRUE(Execute("<ReadCustomerRq/>").IsError());
    for (const char* request : {"<CreateCustomerRq/>", "<UpdateCustomerRq/>", "<DeleteCustomerRq/>"})
        EXPECT_EQ(Execute(request).Status(), "1 Missing Customer Node");
}

TEST_P(EitherStore, NeitherKeepsNorReturnsSecrets)
{
    const Answer created = Ask(u"Create", Record("anna", "<PIN>secret</PIN><PIN>secret</PIN><tan>secret</tan>"
                                                         "<NewPIN>secret</NewPIN><Contact>Giro</Contact>"));
    EXPECT_THAT(created.Xml() + Stored("anna").Xml(), AllOf(HasSubstr("Giro"), Not(HasSubstr("secret"))));
    EXPECT_THAT(DataFiles(), Each(Pair(_, Not(HasSubstr("secret")))));
}

TEST_P(EitherStore, WritesNothingWhenNothingHasChanged)
{
    const std::string fields = "<Contact>Giro</Contact><BPD>HIBPA'</BPD><Accounts/>";
    Ask(u"Create", Record("anna", fields));
    Update("anna", fields);
    const auto files = DataFiles();
    // A second name for each file shows whether it was replaced.
    for (const auto& [name, content] : files)
        std::filesystem::create_hard_link(DataFile(name), Home() / name);
    EXPECT_EQ(Update("anna", fields).Status(), "0 OK");
    for (const auto& [name, content] : files)
        EXPECT_EQ(std::filesystem::hard_link_count(DataFile(name)), 2) << name;
}

TEST_P(EitherStore, LosesNothingWhenProcessesAndThreadsStartAndSaveAtOnce)
{
    constexpr int kProcesses = 3;
    constexpr int kThreads = 2;
    constexpr int kSaves = 5;
    std::vector<pid_t> children;
    for (int process = 0; process < kProcesses; ++process) {
        children.push_back(Fork([&] {
            std::vector<std::jthread> threads;
            for (int thread = 0; thread < kThreads; ++thread) {
                threads.emplace_back([=] {
                    for (int save = 0; save < kSaves; ++save) {
                        const std::string user = fmt::format("{}-{}-{}", process, thread, save);
                        EXPECT_EQ(Ask(u"Create", Record(user)).Status(), "0 OK");
                        EXPECT_EQ(Stored(user)[u"//UserID"], user);
                    }
                });
            }
        }));
    }
    for (const pid_t child : children) {
        int status = 0;
        waitpid(child, &status, 0);
        EXPECT_EQ(status, 0);
    }
    EXPECT_THAT(Ask(u"List").All(u"//UserID"), SizeIs(kProcesses * kThreads * kSaves));
}

TEST_P(EitherStore, SurvivesAKillAtEverySystemCallOfASave)
{
    Ask(u"Create", Record("otto"));
    Ask(u"Create", Record("anna"));
    const std::string id = "<ID>" + IdOf("anna") + "</ID>";
    const auto save = [&](const std::string& age) {
        return Ask(u"Update", Record("anna", fmt::format("{0}<Contact>{1}</Contact><UPD>H{1}</UPD>", id, age)));
    };
    std::set<std::string> seen;
    for (int call = 0; !HasFailure(); ++call) {
        ASSERT_EQ(save("old").Status(), "0 OK");
        if (!KillAtSystemCall(call, [&] { save("new"); }))
            break;
        const Answer anna = Stored("anna");
        EXPECT_THAT(anna[u"//UPD"], AnyOf("Hold", "Hnew")) << call;
        EXPECT_EQ(Stored("otto")[u"//Contact"], "Giro") << call;
        seen.insert(anna[u"//Contact"]);
        // What the killed save left behind holds the customer, and goes with the next save of each file.
        ASSERT_EQ(save("newer").Status(), "0 OK");
        EXPECT_THAT(DataFiles(), Each(Key(Not(StartsWith("."))))) << call;
    }
    EXPECT_THAT(seen, UnorderedElementsAre("old", "new"));
}

TEST_P(EitherStore, ReportsAFailedWriteAndKeepsTheOldCustomer)
{
    Ask(u"Create", Record("otto", "<Contact>" + std::string(2000, 'x') + "</Contact>"));
    Ask(u"Create", Record("anna", "<Contact>old</Contact><BPD>Hold</BPD>"));
    const auto files = DataFiles();
    const std::string anna = Stored("anna").Xml();

    // The side files fit, and the store's own file does not.
    const auto update = [] { return Update("anna", "<Contact>new</Contact><BPD>Hnew</BPD><UPD>Hnew</UPD>"); };
    const auto remove = [] { return Ask(u"Delete", Record("anna", "<ID>" + IdOf("anna") + "</ID>")); };
    EXPECT_EQ(WithFilesLimitedTo(1000, update).Status(), "-2147467259 General Error");
    EXPECT_EQ(WithFilesLimitedTo(1000, remove).Status(), "-2147467259 General Error");
    EXPECT_EQ(DataFiles(), files);
    EXPECT_EQ(Stored("anna").Xml(), anna);
}

TEST_P(EitherStore, ReportsADamagedFileAndLeavesItAlone)
{
    Ask(u"Create", Record("anna", "<Contact>" + std::string(600, 'x') + "</Contact>"));
    const std::string id = IdOf("anna");
    const auto path = DataFile(GetParam().file);
    const std::string whole = platform::ReadFile(path);

    std::vector<std::string> damaged{std::string(whole).replace(320, 16, 16, '\0'), std::string(64, '\1'),
                                     whole.substr(0, 5)};
    if (path.extension() == ".crypted")
        damaged.insert(damaged.end(), {"", whole.substr(0, whole.size() - 8), whole.substr(0, whole.size() - 1)});
    for (const std::string& content : damaged) {
        platform::ReplaceFile(path, content);
        SCOPED_TRACE(content.size());
        EXPECT_TRUE(Ask(u"List").IsError());
        EXPECT_TRUE(Ask(u"Read", id).IsError());
        EXPECT_TRUE(Ask(u"Create", Record("otto")).IsError());
        EXPECT_TRUE(Ask(u"Delete", Record("anna", "<ID>" + id + "</ID>")).IsError());
        EXPECT_EQ(platform::ReadFile(path), content);
    }
    platform::ReplaceFile(path, whole);
    EXPECT_EQ(Stored("anna").Status(), "0 OK");
}

} // namespace
