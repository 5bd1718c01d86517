/*
 * Decides which list paths may be used and looks up whether files can be read, singly or in
 * batches. The look-ups add to one process-wide counter, a batch by its number of paths.
 */
#include "update/lists/LaunchListEntry.h"

#include "platform/FileBatches.h"
#include "platform/Files.h"
#include "sys/WindowsNames.h"

#include <atomic>

bool IsSafeLaunchPath(const std::wstring& path) {
    if (path.empty() || path.front() == L'\\' || path.front() == L'/')
        return false;
    // One pass: no drive or stream colon, no NUL, no part that is "..".
    size_t partBegin = 0;
    // The loop runs one step past the end, where a made-up backslash closes the last part. In
    // "a\.." that part begins at 2 and closes at 4, so its length of 2 and its dots refuse it;
    // "a..b" passes this test.
    for (size_t i = 0; i <= path.size(); ++i) {
        const wchar_t c = i < path.size() ? path[i] : L'\\';
        if (c == L':' || c == L'\0')
            return false;
        if (c == L'\\' || c == L'/') {
            if (i - partBegin == 2 && path[partBegin] == L'.' && path[partBegin + 1] == L'.')
                return false;
            partBegin = i + 1;
        }
    }
    return WindowsNameProblem(path).empty();
}

namespace {

std::atomic<uint64_t> g_presenceLookUps{0};

} // namespace

bool CanOpenForReading(const std::wstring& path) {
    // Relaxed order is enough, as the counter orders no other data.
    g_presenceLookUps.fetch_add(1, std::memory_order_relaxed);
    platform::FileStamp stamp;
    return platform::LookUpReadableFile(path, stamp);
}

void CanOpenForReadingMany(const std::vector<std::wstring>& paths, std::vector<bool>& present) {
    g_presenceLookUps.fetch_add(paths.size(), std::memory_order_relaxed);
    platform::LookUpReadableFiles(paths, present);
}

void CanOpenForReadingMany(const std::vector<std::wstring>& paths, std::vector<bool>& present,
                           std::vector<platform::FileStamp>& stamps) {
    g_presenceLookUps.fetch_add(paths.size(), std::memory_order_relaxed);
    platform::LookUpReadableFiles(paths, present, stamps);
}

uint64_t PresenceLookUps() {
    return g_presenceLookUps.load(std::memory_order_relaxed);
}
