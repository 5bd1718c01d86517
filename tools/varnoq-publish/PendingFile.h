#pragma once
// A file written under a temporary name beside its target and renamed into place, so
// a reader (a launcher downloading from the site) sees the old file or the whole new
// one, never a part. Removed again when it is not committed.
#include "FileIo.h"

#include <filesystem>
#include <string>

namespace publish {

class PendingFile {
public:
    PendingFile() = default;
    ~PendingFile();
    PendingFile(PendingFile&& other) noexcept;
    PendingFile& operator=(PendingFile&& other) noexcept;
    PendingFile(const PendingFile&) = delete;
    PendingFile& operator=(const PendingFile&) = delete;

    // Creates an empty temporary file in target's folder (which must exist).
    bool Create(const std::filesystem::path& target, std::string& errorText);

    FileHandle& Handle() { return m_handle; }
    const std::filesystem::path& TempPath() const { return m_temp; }
    const std::filesystem::path& Target() const { return m_target; }

    // Closes the handle and renames the temporary file over the target.
    bool Commit(std::string& errorText);
    void Discard();

private:
    std::filesystem::path m_target;
    std::filesystem::path m_temp;
    FileHandle m_handle;
};

// Writes text to target through a PendingFile, flushed to disk before the rename.
bool WriteFileAtomically(const std::filesystem::path& target, const std::string& text,
                         std::string& errorText);

// Flushes everything written to the file system that holds folder, so a list renamed
// into place afterwards never names data that a crash could still lose.
bool SyncFileSystemOf(const std::filesystem::path& folder, std::string& errorText);

} // namespace publish
