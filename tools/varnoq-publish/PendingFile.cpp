#include "PendingFile.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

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
        fs::path temp = target.parent_path() /
                        ("." + target.filename().string() + ".publish-" + std::to_string(getpid()) +
                         "-" + std::to_string(g_tempCounter++));
        int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd >= 0) {
            m_temp = temp;
            m_handle = FileHandle(fd);
            return true;
        }
        if (errno != EEXIST) {
            errorText = "cannot create " + temp.string() + ": " + std::strerror(errno);
            return false;
        }
    }
    errorText = "cannot find a free temporary name beside " + target.string();
    return false;
}

bool PendingFile::Commit(std::string& errorText) {
    if (!m_handle.Close()) {
        errorText = "cannot write " + m_temp.string() + ": " + std::strerror(errno);
        return false;
    }
    if (rename(m_temp.c_str(), m_target.c_str()) != 0) {
        errorText = "cannot put " + m_target.string() + " in place: " + std::strerror(errno);
        if (errno == EISDIR || errno == ENOTEMPTY || errno == EEXIST)
            errorText += " (a folder of that name is in the way; remove it from the site)";
        return false;
    }
    m_temp.clear();
    return true;
}

void PendingFile::Discard() {
    m_handle.Close();
    if (!m_temp.empty()) {
        unlink(m_temp.c_str());
        m_temp.clear();
    }
}

bool WriteFileAtomically(const fs::path& target, const std::string& text, std::string& errorText) {
    PendingFile file;
    if (!file.Create(target, errorText))
        return false;
    if (!file.Handle().WriteAll(text.data(), text.size()) || fsync(file.Handle().Get()) != 0) {
        errorText = "cannot write " + file.TempPath().string() + ": " + std::strerror(errno);
        return false;
    }
    return file.Commit(errorText);
}

bool SyncFileSystemOf(const fs::path& folder, std::string& errorText) {
    FileHandle dir(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dir.IsOpen() || syncfs(dir.Get()) != 0) {
        errorText = "cannot flush " + folder.string() + " to disk: " + std::strerror(errno);
        return false;
    }
    return true;
}

} // namespace publish
