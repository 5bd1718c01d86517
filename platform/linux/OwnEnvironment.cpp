#include "platform/linux/OwnEnvironment.h"

#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace platform::host {

namespace {

// Written only while the program has a single thread; read from any thread afterwards.
std::vector<std::string>& AddedNames() {
    static std::vector<std::string> names;
    return names;
}

bool IsAdded(const char* entry) {
    for (const std::string& name : AddedNames()) {
        // strncmp stops at the end of a shorter entry: nothing past it is read.
        if (std::strncmp(entry, name.c_str(), name.size()) == 0 && entry[name.size()] == '=')
            return true;
    }
    return false;
}

} // namespace

void SetForOwnHelpers(const char* name, const char* value) {
    if (std::getenv(name) || setenv(name, value, 0) != 0)
        return;
    AddedNames().push_back(name);
}

std::vector<std::string> EnvironmentForOtherPrograms() {
    std::vector<std::string> entries;
    for (char** entry = environ; entry && *entry; ++entry) {
        if (!IsAdded(*entry))
            entries.push_back(*entry);
    }
    return entries;
}

} // namespace platform::host
