// The folders that the environment names, with the usual XDG defaults. They need not exist.
#pragma once

#include <filesystem>

namespace platform {

// $HOME. It is also the last resort where Windows would use its own folder.
std::filesystem::path HomeFolder();

// $XDG_DATA_HOME
std::filesystem::path AppDataFolder();

// $XDG_DOCUMENTS_DIR, else "Documents" in the home folder.
std::filesystem::path DocumentsFolder();

// $XDG_CONFIG_HOME/tellerwork
std::filesystem::path UserHiveFolder();

// $TELLERWORK_MACHINE_DIR, else /etc/tellerwork.
std::filesystem::path MachineHiveFolder();

} // namespace platform
