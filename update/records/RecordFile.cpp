/*
 * Writes a record through a temporary file, so that readers find the old content or the new. The
 * overload taking bytes wraps them in a writer and uses the other.
 */
#include "update/records/RecordFile.h"

#include "platform/Files.h"
#include "sys/Log.h"

namespace {

// Keeps the separator, so "C:\a.txt" gives "C:\"; a bare name gives ".".
std::wstring FolderOf(const std::wstring& path) {
    const size_t slash = path.find_last_of(L"\\/");
    return slash == std::wstring::npos ? std::wstring(L".") : path.substr(0, slash + 1);
}

} // namespace

bool WriteRecordWhole(const std::wstring& path, const std::string& bytes) {
    return WriteRecordWhole(path, [&bytes](std::FILE* out) {
        return std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
    });
}

bool WriteRecordWhole(const std::wstring& path, const std::function<bool(std::FILE*)>& write) {
    const std::wstring temporary = path + L".new";
    bool written = false;
    {
        platform::FileStream out = platform::OpenFile(temporary, "wb");
        if (out)
            written = write(out.get()) && std::fclose(out.release()) == 0;
    }
    // Flushed before the move: otherwise a power cut could leave the record's name on content that
    // never reached the disk.
    if (written && platform::FlushFileToDisk(temporary) &&
        platform::MoveFileReplacing(temporary, path)) {
        platform::FlushFolderToDisk(FolderOf(path));
        return true;
    }
    platform::DeleteFile(temporary);
    LogText(L"cannot write the record " + path);
    return false;
}
