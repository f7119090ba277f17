// Gives each test a process and a home of its own, because settings and folders are read once per process.

#include "platform/system/Module.h"
#include "support/Support.h"

namespace test {
namespace {

// Tells a process that InNewProcess started which call it is to run.
constexpr const char* kStepVariable = "TELLERWORK_TEST_STEP";

int RunInNewProcess(const testing::TestInfo& test)
{
    return RunProgram({platform::ProgramPath(), "--gtest_brief=1",
                       fmt::format("--gtest_filter={}.{}", test.test_suite_name(), test.name())});
}

class Isolation final : public testing::EmptyTestEventListener
{
    void OnTestProgramStart(const testing::UnitTest& tests) override
    {
        if (tests.test_to_run_count() > 1)
            std::_Exit(RunEach(tests));
        if (!getenv(kStepVariable))
            EnterNewHome();
    }

    void OnTestProgramEnd(const testing::UnitTest& /*tests*/) override
    {
        if (!getenv(kStepVariable))
            RemoveHome();
    }

    static int RunEach(const testing::UnitTest& tests)
    {
        int failed = 0;
        for (int i = 0; i < tests.total_test_suite_count(); ++i) {
            const testing::TestSuite& suite = *tests.GetTestSuite(i);
            for (int j = 0; j < suite.total_test_count(); ++j) {
                if (const testing::TestInfo& test = *suite.GetTestInfo(j);
                    test.should_run() && RunInNewProcess(test) != 0) {
                    fmt::print(stderr, "FAILED: {}.{}\n", suite.name(), test.name());
                    ++failed;
                }
            }
        }
        fmt::print(stderr, "{} passed, {} failed\n", tests.test_to_run_count() - failed, failed);
        return failed == 0 ? EXIT_SUCCESS : EXIT_FAILURE;
    }
};

} // namespace

void InNewProcess(const std::function<void()>& steps)
{
    static int calls = 0;
    const std::string step = std::to_string(++calls);
    if (const char* wanted = getenv(kStepVariable)) {
        if (step != wanted)
            return;
        if (const Failure failure = FailureOf(steps); FAILED(failure.hr))
            ADD_FAILURE() << std::hex << failure.hr << ": " << failure.description;
        std::exit(testing::Test::HasFailure() ? EXIT_FAILURE : EXIT_SUCCESS);
    }
    setenv(kStepVariable, step.c_str(), 1);
    EXPECT_EQ(RunInNewProcess(*testing::UnitTest::GetInstance()->current_test_info()), 0) << "in process " << step;
    unsetenv(kStepVariable);
}

} // namespace test

int main(int argc, char** argv)
{
    testing::InitGoogleMock(&argc, argv);
    testing::UnitTest::GetInstance()->listeners().Append(new test::Isolation);
    return RUN_ALL_TESTS();
}
