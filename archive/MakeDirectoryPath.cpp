/*
 * Tries the whole folder first, which is enough when its parent exists; otherwise walks the path
 * from the left, creating or finding each prefix, and stops at the first that fails.
 */
#include "archive/MakeDirectoryPath.h"

#include "archive/ExtractReport.h"
#include "platform/Files.h"
#include "platform/Text.h"

#include <minizip/unzip.h>

#include <new>

namespace {

bool CreateOrFind(const std::string& folder) {
    const std::wstring wide = platform::FromUtf8(folder);
    return platform::CreateDirectory(wide) || platform::IsExistingFolder(wide);
}

int MakeEachFolder(const std::string& path) {
    std::string buffer = path;
    // back() needs a non-empty string; MakeDirectoryPath has already turned an empty path away.
    if (buffer.back() == '/' || buffer.back() == '\\')
        buffer.pop_back();
    if (!buffer.empty() && platform::CreateDirectory(platform::FromUtf8(buffer)))
        return 1;
    // "a/b/c/" gives "a", "a/b", "a/b/c"; starting at 1 keeps a leading separator from giving an
    // empty part.
    for (size_t i = 1; i <= buffer.size(); ++i) {
        if (i < buffer.size() && buffer[i] != '/' && buffer[i] != '\\')
            continue;
        const std::string part = buffer.substr(0, i);
        if (!CreateOrFind(part)) {
            ExtractReport("couldn't create directory %s\n", part.c_str());
            return 0;
        }
    }
    return 1;
}

} // namespace

int MakeDirectoryPath(const std::string& path) {
    if (path.empty())
        return 0;
    try {
        return MakeEachFolder(path);
    } catch (const std::bad_alloc&) {
        ExtractReport("Error allocating memory\n");
        return UNZ_INTERNALERROR;
    }
}
