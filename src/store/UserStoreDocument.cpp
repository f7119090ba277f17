#include "store/UserStoreDocument.h"

#include "foundation/Crypto.h"
#include "foundation/Folders.h"
#include "platform/automation/Guid.h"
#include "platform/system/File.h"
#include "platform/system/Lasting.h"
#include "store/Answers.h"
#include "store/UserStoreKey.h"
#include "store/qvFNXStorageIni.h"

#include <mutex>

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kFileName = "vozuvir.xml.crypted";

// The document, with what it was made from.
struct LoadedStore
{
    std::string key;
    std::string ciphertext;
    platform::FileStamp stamp;
    xml::Document document;
};

struct StoreCache
{
    std::mutex mutex;
    LoadedStore loaded;
};

StoreCache& Cache()
{
    static platform::Lasting<StoreCache> cache;
    return *cache;
}

// The file has no checksum. The parser is what notices damage, so it gets the bytes as they are, and its reason is
// left out because it may quote them.
xml::Document Decipher(std::string_view key, std::string_view ciphertext)
{
    xml::Document document = CreateXMLDocument();
    if (const auto error = document.LoadBytes(QV2K3DESDecrypt(key, ciphertext).plaintext))
        throw platform::ComError(error->code, u"Error loading XML: the user store is damaged, or it was written with "
                                              u"another UserStoreKey.");
    std::ranges::for_each(RecordsOf(document), DropSecrets);
    return document;
}

// The stamp is taken first, so that a save in between costs one load too many and never one too few.
void LoadUserStore(LoadedStore& loaded, const fs::path& path, const std::string& key)
{
    const platform::FileStamp stamp = platform::FileStamp::Of(path);
    std::string ciphertext = platform::ReadFile(path);
    if (!loaded.document || key != loaded.key || ciphertext != loaded.ciphertext)
        loaded.document = Decipher(key, ciphertext);
    loaded.key = key;
    loaded.ciphertext = std::move(ciphertext);
    loaded.stamp = stamp;
}

// The result is what the file now holds.
std::string SaveUserStore(const xml::Document& store, const fs::path& path, std::string_view key)
{
    std::string ciphertext = QV2K3DESEncrypt(key, store.XmlUtf8());
    platform::ReplaceFile(path, ciphertext);
    return ciphertext;
}

// A link that leads nowhere, or a file that cannot be examined, is not a missing file.
bool IsMissing(const fs::path& path)
{
    std::error_code error;
    return fs::symlink_status(path, error).type() == fs::file_type::not_found;
}

void MigrateIniStore(const fs::path& path)
{
    // This may ask the host for an error text, so it comes before the lock.
    const xml::Document store = CreateXMLDocument();
    ExportCustomersIni(store.AppendElement(u"Customers"));
    std::ranges::for_each(store.Root().Elements(), AssignNewID);

    const platform::FileLock lock(path);
    if (IsMissing(path)) {
        EnsureUserStoreKey();
        SaveUserStore(store, path, GetUserStoreKey());
    }
}

fs::path ExistingStoreFile()
{
    fs::path path = platform::FindFile(GetDataDir(), kFileName);
    if (IsMissing(path))
        MigrateIniStore(path);
    return path;
}

} // namespace

void ReadUserStore(const std::function<void(const xml::Document& store)>& read)
{
    const fs::path path = ExistingStoreFile();
    const std::string key = GetUserStoreKey();
    const std::lock_guard lock(Cache().mutex);
    LoadedStore& loaded = Cache().loaded;
    if (!loaded.document || key != loaded.key || platform::FileStamp::Of(path) != loaded.stamp)
        LoadUserStore(loaded, path, key);
    read(loaded.document);
}

void ChangeUserStore(const std::function<bool(const xml::Document& store)>& change)
{
    const fs::path path = ExistingStoreFile();
    const std::string key = GetUserStoreKey();
    const platform::FileLock fileLock(path);
    const std::lock_guard lock(Cache().mutex);
    // The document returns to the cache only when it matches the file again.
    LoadedStore loaded = std::exchange(Cache().loaded, {});
    // Two quick saves can leave the same stamp, so a change compares the content.
    LoadUserStore(loaded, path, key);
    if (change(loaded.document)) {
        loaded.ciphertext = SaveUserStore(loaded.document, path, key);
        loaded.stamp = platform::FileStamp::Of(path);
    }
    Cache().loaded = std::move(loaded);
}

std::vector<xml::Node> RecordsOf(const xml::Document& store)
{
    return store.SelectNodes(u"/descendant::Customer");
}

void AssignNewID(const xml::Node& record)
{
    SetElementText(record, u"ID", platform::FormatGuid(platform::NewGuid()));
}
