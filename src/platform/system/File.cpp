#include "platform/system/File.h"

#include "platform/automation/ComError.h"
#include "platform/system/CodePage.h"
#include "platform/system/ErrorCodes.h"

#include <array>
#include <cerrno>
#include <charconv>
#include <thread>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace platform {
namespace {

constexpr mode_t kFileMode = 0600;
constexpr mode_t kFolderMode = 0700;
constexpr int kSharingRetries = 3;
constexpr std::chrono::milliseconds kSharingPause(100);

// FNV-1a, 64 bits.
constexpr uint64_t kFnvOffsetBasis = 0xCBF29CE484222325;
constexpr uint64_t kFnvPrime = 0x100000001B3;
constexpr size_t kTemporaryDigestLength = 16;
constexpr int kHexadecimal = 16;

fs::path FolderOf(const fs::path& path)
{
    return path.has_parent_path() ? path.parent_path() : ".";
}

[[noreturn]] void ThrowErrno()
{
    throw ComError(ResultFromErrno(errno));
}

// Windows tells a missing folder from a missing file, and callers rely on that.
[[noreturn]] void ThrowErrno(const fs::path& path)
{
    const int error = errno;
    throw ComError(ResultFromErrno(error == ENOENT && !IsFolder(FolderOf(path)) ? ENOTDIR : error));
}

Descriptor TryOpen(const fs::path& path, int flags)
{
    return Descriptor(static_cast<int>(TEMP_FAILURE_RETRY(open(path.c_str(), flags | O_CLOEXEC, kFileMode))));
}

Descriptor Open(const fs::path& path, int flags)
{
    Descriptor file = TryOpen(path, flags);
    if (!file)
        ThrowErrno(path);
    return file;
}

// Files are replaced, never changed in place, so the lock is only tested and need not be kept.
void AwaitSharing(const Descriptor& file, int lock)
{
    for (int retries = 0; flock(file.Get(), lock | LOCK_NB) != 0 && errno == EWOULDBLOCK; ++retries) {
        if (retries == kSharingRetries)
            ThrowErrno();
        std::this_thread::sleep_for(kSharingPause);
    }
    flock(file.Get(), LOCK_UN);
}

std::string ReadAll(const Descriptor& file)
{
    AwaitSharing(file, LOCK_SH);
    std::string bytes;
    if (struct stat status{}; fstat(file.Get(), &status) == 0 && S_ISREG(status.st_mode))
        bytes.reserve(static_cast<size_t>(status.st_size));
    std::array<char, 16384> block; // Filled by read.
    while (const ssize_t count = TEMP_FAILURE_RETRY(read(file.Get(), block.data(), block.size()))) {
        if (count < 0)
            ThrowErrno();
        bytes.append(block.data(), static_cast<size_t>(count));
    }
    return bytes;
}

void WriteAll(const Descriptor& file, std::string_view bytes)
{
    while (!bytes.empty()) {
        const ssize_t count = TEMP_FAILURE_RETRY(write(file.Get(), bytes.data(), bytes.size()));
        if (count == 0)
            errno = ENOSPC;
        if (count <= 0)
            ThrowErrno();
        bytes.remove_prefix(static_cast<size_t>(count));
    }
}

// A temporary file is named after the file that it is to replace, so that the next save of that file can remove what
// a save that was killed left behind. By a digest of the name, which itself may leave no room for more.
std::string TemporaryPrefix(const fs::path& path)
{
    uint64_t digest = kFnvOffsetBasis;
    const std::string name = path.filename();
    for (const char c : name)
        digest = (digest ^ static_cast<unsigned char>(c)) * kFnvPrime;
    std::array<char, kTemporaryDigestLength> hex{};
    const char* const end = std::to_chars(hex.data(), hex.data() + hex.size(), digest, kHexadecimal).ptr;
    return ".tellerwork-" + std::string(hex.data(), static_cast<size_t>(end - hex.data())) + '-';
}

// Its writer locks a temporary file until it has its final name, so one that can be locked is a leftover.
void RemoveLeftovers(const fs::path& folder, std::string_view prefix)
{
    std::error_code error;
    for (fs::directory_iterator entry(folder, error), end; !error && entry != end; entry.increment(error)) {
        const fs::path& candidate = entry->path();
        if (!candidate.filename().native().starts_with(prefix))
            continue;
        if (const Descriptor leftover = TryOpen(candidate, O_RDONLY | O_NOFOLLOW);
            leftover && flock(leftover.Get(), LOCK_EX | LOCK_NB) == 0)
            unlink(candidate.c_str());
    }
}

// Locked, and still there once it is locked: a cleaner may have taken it for a leftover in between.
Descriptor CreateTemporary(const fs::path& path, std::string& temporary)
{
    const std::string pattern = FolderOf(path) / (TemporaryPrefix(path) + "XXXXXX");
    for (;;) {
        temporary = pattern;
        Descriptor file(mkostemp(temporary.data(), O_CLOEXEC));
        if (!file || TEMP_FAILURE_RETRY(flock(file.Get(), LOCK_EX)) != 0)
            ThrowErrno(path);
        if (struct stat status{}; fstat(file.Get(), &status) == 0 && status.st_nlink > 0)
            return file;
    }
}

void WriteAndRename(const fs::path& path, std::string_view bytes)
{
    const fs::path folder = FolderOf(path);
    RemoveLeftovers(folder, TemporaryPrefix(path));
    std::string temporary;
    const Descriptor file = CreateTemporary(path, temporary);
    try {
        WriteAll(file, bytes);
        if (fsync(file.Get()) != 0 || rename(temporary.c_str(), path.c_str()) != 0)
            ThrowErrno();
    } catch (const ComError&) {
        unlink(temporary.c_str());
        throw;
    }
    // Readers of the new file test for a lock.
    flock(file.Get(), LOCK_UN);
    // The new name is in place; this only makes it outlast a loss of power, where the file system can.
    if (const Descriptor entries = TryOpen(folder, O_RDONLY | O_DIRECTORY))
        fsync(entries.Get());
}

} // namespace

