/*
 * Finds the data and the installation folder on first use and remembers them. Each getter hands
 * its own search function to its own RememberedFolder, which calls it only while it has no path.
 * The searches report failure by throwing, so nothing is stored then and the next call searches
 * again.
 */
#include "foundation/Folders.h"

#include "foundation/MessageText.h"
#include "foundation/Settings.h"
#include "foundation/Trace.h"
#include "frame/Resources.h"
#include "platform/system/ErrorCodes.h"
#include "platform/system/File.h"
#include "platform/system/Folders.h"
#include "platform/system/Lasting.h"
#include "platform/system/Module.h"
#include "platform/system/Registry.h"

#include <mutex>
#include <thread>

namespace fs = std::filesystem;

namespace {

constexpr int kCreationRetries = 3;
constexpr std::chrono::milliseconds kCreationPause(100);

// Keeps the first folder that is found. The search runs outside the lock, because it traces and loads message texts,
// and both may call the host.
class RememberedFolder
{
public:
    // Two threads may search at the same time. The second check under the lock lets the first
    // result win, so both return the same path. If `find` throws, the lock is already released and
    // the path is still empty.
    fs::path Get(fs::path (*find)())
    {
        std::unique_lock lock(m_mutex);
        if (m_path.empty()) {
            lock.unlock();
            fs::path found = find();
            lock.lock();
            if (m_path.empty())
                m_path = std::move(found);
        }
        return m_path;
    }

private:
    std::mutex m_mutex;
    fs::path m_path;
};

// Absolute, so that it stays the same when the host changes its current folder, and without a separator at its end.
std::optional<fs::path> ExistingFolder(TextView name)
{
    // System calls end a path at the first null character, so such a name would stand for another
    // folder than its full text.
    if (name.find(u'\0') != TextView::npos || !platform::IsFolder(platform::ToPath(name)))
        return std::nullopt;
    const fs::path folder = fs::absolute(platform::ToPath(name));
    // "C:\Data\" has no file name, and its parent path is "C:\Data".
    return folder.has_filename() ? folder : folder.parent_path();
}

// Keeps the error code of the failure but replaces its text with the message for `messageKey`.
void TestDirectoryWritable(const fs::path& folder, std::string_view messageKey)
{
    try {
        platform::CheckWritable(platform::FindFile(folder, "vozuvir.dat"));
    } catch (const platform::ComError& error) {
        throw qvCOM::Error(error.Code(), LoadMessageText(messageKey));
    }
}

// Tries up to four times with a pause of 100 ms between tries, so a lasting failure is thrown
// after about 300 ms.
void CreateFolderPatiently(const fs::path& folder)
{
    for (int retries = 0;; ++retries) {
        try {
            platform::CreateFolder(folder);
            return;
        } catch (const platform::ComError& error) {
            if (retries == kCreationRetries)
                throw qvCOM::Error(error.Code(), LoadMessageText("FNXErrFileAccess"));
        }
        std::this_thread::sleep_for(kCreationPause);
    }
}

// A configured folder that does not exist is traced and passed over for the default one. One that
// exists but cannot be written throws instead, so the data does not silently move elsewhere.
fs::path FindDataDir()
{
    const BString configured = GetSetting(u"DataDir");
    if (const auto folder = ExistingFolder(configured)) {
        TestDirectoryWritable(*folder, "FNXErrBadDatadirAccess");
        return *folder;
    }
    if (!configured.IsEmpty())
        TraceFormat(u"Invalid Datadirpath ({}) ignored.\r\n", configured);

    fs::path folder = platform::AppDataFolder() / "Norvik" / "QVFNX";
    CreateFolderPatiently(folder);
    TestDirectoryWritable(folder, "FNXErrBadHomedirAccess");
    return folder;
}

fs::path FindInstallDir()
{
    // Read from the machine's hive directly, not through GetSetting, which would let a user's
    // value come first.
    const auto configured = platform::ReadRegistryValue(platform::Hive::Machine, kSettingsKey, u"InstallDir");
    if (!configured)
        return frame::OwnModulePath().parent_path();
    const auto folder = ExistingFolder(configured->text);
    if (!folder)
        throw qvCOM::Error(HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND), LoadMessageText("FNXErrBadInstallDir"));
    return *folder;
}

} // namespace

fs::path GetDataDir()
{
    static platform::Lasting<RememberedFolder> folder;
    return folder->Get(FindDataDir);
}

fs::path GetInstallDir()
{
    static platform::Lasting<RememberedFolder> folder;
    return folder->Get(FindInstallDir);
}

// The current folder is left out of the search, since anybody may have put a file there.
std::filesystem::path FindAppletFile()
{
    constexpr std::string_view kFileName = "QVFNXCPL.CPL";
    const auto besideProgram = platform::ProgramPath().parent_path() / kFileName;
    std::error_code error;
    // With the error code, a check that fails counts as a missing file instead of throwing. The
    // installation folder is looked up only when it is needed.
    return std::filesystem::exists(besideProgram, error) ? besideProgram : GetInstallDir() / kFileName;
}
