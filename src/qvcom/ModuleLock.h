// Counts the reasons why this module must stay loaded.
#pragma once

#include <atomic>

namespace qvCOM {

// An object that can be reached from outside the module holds one of these while it lives.
class ModuleLock
{
public:
    ModuleLock() { Acquire(); }
    ModuleLock(const ModuleLock&) = delete;
    ModuleLock& operator=(const ModuleLock&) = delete;
    ~ModuleLock() { Release(); }

    static void Acquire() { ++s_count; }
    static void Release() { --s_count; }
    static bool IsHeld() { return s_count != 0; }

private:
    static inline std::atomic<int> s_count = 0;
};

} // namespace qvCOM
