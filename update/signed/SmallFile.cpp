/*
 * Reads a file into memory in chunks of up to 16 KiB, giving up on a read error or past the limit.
 */
#include "update/signed/SmallFile.h"

#include "platform/Files.h"

bool ReadSmallFile(const std::wstring& path, uint64_t limit, std::string& bytes) {
    platform::ReadOnlyFile file = platform::ReadOnlyFile::Open(path);
    if (!file)
        return false;
    bytes.clear();
    char buffer[16 * 1024];
    for (;;) {
        const int64_t got = file.Read(buffer, sizeof buffer);
        if (got < 0)
            return false;
        if (got == 0)
            return true;
        bytes.append(buffer, static_cast<size_t>(got));
        // Checked after appending: exactly limit bytes pass, and a refused file leaves its partial
        // content in bytes.
        if (bytes.size() > limit)
            return false;
    }
}
