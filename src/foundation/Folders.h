// The library's two folders. Each is found once per process; a search that failed is tried again by the next call.
#pragma once

#include <filesystem>

// Holds the user store and its side files. The default one is created on first use. Throws qvCOM::Error with a message
// text when the folder cannot be made or written.
std::filesystem::path GetDataDir();

// The machine's "InstallDir", else the folder of the library. Throws qvCOM::Error when the named folder is missing.
std::filesystem::path GetInstallDir();

// The contacts applet: beside the host program, else in the installation folder, where it may be missing.
std::filesystem::path FindAppletFile();
