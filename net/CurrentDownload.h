#pragma once
// The process-wide record of the latest download with progress.
#include <atomic>
#include <cstdint>
#include <string>

namespace CurrentDownload {

// Destination of the latest DownloadWithProgress; copied and replaced under a short lock.
std::wstring GetPath();
void SetPath(const std::wstring& path);

// Latest positive expected size in KiB: one aligned 32-bit value read without a lock.
extern std::atomic<int32_t> expectedKiB;

} // namespace CurrentDownload
