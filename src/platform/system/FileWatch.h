// Tells whether a file may have changed, so that a reader can keep what it parsed from it. While nothing happens in
// the file's folder, asking costs no system call: the kernel posts its notices into memory that we share with it.
#pragma once

#include <filesystem>
#include <memory>

namespace platform {

// One caller at a time. A folder that does not exist yet is awaited in the nearest one above it that does.
class FileWatch
{
public:
    explicit FileWatch(std::filesystem::path file);
    FileWatch(const FileWatch&) = delete;
    FileWatch& operator=(const FileWatch&) = delete;
    ~FileWatch();

    // True on the first call, and whenever the file may have been written, replaced or removed since the last one.
    // Where the kernel gives no notices, and for a file that is a symbolic link, always true.
    bool MayHaveChanged();

private:
    class Notices;

    const std::filesystem::path m_file;
    std::unique_ptr<Notices> m_notices;
    bool m_isWatchable = true;
    unsigned m_forks = 0; // Of the process, when the notices were set up: a child must not take its parent's.
};

} // namespace platform
