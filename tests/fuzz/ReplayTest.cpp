/*
 * Replays the stored seed files of each fuzz target as ordinary tests. Any exception fails the
 * file that caused it, and a missing seeds folder makes the directory iterator throw.
 */
#include "fuzz/Targets.h"
#include "platform/system/File.h"
#include "support/Support.h"

namespace {

using Fuzz = testing::TestWithParam<fuzz::Target>;

TEST_P(Fuzz, HoldsForItsSeedsAndPastFindings)
{
    for (const auto& entry :
         std::filesystem::directory_iterator(test::SourcePath("tests/fuzz/seeds") / GetParam().name))
        EXPECT_NO_THROW(GetParam().run(platform::ReadFile(entry.path()))) << entry.path();
}

INSTANTIATE_TEST_SUITE_P(, Fuzz, testing::ValuesIn(fuzz::kTargets),
                         [](const auto& instance) { return std::string(instance.param.name); });

} // namespace
