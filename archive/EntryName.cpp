/*
 * Classifies entry names by plain text tests, without touching the disk, and fetches them from
 * minizip.
 */
#include "archive/EntryName.h"

#include <vector>

namespace {

bool IsSeparator(char c) {
    return c == '/' || c == '\\';
}

} // namespace

bool IsFolderEntryName(const std::string& name) {
    return name.empty() || IsSeparator(name.back());
}

bool IsUnsafeEntryName(const std::string& name) {
    if (!name.empty() && IsSeparator(name.front()))
        return true;
    if (name.find(':') != std::string::npos)
        return true;
    size_t partStart = 0;
    // Runs one step past the end so that the last part is compared too: "a/.." is caught there,
    // while "a..b" passes because only a whole part counts.
    for (size_t i = 0; i <= name.size(); ++i) {
        if (i == name.size() || IsSeparator(name[i])) {
            if (name.compare(partStart, i - partStart, "..") == 0)
                return true;
            partStart = i + 1;
        }
    }
    return false;
}

std::string EntryFolderPart(const std::string& name) {
    const size_t last = name.find_last_of("/\\");
    // "a/b\c.txt" gives "a/b".
    return last == std::string::npos ? std::string() : name.substr(0, last);
}

int ReadEntryInfo(unzFile archive, unz_file_info64& info, std::string& name) {
    int err = unzGetCurrentFileInfo64(archive, &info, nullptr, 0, nullptr, 0, nullptr, 0);
    if (err != UNZ_OK)
        return err;
    // The first call only learned the name's length; the extra zero byte ends the string.
    std::vector<char> buffer(info.size_filename + 1, '\0');
    err = unzGetCurrentFileInfo64(archive, &info, buffer.data(), buffer.size(), nullptr, 0, nullptr,
                                  0);
    if (err == UNZ_OK)
        name = buffer.data();
    return err;
}
