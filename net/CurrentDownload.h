#pragma once
// The process-wide record of the latest download with progress.
#include <atomic>
#include <cstdint>
#include <string>

namespace CurrentDownload {

// Destination of the latest DownloadWithProgress; copied and replaced under a short lock.
std::wstring GetPath();
void SetPath(const std::wstring& path);

// A download with progress from its start to its end. Several may be under way at once
// (transfers run together): the path shown is the one of the latest started, and when it
// ends, the one of the latest still under way, so that the name the player sees never
// stays on a file that ended while others go on. The last one's path stays after it
// ended.
class ShownWhileUnderWay {
public:
    explicit ShownWhileUnderWay(const std::wstring& path);
    ~ShownWhileUnderWay();
    ShownWhileUnderWay(const ShownWhileUnderWay&) = delete;
    ShownWhileUnderWay& operator=(const ShownWhileUnderWay&) = delete;

private:
    uint64_t m_id;
};

// Latest positive expected size in KiB: one aligned 32-bit value read without a lock.
extern std::atomic<int32_t> expectedKiB;

} // namespace CurrentDownload
