#include "update/LaunchListEntry.h"

#include "platform/FileBatches.h"
#include "platform/Files.h"

#include <atomic>

bool IsSafeLaunchPath(const std::wstring& path) {
    if (path.empty() || path.front() == L'\\' || path.front() == L'/')
        return false;
    if (path.find(L':') != std::wstring::npos || path.find(L'\0') != std::wstring::npos)
        return false;
    size_t begin = 0;
    while (begin <= path.size()) {
        size_t end = path.find_first_of(L"\\/", begin);
        if (end == std::wstring::npos)
            end = path.size();
        if (path.compare(begin, end - begin, L"..") == 0)
            return false;
        begin = end + 1;
    }
    return true;
}

namespace {

std::atomic<uint64_t> g_presenceLookUps{0};

} // namespace

bool CanOpenForReading(const std::wstring& path) {
    g_presenceLookUps.fetch_add(1, std::memory_order_relaxed);
    platform::FileStamp stamp;
    return platform::LookUpReadableFile(path, stamp);
}

void CanOpenForReadingMany(const std::vector<std::wstring>& paths, std::vector<bool>& present) {
    g_presenceLookUps.fetch_add(paths.size(), std::memory_order_relaxed);
    platform::LookUpReadableFiles(paths, present);
}

uint64_t PresenceLookUps() {
    return g_presenceLookUps.load(std::memory_order_relaxed);
}
