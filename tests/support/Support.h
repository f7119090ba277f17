// What every test can use. Each test runs in a process of its own, with a temporary home in which the library and the
// shipped components are registered.
#pragma once

#include "home/Home.h"
#include "qvcom/qvCOM.h"

#include <functional>
#include <vector>

#include <gmock/gmock.h>

namespace test {

// Runs a program with this test's environment, and gives its exit status.
int RunProgram(const std::vector<std::string>& command);

// Runs `steps` in a new process that shares this test's home, as a host that was restarted would. That process runs
// the test from its start, skipping the other calls of this function, so nothing else before it may change the home.
void InNewProcess(const std::function<void()>& steps);

// Runs `steps` while the process may take only `room` more bytes of address space than it has now. The sanitizers take
// more address space than such a limit leaves them.
void WithAddressSpaceLeft(size_t room, const std::function<void()>& steps);

// For exact and readable comparisons: a BString compares without case.
std::string Utf8(TextView text);

struct Failure
{
    HRESULT hr = S_OK;
    std::string description;
};

// What `action` throws; S_OK when it does not.
Failure FailureOf(const std::function<void()>& action);

struct ErrorObject
{
    std::string source;
    std::string description;
};

// Takes the thread's error object, if there is one.
std::optional<ErrorObject> TakeErrorObject();

// An IPv4 address of this machine that is not loopback, on which a test bank can stand for one elsewhere.
std::optional<std::string> OtherAddressOfThisMachine();

} // namespace test
