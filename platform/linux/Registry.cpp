/*
 * Keeps registry keys as folders below one store root, with each key's values in a file inside its
 * folder. Open and Create turn a key path into that folder and leave the file's path in m_file and
 * the state in m_open. The value methods return kErrorInvalidHandle until one of the two has
 * succeeded. They go back to the file on each call, so they see what other processes have written.
 */
#include "platform/Registry.h"

#include "platform/ErrorCodes.h"
#include "platform/Text.h"
#include "platform/linux/HostFs.h"
#include "platform/linux/RegistryStore.h"

#include <cerrno>
#include <cstdlib>
#include <sys/stat.h>

namespace platform {

namespace {

std::string StoreRoot() {
    // An environment setting counts only as an absolute path; a relative one would tie the store
    // to the current folder.
    if (const char* setting = std::getenv("VARNOQ_REGISTRY"); setting && setting[0] == '/')
        return setting;
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && xdg[0] == '/')
        return std::string(xdg) + "/varnoq/registry";
    return host::HomeFolder() + "/.config/varnoq/registry";
}

// Key names are compared without regard to case, as Windows does: each component is
// folded and spelled with safe characters only, so it is one plain folder name.
std::string KeyComponent(const std::string& name) {
    static const char hex[] = "0123456789abcdef";
    std::string encoded;
    for (unsigned char c : host::CaseFolded(name)) {
        // Other bytes become % and two hex digits. ".." turns into %2e%2e, so a component can't
        // climb out of the store, and # into %23, so no subkey can take the values file's name.
        if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-') {
            encoded += static_cast<char>(c);
        } else {
            encoded += '%';
            encoded += hex[c >> 4];
            encoded += hex[c & 15];
        }
    }
    return encoded;
}

std::vector<std::string> KeyFolders(const std::wstring& subKey) {
    std::vector<std::string> folders;
    std::string part;
    // The added backslash ends the last component inside the loop. Empty parts are dropped, so an
    // empty subKey yields no folders and stands for the store root itself.
    const std::string text = ToUtf8(subKey) + "\\";
    for (char c : text) {
        if (c != '\\') {
            part += c;
        } else if (!part.empty()) {
            folders.push_back(KeyComponent(part));
            part.clear();
        }
    }
    return folders;
}

bool IsFolder(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Creates path and its missing parents as private folders.
long CreateFolderChain(const std::string& path) {
    if (IsFolder(path))
        return kErrorSuccess;
    const std::string parent = host::ParentOf(path);
    // The recursion ends at the first existing folder or at a path that is its own parent.
    if (parent != path) {
        if (const long result = CreateFolderChain(parent); result != kErrorSuccess)
            return result;
    }
    if (!host::FolderAcceptsChanges(parent))
        return GetLastError();
    // EEXIST is no failure here, since another process may have made the folder meanwhile; the
    // IsFolder check below then tells a folder from a file of that name.
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
        host::SetErrorFromErrno(errno, path);
        return GetLastError();
    }
    return IsFolder(path) ? kErrorSuccess : kErrorAccessDenied;
}

} // namespace

long RegistryKey::Open(const std::wstring& subKey) {
    Close();
    std::string folder = StoreRoot();
    for (const std::string& part : KeyFolders(subKey))
        folder += "/" + part;
    // A key exists when its folder does; the values file may still be absent, as it is right after
    // a new key's Create.
    if (!IsFolder(folder))
        return kErrorFileNotFound;
    m_file = folder + "/" + registry::kValuesFileName;
    m_open = true;
    return kErrorSuccess;
}

long RegistryKey::Create(const std::wstring& subKey) {
    Close();
    std::string folder = StoreRoot();
    for (const std::string& part : KeyFolders(subKey))
        folder += "/" + part;
    if (const long result = CreateFolderChain(folder); result != kErrorSuccess)
        return result;
    m_file = folder + "/" + registry::kValuesFileName;
    m_open = true;
    return kErrorSuccess;
}

void RegistryKey::Close() {
    m_file.clear();
    m_open = false;
}

long RegistryKey::QueryValue(const std::wstring& name, uint32_t& type, std::vector<uint8_t>& data,
                             size_t bufferSize, size_t* requiredSize) const {
    if (!m_open)
        return host::kErrorInvalidHandle;
    const std::vector<registry::StoredValue> values = registry::ReadValues(m_file);
    const registry::StoredValue* value = registry::FindValue(values, ToUtf8(name));
    if (!value)
        return kErrorFileNotFound;
    type = value->type;
    if (requiredSize)
        *requiredSize = value->data.size();
    // type and requiredSize are set by now, so the caller can retry with enough room: 10 stored
    // bytes against a bufferSize of 4 give requiredSize 10 and empty data.
    if (value->data.size() > bufferSize) {
        data.clear();
        return kErrorMoreData;
    }
    data = value->data;
    return kErrorSuccess;
}

long RegistryKey::SetValue(const std::wstring& name, uint32_t type,
                           const std::vector<uint8_t>& data) {
    if (!m_open)
        return host::kErrorInvalidHandle;
    const std::string utf8Name = ToUtf8(name);
    // The lambda edits values freshly read under the folder lock. An existing value keeps its
    // stored spelling and only changes type and data.
    return registry::UpdateValues(m_file, [&](std::vector<registry::StoredValue>& values) {
        registry::StoredValue* value = registry::FindValue(values, utf8Name);
        if (!value) {
            values.push_back({utf8Name, type, data});
        } else {
            value->type = type;
            value->data = data;
        }
        return kErrorSuccess;
    });
}

long RegistryKey::DeleteValue(const std::wstring& name) {
    if (!m_open)
        return host::kErrorInvalidHandle;
    const std::string utf8Name = ToUtf8(name);
    return registry::UpdateValues(m_file, [&](std::vector<registry::StoredValue>& values) {
        const registry::StoredValue* value = registry::FindValue(values, utf8Name);
        // Any result but success makes UpdateValues skip the write.
        if (!value)
            return kErrorFileNotFound;
        values.erase(values.begin() + (value - values.data()));
        return kErrorSuccess;
    });
}

} // namespace platform
