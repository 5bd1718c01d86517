/*
 * Hands a lock's handle from object to object so that one owner closes it.
 */
#include "platform/FileLock.h"

#include <utility>

namespace platform {

FileLock::FileLock(FileLock&& other) noexcept
    : m_handle(std::exchange(other.m_handle, kNone)), m_heldElsewhere(other.m_heldElsewhere) {}

FileLock& FileLock::operator=(FileLock&& other) noexcept {
    // Self-assignment would otherwise release the lock.
    if (this != &other) {
        Release();
        m_handle = std::exchange(other.m_handle, kNone);
        m_heldElsewhere = other.m_heldElsewhere;
    }
    return *this;
}

FileLock::~FileLock() {
    Release();
}

void FileLock::Release() {
    // Set to kNone as it is closed, so a repeated Release does nothing.
    if (m_handle != kNone)
        CloseSystemHandle(std::exchange(m_handle, kNone));
}

} // namespace platform
