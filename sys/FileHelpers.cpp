#include "sys/FileHelpers.h"

#include "platform/Files.h"
#include "platform/Process.h"
#include "sys/AsciiLower.h"

#include <mutex>
#include <vector>

namespace {

bool CreateDirectoryChainUnlocked(const std::wstring& path) {
    if (path.size() < 2)
        return false;
    std::wstring folder = path;
    if (folder.back() == L'\\')
        folder.pop_back();
    // A drive such as "C:" cannot be created, only found.
    if (folder.size() <= 3)
        return platform::IsExistingFolder(folder);
    if (platform::IsExistingFolder(folder))
        return true;
    const size_t slash = folder.rfind(L'\\');
    if (slash == std::wstring::npos)
        return false;
    if (!CreateDirectoryChainUnlocked(folder.substr(0, slash)))
        return false;
    // Created here or in the meantime (a doubled trailing backslash names the parent's
    // folder again): it exists, which is what the caller asked for.
    return platform::CreateDirectory(folder) || platform::IsExistingFolder(folder);
}

} // namespace

bool CreateDirectoryChain(const std::wstring& path) {
    // One chain at a time in this process: two threads making the same new folder in two
    // spellings would otherwise each find it missing and make two folders where the
    // names are told apart by case.
    static std::mutex s_making;
    std::lock_guard<std::mutex> lock(s_making);
    return CreateDirectoryChainUnlocked(path);
}

void DeleteDirectoryContentsExcept(const std::wstring& folder,
                                   const std::function<bool(const std::wstring&, bool)>& keep) {
    std::vector<platform::FindEntry> entries;
    if (!platform::FindFiles(folder + L"/*.*", entries))
        return;
    for (const platform::FindEntry& entry : entries) {
        const std::wstring fullPath = folder + L"\\" + entry.name;
        const bool isDotEntry = entry.name == L"." || entry.name == L"..";
        const bool isFolder = (entry.attributes & platform::kFileAttributeDirectory) && !isDotEntry;
        if (keep(fullPath, isFolder))
            continue;
        if (!isFolder) {
            // For the two dot entries this fails, as it should. The entry is deleted as it
            // was found: a lower-cased spelling could name another entry, or lead through
            // a lookalike link to something outside.
            platform::DeleteFile(fullPath);
            continue;
        }
        // A link to a folder is removed as a link; what it leads to lies outside.
        if (!(entry.attributes & platform::kFileAttributeReparsePoint))
            DeleteDirectoryContentsExcept(fullPath, keep);
        platform::RemoveDirectory(fullPath);
    }
}

void DeleteDirectoryContents(const std::wstring& folder, const std::wstring& keep1,
                             const std::wstring& keep2) {
    DeleteDirectoryContentsExcept(folder, [&](const std::wstring& fullPath, bool) {
        if (keep1.empty())
            return false;
        const std::wstring lowerPath = ToLowerAscii(fullPath);
        return lowerPath.find(keep1) != std::wstring::npos ||
               (!keep2.empty() && lowerPath.find(keep2) != std::wstring::npos);
    });
}

std::wstring AppendVersionQuery(const std::wstring& url, const std::wstring& version) {
    return url + L"?v=" + version;
}

namespace {

// The executable's path split at its last backslash.
struct ModulePath {
    std::wstring folder;
    std::wstring fileName;
};

ModulePath SplitModulePath() {
    const std::wstring path = platform::GetModuleFileName();
    const size_t slash = path.rfind(L'\\');
    if (slash == std::wstring::npos)
        return {L"", path};
    return {path.substr(0, slash), path.substr(slash + 1)};
}

} // namespace

std::wstring GetModuleDirectory() {
    return SplitModulePath().folder;
}

std::wstring GetModuleExeName() {
    return SplitModulePath().fileName;
}
