// Where the registry describes classes, for those who register them or look for their modules.
#pragma once

#include "platform/automation/Text.h"

#include <filesystem>
#include <optional>

namespace platform {

// The key of a ProgID, of a class or of a type library, below a hive.
std::u16string ProgIDKey(TextView progID);
std::u16string ClassKey(REFCLSID clsid);
std::u16string TypeLibraryKey(REFGUID library);

// The module that is registered for a class, if any.
std::optional<std::filesystem::path> FindClassModule(REFCLSID clsid);

// Activation remembers what it found. Whoever changes the registration of a class calls this.
void ForgetActivations();

} // namespace platform
