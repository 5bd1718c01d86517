#pragma once
// A fresh host folder per test, removed at the end, and environment scopes.
#include <string>

namespace testsupport {

class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& Path() const { return m_path; } // host path, no trailing '/'
    std::string operator/(const std::string& relative) const { return m_path + "/" + relative; }

private:
    std::string m_path;
};

// Sets (or with unset, removes) an environment variable for the scope.
class EnvScope {
public:
    EnvScope(const std::string& name, const std::string& value, bool unset = false);
    ~EnvScope();
    EnvScope(const EnvScope&) = delete;
    EnvScope& operator=(const EnvScope&) = delete;

private:
    std::string m_name;
    std::string m_old;
    bool m_hadOld = false;
};

// Sets an environment variable for the rest of the process.
void SetProcessEnvironment(const std::string& name, const std::string& value);

// Small file helpers on host paths.
void WriteHostFile(const std::string& path, const std::string& content); // creates folders
std::string ReadHostFile(const std::string& path);                      // "" when missing
bool HostExists(const std::string& path);
std::string Md5Hex(const std::string& content);

} // namespace testsupport
