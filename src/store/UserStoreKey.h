// The key of the encrypted user store. It is the setting "UserStoreKey": 32 hexadecimal digits, or a text of 15 or 16
// characters. There is no built-in one.
#pragma once

#include <string>

// 16 bytes. Throws when the setting is missing or is no key.
std::string GetUserStoreKey();

// For a store that has no file yet: sets a random key unless there is one. Throws when it cannot be kept.
void EnsureUserStoreKey();
