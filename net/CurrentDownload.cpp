/*
 * Keeps the shown path and the list of downloads under way behind one mutex. A ShownWhileUnderWay
 * appends its entry and takes over the shown path; its end removes that entry by id, since two may
 * share a path.
 */
#include "net/CurrentDownload.h"

#include <mutex>
#include <utility>
#include <vector>

namespace CurrentDownload {

std::atomic<int32_t> expectedKiB{0};

namespace {

std::mutex g_pathLock;
std::wstring g_path;
// The downloads under way, in the order they started.
std::vector<std::pair<uint64_t, std::wstring>> g_underWay;
uint64_t g_lastId = 0;

} // namespace

std::wstring GetPath() {
    std::lock_guard<std::mutex> lock(g_pathLock);
    return g_path;
}

void SetPath(const std::wstring& path) {
    std::wstring copy = path; // allocate outside the lock
    std::lock_guard<std::mutex> lock(g_pathLock);
    g_path.swap(copy);
}

ShownWhileUnderWay::ShownWhileUnderWay(const std::wstring& path) {
    std::lock_guard<std::mutex> lock(g_pathLock);
    m_id = ++g_lastId;
    g_underWay.emplace_back(m_id, path);
    g_path = path;
}

ShownWhileUnderWay::~ShownWhileUnderWay() {
    std::lock_guard<std::mutex> lock(g_pathLock);
    for (auto it = g_underWay.begin(); it != g_underWay.end(); ++it) {
        if (it->first != m_id)
            continue;
        // Only the shown download's end changes the path: with A, then B started, A's end leaves B
        // shown, B's end brings A back.
        const bool shown = it->second == g_path;
        g_underWay.erase(it);
        if (shown && !g_underWay.empty())
            g_path = g_underWay.back().second;
        return;
    }
}

} // namespace CurrentDownload
