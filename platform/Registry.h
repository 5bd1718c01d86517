#pragma once
// The registry under HKEY_CURRENT_USER: on Windows the system's own; on Linux a
// per-user store standing in for it. Location there: the setting VARNOQ_REGISTRY (a
// folder), else $XDG_CONFIG_HOME/varnoq/registry (or ~/.config/varnoq/registry). Values keep their
// type and raw bytes; every write is atomic (temporary file and rename). Results are Windows error
// codes.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace platform {

constexpr uint32_t kRegNone = 0;
constexpr uint32_t kRegSz = 1;
constexpr uint32_t kRegExpandSz = 2;
constexpr uint32_t kRegBinary = 3;
constexpr uint32_t kRegDword = 4;

// REG_SZ bytes of a text: UTF-16LE with the terminating zero.
std::vector<uint8_t> RegistryTextBytes(const std::wstring& text);

class RegistryKey {
public:
    RegistryKey() = default;
    ~RegistryKey() = default;
    RegistryKey(RegistryKey&&) = default;
    RegistryKey& operator=(RegistryKey&&) = default;

    // Opens an existing key ("Software\PLOK\Varnoq"); 2 when it does not exist.
    long Open(const std::wstring& subKey);
    // Opens the key, creating it and its parents when missing.
    long Create(const std::wstring& subKey);
    void Close();
    bool IsOpen() const { return m_open; }

    // Queries a value into a buffer of bufferSize bytes. On success type and data are
    // set; data.size() is the stored size. A stored size above bufferSize gives
    // 234 (more data) with type and the stored size in requiredSize; 2 when absent.
    long QueryValue(const std::wstring& name, uint32_t& type, std::vector<uint8_t>& data,
                    size_t bufferSize, size_t* requiredSize = nullptr) const;
    long SetValue(const std::wstring& name, uint32_t type, const std::vector<uint8_t>& data);
    long DeleteValue(const std::wstring& name);

private:
#ifdef _WIN32
    struct KeyCloser {
        void operator()(void* key) const;
    };
    std::unique_ptr<void, KeyCloser> m_key; // the open HKEY
    bool m_open = false;
#else
    std::string m_file; // host file that holds the key's values
    bool m_open = false;
#endif
};

} // namespace platform
