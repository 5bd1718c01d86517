/*
 * Reserves a uniquely named empty file in the target's folder, lets the caller write through its
 * handle, then renames it over the target or deletes it. The stored temporary path marks
 * ownership: while it is non-empty the object owes a removal, and a successful rename clears it.
 * Create has to come before writing and Commit; leaving scope earlier discards the file.
 */
#include "PendingFile.h"

#include "platform/Process.h"

#include <atomic>

namespace fs = std::filesystem;

namespace publish {

namespace {
std::atomic<unsigned> g_tempCounter{0};
}

PendingFile::~PendingFile() {
    Discard();
}

PendingFile::PendingFile(PendingFile&& other) noexcept
    : m_target(std::move(other.m_target)), m_temp(std::move(other.m_temp)),
      m_handle(std::move(other.m_handle)) {
    // A moved-from path may keep its text, and the source's destructor would then delete the file
    // that now belongs here.
    other.m_temp.clear();
}

PendingFile& PendingFile::operator=(PendingFile&& other) noexcept {
    if (this != &other) {
        Discard();
        m_target = std::move(other.m_target);
        m_temp = std::move(other.m_temp);
        m_handle = std::move(other.m_handle);
        other.m_temp.clear();
    }
    return *this;
}

bool PendingFile::Create(const fs::path& target, std::string& errorText) {
    Discard();
    m_target = target;
    for (int attempt = 0; attempt < 100; ++attempt) {
        // Target version.txt in process 4242 with the counter at 7 gives
        // ".version.txt.publish-4242-7". The counter moves on with each attempt, so a retry tries
        // another name.
        fs::path temp = target.parent_path() / ("." + target.filename().string() + ".publish-" +
                                                std::to_string(platform::GetCurrentProcessId()) +
                                                "-" + std::to_string(g_tempCounter++));
        FileHandle file = FileHandle::CreateNew(temp);
        if (file.IsOpen()) {
            m_temp = temp;
            m_handle = std::move(file);
            return true;
        }
        // Only a name collision is worth another attempt; a different error ends the loop at once.
        if (!platform::HostErrorWasExisting()) {
            errorText = "cannot create " + temp.string() + ": " + platform::HostErrorText();
            return false;
        }
    }
    errorText = "cannot find a free temporary name beside " + target.string();
    return false;
}

bool PendingFile::Commit(std::string& errorText) {
    // Closed before the rename because a late write error can surface here. On failure m_temp
    // stays set, so the destructor still removes the file.
    if (!m_handle.Close()) {
        errorText = "cannot write " + m_temp.string() + ": " + platform::HostErrorText();
        return false;
    }
    if (!platform::ReplaceHostFile(m_temp, m_target)) {
        errorText = "cannot put " + m_target.string() + " in place: " + platform::HostErrorText();
        if (platform::GetHostEntry(m_target, false).kind == platform::HostEntryKind::Folder)
            errorText += " (a folder of that name is in the way; remove it from the site)";
        return false;
    }
    m_temp.clear();
    return true;
}

void PendingFile::Discard() {
    m_handle.Close();
    if (!m_temp.empty()) {
        platform::RemoveHostFile(m_temp);
        m_temp.clear();
    }
}

bool WriteFileAtomically(const fs::path& target, const std::string& text, std::string& errorText) {
    PendingFile file;
    if (!file.Create(target, errorText))
        return false;
    if (!file.Handle().WriteAll(text.data(), text.size()) || !file.Handle().Flush()) {
        errorText = "cannot write " + file.TempPath().string() + ": " + platform::HostErrorText();
        return false;
    }
    return file.Commit(errorText);
}

bool SyncFileSystemOf(const fs::path& folder, std::string& errorText) {
    if (!platform::FlushHostFileSystem(folder)) {
        errorText = "cannot flush " + folder.string() + " to disk: " + platform::HostErrorText();
        return false;
    }
    return true;
}

} // namespace publish