fs::path ToPath(TextView text)
{
    if (text.find(u'\0') != TextView::npos)
        throw ComError(HRESULT_FROM_WIN32(ERROR_INVALID_NAME));
    return ToUtf8(text);
}

std::u16string FromPath(const fs::path& path)
{
    return FromUtf8(path.native());
}

std::string ReadFile(const fs::path& path)
{
    return ReadAll(Open(path, O_RDONLY));
}

std::optional<std::string> ReadFileIfPresent(const fs::path& path)
{
    const Descriptor file = TryOpen(path, O_RDONLY);
    if (file)
        return ReadAll(file);
    if (errno != ENOENT && errno != ENOTDIR)
        ThrowErrno();
    return std::nullopt;
}

void ReplaceFile(const fs::path& path, std::string_view bytes)
{
    std::error_code missing;
    const fs::path target = fs::canonical(path, missing);
    if (missing) {
        WriteAndRename(path, bytes);
        return;
    }
    // Opening the old file proves that we may write it, which a rename would not ask.
    const Descriptor old = Open(target, O_WRONLY);
    AwaitSharing(old, LOCK_EX);
    if (fs::is_regular_file(target, missing))
        WriteAndRename(target, bytes);
    else
        WriteAll(old, bytes); // A device or a pipe must stay what it is.
}

void RemoveFile(const fs::path& path)
{
    if (unlink(path.c_str()) != 0 && errno != ENOENT)
        ThrowErrno();
}

fs::path FindFile(const fs::path& folder, const fs::path& name)
{
    std::error_code error;
    if (!fs::exists(folder / name, error)) {
        for (fs::directory_iterator entry(folder, error), end; !error && entry != end; entry.increment(error)) {
            if (EqualsNoCase(entry->path().filename().native(), name.native()))
                return entry->path();
        }
    }
    return folder / name;
}

bool IsFolder(const fs::path& path)
{
    std::error_code error;
    return fs::is_directory(path, error);
}

void CreateFolder(const fs::path& path)
{
    fs::path partial;
    for (const fs::path& step : path) {
        partial /= step;
        if (mkdir(partial.c_str(), kFolderMode) != 0) {
            if (const int error = errno; !IsFolder(partial))
                throw ComError(ResultFromErrno(error));
        }
    }
}

void CheckWritable(const fs::path& path)
{
    if (!TryOpen(path, O_WRONLY) && errno != ENOENT)
        ThrowErrno();
    if (faccessat(AT_FDCWD, FolderOf(path).c_str(), W_OK | X_OK, AT_EACCESS) != 0)
        ThrowErrno(path);
}

FileStamp FileStamp::Of(const fs::path& path)
{
    struct stat status = {};
    if (stat(path.c_str(), &status) != 0)
        return {};
    return {status.st_ino, status.st_size, status.st_ctim.tv_sec * std::nano::den + status.st_ctim.tv_nsec};
}

Descriptor::~Descriptor()
{
    if (m_descriptor >= 0)
        close(m_descriptor);
}

FileLock::FileLock(const fs::path& path) : m_file(Open(path.native() + ".lock", O_RDWR | O_CREAT))
{
    if (TEMP_FAILURE_RETRY(flock(m_file.Get(), LOCK_EX)) != 0)
        ThrowErrno();
}

AppendFile::AppendFile(const fs::path& path) : m_file(Open(path, O_WRONLY | O_CREAT | O_APPEND))
{
    if (flock(m_file.Get(), LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK)
        ThrowErrno();
}

bool AppendFile::IsEmpty() const
{
    return lseek(m_file.Get(), 0, SEEK_END) == 0;
}

void AppendFile::Write(std::string_view bytes)
{
    WriteAll(m_file, bytes);
}

} // namespace platform
