#include "archive/UnzipToDirectory.h"

#include "archive/ArchiveWalk.h"
#include "archive/ExtractReport.h"
#include "platform/Files.h"
#include "platform/Paths.h"

#include <memory>
#include <new>

namespace {

struct ArchiveCloser {
    void operator()(void* archive) const {
        unzCloseCurrentFile(archive); // an entry still open is closed first
        unzClose(archive);
    }
};
using ArchiveHandle = std::unique_ptr<void, ArchiveCloser>;

// Makes a folder current for the scope and restores the previous one in every case.
class CurrentFolderScope {
public:
    explicit CurrentFolderScope(const std::wstring& folder) {
        m_entered = platform::GetCurrentDirectory(m_saved) && platform::SetCurrentDirectory(folder);
    }
    ~CurrentFolderScope() {
        if (m_entered)
            platform::SetCurrentDirectory(m_saved);
    }
    CurrentFolderScope(const CurrentFolderScope&) = delete;
    CurrentFolderScope& operator=(const CurrentFolderScope&) = delete;
    bool Entered() const { return m_entered; }

private:
    std::wstring m_saved;
    bool m_entered = false;
};

ArchiveHandle OpenArchive(const std::wstring& zipPath) {
    // The host path in UTF-8 is this platform's ANSI form of the path.
    const std::string hostPath = platform::ToHostPath(zipPath);
    if (hostPath.empty() || platform::IsExistingFolder(zipPath))
        return nullptr;
    return ArchiveHandle(unzOpen64(hostPath.c_str()));
}

} // namespace

int ExtractAllEntries(unzFile archive) {
    unz_global_info64 global{};
    if (unzGetGlobalInfo64(archive, &global) != UNZ_OK)
        return 0;
    for (ZPOS64_T i = 0; i < global.number_entry; ++i) {
        if (ExtractCurrentEntry(archive) != UNZ_OK)
            break;
        if (i + 1 < global.number_entry) {
            const int err = unzGoToNextFile(archive);
            if (err != UNZ_OK) {
                ExtractReport("error %d with zipfile in unzGoToNextFile\n", err);
                break;
            }
        }
    }
    return 0;
}

void UnzipToDirectory(const std::wstring& zipPath, const std::wstring& destDir) {
    ArchiveHandle archive = OpenArchive(zipPath);
    if (!archive) {
        ExtractReport("open zip file failed\n");
        return;
    }
    CurrentFolderScope inDestination(destDir);
    if (!inDestination.Entered())
        return;
    try {
        ExtractAllEntries(archive.get());
    } catch (const std::bad_alloc&) {
        ExtractReport("Error allocating memory\n");
    }
}
