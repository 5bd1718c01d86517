/*
 * Keeps the path behind a mutex and the expected size in an atomic.
 */
#include "net/CurrentDownload.h"

#include <mutex>

namespace CurrentDownload {

std::atomic<int32_t> expectedKiB{0};

namespace {

std::mutex g_pathLock;
std::wstring g_path;

} // namespace

std::wstring GetPath() {
    std::lock_guard<std::mutex> lock(g_pathLock);
    return g_path;
}

void SetPath(const std::wstring& path) {
    std::wstring copy = path; // allocate outside the lock
    std::lock_guard<std::mutex> lock(g_pathLock);
    // The old text leaves in copy, which is destroyed after the lock is released.
    g_path.swap(copy);
}

} // namespace CurrentDownload
