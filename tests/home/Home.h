// A temporary home with our modules registered in it, for the tests, the benchmarks and the fuzz targets.
#pragma once

#include <filesystem>
#include <string>

namespace test {

// Makes the folder, points the environment at it, and registers the library and the shipped components there. A program
// that is linked with the library's objects registers itself in the library's place. Call it before anything else.
// Standard input is empty afterwards, so that nothing ever prompts.
void EnterNewHome();
void RemoveHome();

std::filesystem::path Home();

// A file below the build folder, such as "lib/libtellerwork.so", or in the repository.
std::filesystem::path BuildPath(const std::filesystem::path& relative);
std::filesystem::path SourcePath(const std::filesystem::path& relative);

// Registers a module of tests/standins by the name of its folder.
void RegisterStandIn(const std::string& name);

} // namespace test
