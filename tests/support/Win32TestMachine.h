#pragma once
// The parts of a test's machine that Windows has for real, where Linux has the
// stand-in's settings: the registry under HKEY_CURRENT_USER and a data drive D:.
// Header-only; Windows only.
#ifdef _WIN32
#include "platform/Win32Names.h"
#include "tests/support/TempDir.h"

#include <atomic>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <system_error>

namespace testsupport {

// For the scope, HKEY_CURRENT_USER of this process is a fresh, empty key below
// HKCU\Software\VarnoqTests (the whole process: every thread sees it), removed with
// all it holds at the end. Scopes nest: the inner one is made inside the outer one
// and hands the outer one back.
class RegistryOverride {
public:
    RegistryOverride() {
        static std::atomic<unsigned> counter{0};
        m_path = L"Software\\VarnoqTests\\" + std::to_wstring(::GetCurrentProcessId()) + L"-" +
                 std::to_wstring(counter++);
        const LONG made =
            ::RegCreateKeyExW(HKEY_CURRENT_USER, m_path.c_str(), 0, nullptr,
                              REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, &m_key, nullptr);
        if (made != ERROR_SUCCESS) {
            ADD_FAILURE() << "cannot make the test's registry key: " << made;
            m_key = nullptr;
            return;
        }
        m_outer = Current();
        const LONG overridden = ::RegOverridePredefKey(HKEY_CURRENT_USER, m_key);
        EXPECT_EQ(overridden, ERROR_SUCCESS) << "HKEY_CURRENT_USER not redirected";
        Current() = m_key;
    }
    ~RegistryOverride() {
        if (!m_key)
            return;
        ::RegOverridePredefKey(HKEY_CURRENT_USER, m_outer);
        Current() = m_outer;
        ::RegCloseKey(m_key);
        ::RegDeleteTreeW(HKEY_CURRENT_USER, m_path.c_str());
        // The common parent goes when it is empty (fails harmlessly otherwise).
        ::RegDeleteKeyW(HKEY_CURRENT_USER, L"Software\\VarnoqTests");
    }
    RegistryOverride(const RegistryOverride&) = delete;
    RegistryOverride& operator=(const RegistryOverride&) = delete;

private:
    static HKEY& Current() {
        static HKEY current = nullptr;
        return current;
    }

    std::wstring m_path;
    HKEY m_key = nullptr;
    HKEY m_outer = nullptr;
};

// The data drive D: of the test machine: scripts/windows/test.sh links it to a folder
// of the Wine prefix the engine's tests run in, and marks its root. The drive is
// emptied at the start and at the end; a drive without the mark (a real machine's D:)
// is never touched, and the test fails instead. Tests that use it run one at a time
// (ctest resource lock).
class TestDataDrive {
public:
    static constexpr const char* kRoot = "D:";
    static constexpr const char* kMark = "varnoq-test-drive";

    TestDataDrive() : m_marked(HostExists(std::string(kRoot) + "/" + kMark)) {
        if (m_marked)
            Empty();
        else
            ADD_FAILURE() << "D: is not the test drive (it has no " << kMark
                          << " at its root): run through scripts/windows/test.sh";
    }
    ~TestDataDrive() {
        if (m_marked)
            Empty();
    }
    TestDataDrive(const TestDataDrive&) = delete;
    TestDataDrive& operator=(const TestDataDrive&) = delete;

private:
    static void Empty() {
        namespace fs = std::filesystem;
        const fs::path root = std::string(kRoot) + "/";
        std::error_code ec;
        // Tests leave read-only files behind; Windows removes only writable ones.
        for (auto it = fs::recursive_directory_iterator(root, ec);
             !ec && it != fs::recursive_directory_iterator(); it.increment(ec))
            fs::permissions(it->path(), fs::perms::owner_write, fs::perm_options::add, ec);
        for (const auto& entry : fs::directory_iterator(root, ec)) {
            if (entry.path().filename() != kMark)
                fs::remove_all(entry.path(), ec);
        }
    }

    bool m_marked;
};

// A host folder in the form Windows programs are given it (backslashes).
inline std::string WindowsForm(std::string path) {
    for (char& c : path)
        if (c == '/')
            c = '\\';
    return path;
}

} // namespace testsupport
#endif
