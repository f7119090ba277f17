#include "foundation/TraceFile.h"

#include "foundation/Settings.h"
#include "foundation/XmlTools.h"
#include "platform/system/CodePage.h"
#include "platform/system/File.h"
#include "platform/system/Folders.h"
#include "platform/system/Lasting.h"

#include <mutex>

namespace fs = std::filesystem;

namespace {

constexpr size_t kRuleLength = 132;
constexpr size_t kMaxModuleLineLength = 598; // Without its line end.
constexpr std::string_view kTitle = "------------------QVFNX version information";

thread_local bool g_isFetchingModules = false;

fs::path ChoosePath()
{
    if (const BString configured = GetSetting(u"HbciLogFile"); !configured.IsEmpty())
        return platform::ToPath(configured);
    const fs::path documents = platform::DocumentsFolder();
    return (platform::IsFolder(documents) ? documents : platform::HomeFolder()) / "HBCILOG.TXT";
}

std::string ModuleLine(std::u16string_view module, std::u16string_view version, std::u16string_view signature,
                       std::u16string_view description, std::u16string_view path)
{
    const BString line = Format(u"{:8} {:43} {:8} {:60} {}", module, version, signature, description, path);
    return platform::ToAnsi(line.View().substr(0, kMaxModuleLineLength)) + "\r\n";
}

std::string ModuleLines()
{
    const auto hub = CreateInstance<IFNXStorage>(CLSID_FNXStorage);
    const xml::Document answer = LoadXML(Call(hub, &IFNXStorage::Execute, 0, u"<FilelistRq/>"));
    CheckStatusCode(answer);

    std::string lines;
    for (const xml::Node& file : answer.SelectNodes(u"//File")) {
        const auto column = [&](TextView name) { return std::u16string(GetNodeText(file, name).View()); };
        lines += ModuleLine(column(u"Modul"), column(u"Version"), column(u"Signatur"), column(u"Description"),
                            column(u"Filepath"));
    }
    return lines + std::string(kRuleLength, '-') + "\r\n";
}

// Empty when the list cannot be had.
std::string FetchModuleLines() noexcept
{
    std::string lines;
    g_isFetchingModules = true;
    try {
        lines = ModuleLines();
    } catch (...) {
        lines.clear();
    }
    g_isFetchingModules = false;
    return lines;
}

std::string VersionHeader()
{
    return fmt::format("{:-<{}}\r\n", kTitle, kRuleLength) +
           ModuleLine(u"Modul", u"Version", u"Signatur", u"Beschreibung", u"Dateiname") + FetchModuleLines();
}

// The threads of this process take turns, so that none of them loses a text.
class TraceFile
{
public:
    // False, and nothing is written, when the file is empty and no header is given.
    bool Append(std::string_view header, std::string_view bytes)
    {
        const std::lock_guard lock(m_mutex);
        platform::AppendFile file(m_path);
        if (file.IsEmpty()) {
            if (header.empty())
                return false;
            file.Write(header);
        }
        file.Write(bytes);
        return true;
    }

private:
    const fs::path m_path = ChoosePath();
    std::mutex m_mutex;
};

} // namespace

void WriteTrace(std::string_view bytes) noexcept
{
    if (g_isFetchingModules)
        return;
    try {
        static platform::Lasting<TraceFile> file;
        // The header is made between two turns, because its request may reach the host.
        if (!file->Append({}, bytes))
            file->Append(VersionHeader(), bytes);
    } catch (...) {
        // The log is the only place where this failure could be told.
        return;
    }
}
