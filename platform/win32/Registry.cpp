#include "platform/Registry.h"

#include "platform/ErrorCodes.h"
#include "platform/Text.h"
#include "platform/Win32Names.h"

namespace platform {

void RegistryKey::KeyCloser::operator()(void* key) const {
    ::RegCloseKey(static_cast<HKEY>(key));
}

long RegistryKey::Open(const std::wstring& subKey) {
    Close();
    HKEY key = nullptr;
    // Writing through a key opened for querying works in the stand-in; ask for both,
    // and settle for reading where writing is not allowed.
    LONG result = ::RegOpenKeyExW(HKEY_CURRENT_USER, subKey.c_str(), 0, KEY_READ | KEY_WRITE, &key);
    if (result == ERROR_ACCESS_DENIED)
        result = ::RegOpenKeyExW(HKEY_CURRENT_USER, subKey.c_str(), 0, KEY_READ, &key);
    if (result != ERROR_SUCCESS)
        return result;
    m_key.reset(key);
    m_open = true;
    return kErrorSuccess;
}

long RegistryKey::Create(const std::wstring& subKey) {
    Close();
    HKEY key = nullptr;
    const LONG result =
        ::RegCreateKeyExW(HKEY_CURRENT_USER, subKey.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                          KEY_READ | KEY_WRITE, nullptr, &key, nullptr);
    if (result != ERROR_SUCCESS)
        return result;
    m_key.reset(key);
    m_open = true;
    return kErrorSuccess;
}

void RegistryKey::Close() {
    m_key.reset();
    m_open = false;
}

long RegistryKey::QueryValue(const std::wstring& name, uint32_t& type, std::vector<uint8_t>& data,
                             size_t bufferSize, size_t* requiredSize) const {
    if (!m_open)
        return ERROR_INVALID_HANDLE;
    std::vector<uint8_t> buffer(bufferSize);
    DWORD valueType = REG_NONE;
    DWORD size = static_cast<DWORD>(bufferSize);
    const LONG result =
        ::RegQueryValueExW(static_cast<HKEY>(m_key.get()), name.c_str(), nullptr, &valueType,
                           buffer.empty() ? nullptr : buffer.data(), &size);
    if (result == ERROR_SUCCESS && buffer.empty() && size > 0) {
        // No buffer at all: the system reports success with the size alone.
        type = valueType;
        if (requiredSize)
            *requiredSize = size;
        data.clear();
        return kErrorMoreData;
    }
    if (result == ERROR_MORE_DATA) {
        type = valueType;
        if (requiredSize)
            *requiredSize = size;
        data.clear();
        return kErrorMoreData;
    }
    if (result != ERROR_SUCCESS)
        return result;
    type = valueType;
    if (requiredSize)
        *requiredSize = size;
    buffer.resize(size);
    data = std::move(buffer);
    return kErrorSuccess;
}

long RegistryKey::SetValue(const std::wstring& name, uint32_t type,
                           const std::vector<uint8_t>& data) {
    if (!m_open)
        return ERROR_INVALID_HANDLE;
    // For a text value whose last character is not zero, the system stores one character
    // more when the memory after the data holds a zero there: the bytes are handed over
    // followed by a non-zero character, so what is stored is exactly what was given.
    std::vector<uint8_t> padded(data);
    padded.push_back(0xFF);
    padded.push_back(0xFF);
    return ::RegSetValueExW(static_cast<HKEY>(m_key.get()), name.c_str(), 0, type, padded.data(),
                            static_cast<DWORD>(data.size()));
}

long RegistryKey::DeleteValue(const std::wstring& name) {
    if (!m_open)
        return ERROR_INVALID_HANDLE;
    return ::RegDeleteValueW(static_cast<HKEY>(m_key.get()), name.c_str());
}

} // namespace platform
