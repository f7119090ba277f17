// Files and folders. Failures throw ComError with the Win32 code as an HRESULT. New files are 0600, new folders 0700.
//
// Share modes are advisory locks (flock). A file that another process has locked is tried three more times, 100 ms
// apart, before the call fails with ERROR_SHARING_VIOLATION.
#pragma once

#include "platform/automation/Text.h"

#include <filesystem>
#include <optional>
#include <utility>

namespace platform {

// Paths reach the file system as UTF-8. A NUL inside the text is ERROR_INVALID_NAME.
std::filesystem::path ToPath(TextView text);
std::u16string FromPath(const std::filesystem::path& path);

std::string ReadFile(const std::filesystem::path& path);
std::optional<std::string> ReadFileIfPresent(const std::filesystem::path& path);

// The one way to save: whatever happens, the file is afterwards either wholly old or wholly new.
void ReplaceFile(const std::filesystem::path& path, std::string_view bytes);

// A file that is not there is no failure.
void RemoveFile(const std::filesystem::path& path);

// The entry of `folder` that has this name, ignoring case; when there is none, the path that a new one would get.
std::filesystem::path FindFile(const std::filesystem::path& folder, const std::filesystem::path& name);

bool IsFolder(const std::filesystem::path& path);

// Creates the folder and any missing folders above it.
void CreateFolder(const std::filesystem::path& path);

// Throws unless ReplaceFile would be allowed to write this file. Changes nothing.
void CheckWritable(const std::filesystem::path& path);

// Differs whenever the file has been replaced or written, so that a parsed copy can be kept until then.
struct FileStamp
{
    uint64_t inode = 0; // 0 for a file that is not there.
    int64_t size = 0;
    int64_t changed = 0;

    static FileStamp Of(const std::filesystem::path& path);
    bool operator==(const FileStamp&) const = default;
};

// Owns a file descriptor.
class Descriptor
{
public:
    explicit Descriptor(int descriptor = -1) : m_descriptor(descriptor) {}
    Descriptor(Descriptor&& other) noexcept : m_descriptor(std::exchange(other.m_descriptor, -1)) {}
    Descriptor& operator=(Descriptor&& other) noexcept
    {
        std::swap(m_descriptor, other.m_descriptor);
        return *this;
    }
    ~Descriptor();

    int Get() const { return m_descriptor; }
    explicit operator bool() const { return m_descriptor >= 0; }

private:
    int m_descriptor;
};

// Keeps other processes and threads out while a file is read, changed and replaced. It waits for its turn, and it
// locks "<path>.lock", because the file itself is exchanged.
class FileLock
{
public:
    explicit FileLock(const std::filesystem::path& path);

private:
    Descriptor m_file;
};

// A log file, created when missing and held without sharing. Opening does not wait for another holder.
class AppendFile
{
public:
    explicit AppendFile(const std::filesystem::path& path);

    bool IsEmpty() const;
    void Write(std::string_view bytes);

private:
    Descriptor m_file;
};

} // namespace platform
