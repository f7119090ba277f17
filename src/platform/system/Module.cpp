#include "platform/system/Module.h"

#include "platform/automation/ComError.h"
#include "platform/system/CodePage.h"
#include "platform/system/Lasting.h"

#include <fstream>

#include <dlfcn.h>
#include <elf.h>
#include <link.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace platform {
namespace {

// Lines of the form name=value.
constexpr std::string_view kVersionSection = ".tellerwork.version";

thread_local int g_unloadingDepth = 0;

fs::path Resolved(const fs::path& path)
{
    std::error_code error;
    const fs::path resolved = fs::canonical(path, error);
    return error ? path : resolved;
}

// Reads parts of an ELF file. Whatever lies outside the file reads as zeros.
class ImageReader
{
public:
    explicit ImageReader(const fs::path& path) : m_file(path, std::ios::binary) {}

    template <class Record>
    Record Read(uint64_t offset)
    {
        Record record{};
        ReadAt(offset, reinterpret_cast<char*>(&record), sizeof record);
        return record;
    }

    // The text at `offset`, up to its NUL.
    std::string ReadText(uint64_t offset, size_t maxLength)
    {
        std::string text(maxLength, '\0');
        ReadAt(offset, text.data(), maxLength);
        return text.substr(0, text.find('\0'));
    }

    // Whether everything that the loader would map is there. It would crash on a file that was cut short.
    bool IsWhole(uint64_t fileSize)
    {
        const auto header = Read<Elf64_Ehdr>(0);
        for (size_t i = 0; i < header.e_phnum; ++i) {
            const auto segment = Read<Elf64_Phdr>(header.e_phoff + i * sizeof(Elf64_Phdr));
            if (segment.p_offset > fileSize || segment.p_filesz > fileSize - segment.p_offset)
                return false;
        }
        return true;
    }

    std::string ReadVersionSection()
    {
        constexpr size_t kMaxSize = 4096;
        if (!IsModuleImage(ReadText(0, SELFMAG)))
            return {};
        const auto header = Read<Elf64_Ehdr>(0);
        const auto section = [&](size_t i) { return Read<Elf64_Shdr>(header.e_shoff + i * sizeof(Elf64_Shdr)); };
        const uint64_t names = section(header.e_shstrndx).sh_offset;
        for (size_t i = 0; i < header.e_shnum; ++i) {
            const Elf64_Shdr candidate = section(i);
            if (ReadText(names + candidate.sh_name, kVersionSection.size() + 1) == kVersionSection)
                return ReadText(candidate.sh_offset, std::min(candidate.sh_size, kMaxSize));
        }
        return {};
    }

private:
    void ReadAt(uint64_t offset, char* target, size_t size)
    {
        m_file.clear();
        m_file.seekg(static_cast<std::streamoff>(offset)).read(target, static_cast<std::streamsize>(size));
    }

    std::ifstream m_file;
};

void* Load(const fs::path& path)
{
    std::error_code error;
    const uint64_t size = fs::file_size(path, error);
    if (error || !path.is_absolute())
        throw ComError(CO_E_DLLNOTFOUND);
    if (!ImageReader(path).IsWhole(size))
        throw ComError(CO_E_ERRORINDLL);
    void* handle = dlopen(path == ProgramPath() ? nullptr : path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle)
        throw ComError(CO_E_ERRORINDLL, FromUtf8(dlerror())); // NOLINT(concurrency-mt-unsafe): per thread in glibc.
    return handle;
}

} // namespace

UnloadingScope::UnloadingScope()
{
    ++g_unloadingDepth;
}

UnloadingScope::~UnloadingScope()
{
    --g_unloadingDepth;
}

bool UnloadingScope::IsActive()
{
    return g_unloadingDepth > 0;
}

Module::Module(const fs::path& path) : m_handle(Load(path), dlclose) {}

void* Module::FindSymbol(const char* name) const
{
    return dlsym(m_handle.get(), name);
}

fs::path ProgramPath()
{
    return Resolved("/proc/self/exe");
}

fs::path ModulePathOf(const void* address)
{
    Dl_info symbol{};
    void* found = nullptr;
    dladdr1(address, &symbol, &found, RTLD_DL_LINKMAP);
    const auto* module = static_cast<const link_map*>(found);
    return module && module->l_name[0] != '\0' ? Resolved(module->l_name) : ProgramPath();
}

std::vector<fs::path> LoadedModules()
{
    std::vector<fs::path> paths;
    const auto collect = [](dl_phdr_info* module, size_t /*size*/, void* target) {
        // The program has no name here, and the kernel's own library no path.
        if (std::string_view(module->dlpi_name).find('/') != std::string_view::npos)
            static_cast<std::vector<fs::path>*>(target)->emplace_back(module->dlpi_name);
        return 0;
    };
    dl_iterate_phdr(collect, &paths);
    std::ranges::transform(paths, paths.begin(), Resolved);
    return paths;
}

std::u16string ReadVersionValue(const fs::path& path, std::string_view name)
{
    const std::string section = ImageReader(path).ReadVersionSection();
    for (std::string_view rest = section; !rest.empty();) {
        std::string_view line = TakeUntil(rest, '\n');
        if (EqualsNoCase(TakeUntil(line, '='), name))
            return FromUtf8(line);
    }
    return {};
}

bool IsModuleImage(std::string_view bytes)
{
    return bytes.starts_with(ELFMAG);
}

DWORD CurrentThreadId()
{
    return static_cast<DWORD>(gettid());
}

} // namespace platform
