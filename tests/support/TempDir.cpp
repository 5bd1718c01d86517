#include "tests/support/TempDir.h"

#include "platform/Md5Stream.h"
#include "platform/Process.h"

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

namespace fs = std::filesystem;

namespace testsupport {

namespace {

// Sets or removes one variable of this process's environment.
void PutEnvironment(const std::string& name, const std::string* value) {
#ifdef _WIN32
    _putenv_s(name.c_str(), value ? value->c_str() : "");
#else
    if (value)
        setenv(name.c_str(), value->c_str(), 1);
    else
        unsetenv(name.c_str());
#endif
}

} // namespace

TempDir::TempDir() {
    // A new folder with a name nobody can guess: create_directory fails on an existing
    // one, so a name taken meanwhile is never shared.
    static std::atomic<unsigned> counter{0};
    std::random_device random;
    const fs::path base = fs::temp_directory_path();
    for (int attempt = 0; attempt < 100; ++attempt) {
        const fs::path path =
            base / ("varnoq-test-" + std::to_string(platform::GetCurrentProcessId()) + "-" +
                    std::to_string(counter++) + "-" + std::to_string(random()));
        std::error_code ec;
        if (fs::create_directory(path, ec)) {
            fs::permissions(path, fs::perms::owner_all, fs::perm_options::replace, ec);
            m_path = path.generic_string();
            return;
        }
    }
    throw std::runtime_error("cannot create a temporary folder");
}

TempDir::~TempDir() {
    std::error_code ec;
    // Tests make files read-only; give the owner write access back before removing.
    for (auto it = fs::recursive_directory_iterator(m_path, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec))
        fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
    fs::permissions(m_path, fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(m_path, ec);
}

void SetProcessEnvironment(const std::string& name, const std::string& value) {
    PutEnvironment(name, &value);
}

EnvScope::EnvScope(const std::string& name, const std::string& value, bool unset) : m_name(name) {
    if (const char* old = std::getenv(name.c_str())) {
        m_hadOld = true;
        m_old = old;
    }
    PutEnvironment(name, unset ? nullptr : &value);
}

EnvScope::~EnvScope() {
    PutEnvironment(m_name, m_hadOld ? &m_old : nullptr);
}

namespace {

// Host paths in tests are UTF-8 text on every system (on Windows a narrow path would be
// read in the ANSI code page).
fs::path Utf8Path(const std::string& path) {
    return fs::path(std::u8string(path.begin(), path.end()));
}

} // namespace

void WriteHostFile(const std::string& path, const std::string& content) {
    const fs::path p = Utf8Path(path);
    if (p.has_parent_path())
        fs::create_directories(p.parent_path());
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
}

std::string ReadHostFile(const std::string& path) {
    std::ifstream in(Utf8Path(path), std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

bool HostExists(const std::string& path) {
    std::error_code ec;
    return fs::exists(fs::symlink_status(Utf8Path(path), ec));
}

std::string Md5Hex(const std::string& content) {
    platform::Md5Stream md5;
    md5.Update(reinterpret_cast<const uint8_t*>(content.data()), content.size());
    uint8_t digest[platform::kMd5DigestSize] = {};
    md5.Finish(digest);
    static const char* hex = "0123456789abcdef";
    std::string out;
    for (uint8_t b : digest) {
        out += hex[b >> 4];
        out += hex[b & 15];
    }
    return out;
}

} // namespace testsupport
