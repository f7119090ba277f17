// What libFuzzer calls. The program holds all targets, and TELLERWORK_FUZZ_TARGET names the one to run.

#include "fuzz/Targets.h"
#include "home/Home.h"
#include "platform/system/CodePage.h"

#pragma GCC visibility push(default)
// The mutator built into libFuzzer, which is part of its runtime and not defined here.
extern "C" size_t LLVMFuzzerMutate(char* data, size_t size, size_t maxSize);
#pragma GCC visibility pop

namespace {

// Seed 9 goes to the target's own invention and seed 10 to libFuzzer.
constexpr unsigned kMutationsPerInvention = 3;

// Set once by LLVMFuzzerInitialize, before the functions below use it.
const fuzz::Target* target = nullptr;

} // namespace

TELLERWORK_API int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/)
{
    const char* name = getenv("TELLERWORK_FUZZ_TARGET");
    // An unset variable is looked up as an empty name.
    target = std::ranges::find(fuzz::kTargets, name ? name : "", &fuzz::Target::name);
    if (target == std::end(fuzz::kTargets)) {
        fmt::print(stderr, "TELLERWORK_FUZZ_TARGET must name a folder of tests/fuzz/seeds.\n");
        std::exit(EXIT_FAILURE);
    }
    test::EnterNewHome();
    return std::atexit(test::RemoveHome);
}

TELLERWORK_API int LLVMFuzzerTestOneInput(const char* data, size_t size)
{
    try {
        target->run({data, size});
    } catch (const qvCOM::Exception& error) {
        // Prints the description and passes the exception on, so that libFuzzer still counts it as
        // a crash.
        fmt::print(stderr, "{}\n", platform::ToUtf8(error.Description()));
        throw;
    }
    return 0;
}

TELLERWORK_API size_t LLVMFuzzerCustomMutator(char* data, size_t size, size_t maxSize, unsigned seed)
{
    if (target->invent && seed % kMutationsPerInvention == 0)
        return target->invent({data, size}, seed).copy(data, maxSize);
    return LLVMFuzzerMutate(data, size, maxSize);
}
