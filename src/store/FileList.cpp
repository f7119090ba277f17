#include "store/FileList.h"

#include "foundation/Folders.h"
#include "foundation/ModuleInfo.h"
#include "foundation/Settings.h"
#include "foundation/XmlTools.h"
#include "platform/automation/Activation.h"
#include "platform/system/File.h"
#include "platform/system/Module.h"

namespace fs = std::filesystem;

namespace {

struct Component
{
    TextView name; // The trace gives it eight columns.
    const CLSID& clsid;
};

// A module that serves several of these is listed once, under the first name.
constexpr Component kComponents[] = {
    {u"QVFNX", CLSID_FNXBanking},
    {u"Network", CLSID_FNXTransportTCPIP},
    {u"HTTP", CLSID_FNXTransportHTTP},
    {u"WinHTTP", CLSID_FNXTransportWinHTTP},
    {u"PinTan", CLSID_FNXSecurityTAN},
    {u"QVFNXDLG", CLSID_FNXDialogLibrary},
    {u"Records", CLSID_FNXDTAUSFile},
    {u"DTAZV", CLSID_FNXDTAZVFile},
    {u"SWIFT", CLSID_FNXSwiftStatement},
    {u"RDH", CLSID_FNXSecurityRDH},
    {u"DDV", CLSID_FNXSecurityDDV},
    {u"ICC", CLSID_FNXSecurityICC},
    {u"ID2", CLSID_FNXSecurityID2},
    {u"Terminal", CLSID_FNXCardTerminalManager},
    {u"QVFNXFS4", CLSID_FNXFinTS4Converter},
    {u"Scraper", CLSID_WebScraping},
    {u"BlzInfo", CLSID_BlzInfo},
};

struct SystemLibrary
{
    TextView name;
    std::string_view fileStart;
};

constexpr SystemLibrary kSystemLibraries[] = {
    {u"libxml2", "libxml2.so"}, {u"Crypto++", "libcrypto++.so"}, {u"OpenSSL", "libcrypto.so"},
    {u"libssl", "libssl.so"},   {u"libcurl", "libcurl"},         {u"zlib", "libz.so"},
    {u"fmt", "libfmt.so"},      {u"C++", "libstdc++.so"},        {u"libc", "libc.so"},
};

struct Entry
{
    TextView name;
    fs::path path;
};

void AddModuleEntry(std::vector<Entry>& entries, TextView name, const fs::path& path)
{
    std::error_code missing;
    const fs::path file = fs::canonical(path, missing);
    if (!missing && std::ranges::find(entries, file, &Entry::path) == entries.end())
        entries.push_back({name, file});
}

void AddAppletEntry(std::vector<Entry>& entries)
{
    try {
        AddModuleEntry(entries, u"QVFNXCPL", FindAppletFile());
    } catch (const qvCOM::Error&) { // NOLINT(bugprone-empty-catch): a broken installation needs its list most.
    }
}

std::vector<Entry> ProductModules()
{
    std::vector<Entry> entries;
    AddAppletEntry(entries);
    for (const Component& component : kComponents) {
        if (const std::optional<fs::path> path = platform::FindClassModule(component.clsid))
            AddModuleEntry(entries, component.name, *path);
    }
    AddModuleEntry(entries, u"Platform", platform::ModulePathOf(reinterpret_cast<const void*>(&CoCreateInstance)));
    // No program for optical TANs is shipped, but one that the user has named is listed even when it is missing.
    if (const BString program = GetSetting(u"OptTan"); !program.IsEmpty())
        entries.push_back({u"OptTan", platform::ToPath(program)});
    return entries;
}

std::vector<Entry> SystemModules()
{
    std::vector<Entry> entries;
    const std::vector<fs::path> loaded = platform::LoadedModules();
    for (const SystemLibrary& library : kSystemLibraries) {
        for (const fs::path& path : loaded) {
            if (path.filename().native().starts_with(library.fileStart))
                entries.push_back({library.name, path});
        }
    }
    return entries;
}

void AddFileEntry(const xml::Node& group, const Entry& entry, std::optional<platform::Trust> trust)
{
    const xml::Node file = group.AppendElement(u"File");
    SetElementText(file, u"Version", GetFileVersionString(entry.path, "FileVersion"));
    SetElementText(file, u"Description", GetFileVersionString(entry.path, "FileDescription"));
    if (trust && trust != platform::Trust::UnknownFileType)
        SetElementText(file, u"Signatur", trust == platform::Trust::Valid ? u"OK" : u"Error");
    SetElementText(file, u"Filepath", platform::FromPath(entry.path));
    SetElementText(file, u"Modul", entry.name);
}

} // namespace

BString BuildFileList()
{
    const xml::Node answer = CreateXMLDocument().AppendElement(u"FilelistRs");
    SetStatus(answer, kStatusOK, u"OK");

    const std::optional<platform::Certificate> certificate = LoadCertificateResource();
    const xml::Node product = answer.AppendElement(u"QVFNXFiles");
    for (const Entry& entry : ProductModules())
        AddFileEntry(product, entry, CheckModuleSignature(entry.path, certificate));

    const xml::Node system = answer.AppendElement(u"SystemFiles");
    for (const Entry& entry : SystemModules())
        AddFileEntry(system, entry, std::nullopt);
    return answer.Xml();
}
