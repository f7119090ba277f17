#include "store/StoreFiles.h"

#include "foundation/Folders.h"
#include "foundation/Hex.h"
#include "platform/system/CodePage.h"
#include "platform/system/File.h"

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kUnsafeInFileNames = "<>:\"/\\|";
constexpr char16_t kEscape = u'~';
constexpr char16_t kFirstWideCharacter = 0x80;
constexpr char16_t kHighestByte = 0xFF;

// Every segment code begins with "H", and no hexadecimal digit does.
bool IsSegmentText(std::string_view bytes)
{
    return bytes.starts_with('H') &&
           std::ranges::all_of(bytes, [](unsigned char c) { return c >= ' ' || c == '\r' || c == '\n'; });
}

bool IsUnsafeInFileNames(char16_t c)
{
    return c < kFirstWideCharacter && kUnsafeInFileNames.find(static_cast<char>(c)) != std::string_view::npos;
}

} // namespace

std::u16string SafeFileNamePart(TextView text)
{
    // Each character that a file name cannot hold, and the escape itself, becomes "~" and its code in two hexadecimal
    // digits, so that no two names meet. Names without them keep the form that existing files have.
    std::u16string safe;
    safe.reserve(text.size());
    for (const char16_t c : text) {
        if (c == kEscape || IsUnsafeInFileNames(c))
            safe += platform::WidenBytes(fmt::format("~{:02X}", static_cast<unsigned>(c)));
        else
            safe += c;
    }
    return safe;
}

std::u16string FoldedFileNamePart(TextView text)
{
    std::u16string folded(text);
    // Only the low byte counted.
    std::ranges::replace_if(
        folded, [](char16_t c) { return kUnsafeInFileNames.find(static_cast<char>(c)) != std::string_view::npos; },
        kEscape);
    return folded;
}

bool FileExistsNonEmpty(const fs::path& path)
{
    std::error_code error;
    return fs::file_size(path, error) > 0 && !error;
}

std::optional<BString> ReadFileAsHex(const fs::path& path)
{
    const std::optional<std::string> bytes = platform::ReadFileIfPresent(path);
    if (!bytes)
        return std::nullopt;
    // Readers take the low byte of each character, so a code page would change the bytes from 0x80 to 0x9F.
    return IsSegmentText(*bytes) ? BString(*bytes) : QVBinToHex(*bytes);
}

std::string BytesOfTextOrHex(TextView text)
{
    if (!text.starts_with(u'H'))
        return QVHexToBin(text);
    std::string bytes;
    bytes.reserve(text.size());
    for (const char16_t c : text)
        bytes += c <= kHighestByte ? static_cast<char>(c) : platform::ToAnsi(std::u16string_view(&c, 1)).front();
    return bytes;
}

DataFolder::DataFolder() : m_path(GetDataDir()) {}

fs::path DataFolder::Find(TextView name)
{
    const fs::path fileName = platform::ToPath(name);
    fs::path path = m_path / fileName;
    std::error_code error;
    if (fs::exists(path, error))
        return path;
    if (!m_entries) {
        m_entries.emplace();
        for (fs::directory_iterator entry(m_path, error), end; !error && entry != end; entry.increment(error))
            m_entries->emplace(entry->path().filename(), entry->path());
    }
    const auto found = m_entries->find(fileName.native());
    return found != m_entries->end() ? found->second : path;
}

FileChanges::~FileChanges()
{
    for (; !m_replaced.empty(); m_replaced.pop_back()) {
        const auto& [path, oldBytes] = m_replaced.back();
        // The failure that led here is the one to report.
        platform::AsResult([&] {
            oldBytes ? platform::ReplaceFile(path, *oldBytes) : platform::RemoveFile(path);
            return S_OK;
        });
    }
}

void FileChanges::Write(const fs::path& path, std::string_view bytes)
{
    Replaced replaced{path, platform::ReadFileIfPresent(path)};
    if (replaced.oldBytes == bytes)
        return;
    m_replaced.reserve(m_replaced.size() + 1);
    platform::ReplaceFile(path, bytes);
    m_replaced.push_back(std::move(replaced));
}

void RemoveFileIfPossible(const fs::path& path)
{
    std::error_code ignored;
    fs::remove(path, ignored);
}
