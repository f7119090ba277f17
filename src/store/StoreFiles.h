// The file work of the INI user store: finding files by names that come from outside, and changing several together.
#pragma once

#include "qvcom/qvCOM.h"

#include <filesystem>
#include <map>
#include <optional>
#include <vector>

// Escapes the characters that separate or quote paths, and "~", as "~" and two hexadecimal digits: "a:b" is "a~3Ab".
std::u16string SafeFileNamePart(TextView text);
// The form that older versions gave such a name: each of those characters became "~", so that names could meet.
std::u16string FoldedFileNamePart(TextView text);

bool FileExistsNonEmpty(const std::filesystem::path& path);

// Segment text as it is, and any other content in hexadecimal. Nothing for a missing file; an unreadable one throws.
std::optional<BString> ReadFileAsHex(const std::filesystem::path& path);

// The bytes that either of these two forms stands for.
std::string BytesOfTextOrHex(TextView text);

// Finds the files of the data folder without case. It reads the folder at most once, so it serves one operation.
class DataFolder
{
public:
    DataFolder();

    // For a missing file, the path that a new one would get.
    std::filesystem::path Find(TextView name);

private:
    std::filesystem::path m_path;
    std::optional<std::map<std::string, std::filesystem::path, platform::LessNoCase>> m_entries;
};

// Replaces files, and puts them back as they were unless it is committed.
class FileChanges
{
public:
    FileChanges() = default;
    FileChanges(const FileChanges&) = delete;
    FileChanges& operator=(const FileChanges&) = delete;
    ~FileChanges();

    // A file that has this content already is not touched.
    void Write(const std::filesystem::path& path, std::string_view bytes);
    void Commit() { m_replaced.clear(); }

private:
    struct Replaced
    {
        std::filesystem::path path;
        std::optional<std::string> oldBytes;
    };

    std::vector<Replaced> m_replaced;
};

// For a file whose staying does no harm.
void RemoveFileIfPossible(const std::filesystem::path& path);
