#pragma once
// The paths a launch list names, held as hashes (8 bytes a spelling), to tell which files
// of one list another list still names. Windows takes names that differ only in letter
// case for the same file, and so does the launcher: "the same name" ignores ASCII letter
// case, and, to be safe where a case rule beyond ASCII may apply, treats every
// non-ASCII character as alike (a file is then kept rather than deleted).
#include "update/manifest/HostTextFile.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class ListedNames {
public:
    // Reads the paths of the list that admit accepts, within the launch-list limits. On
    // anything but Read it holds nothing.
    HostTextRead Read(const std::wstring& listPath,
                      const std::function<bool(const std::wstring&)>& admit);

    // Adds a path by hand (names that come from elsewhere than a list file); Seal makes
    // the added paths answer.
    void Add(const std::wstring& path);
    void Seal();

    // The list names path in exactly this spelling.
    bool HasSpelling(const std::wstring& path) const;
    // The list names path or a path the file system may take for the same file.
    bool MayName(const std::wstring& path) const;

    // The form MayName compares: ASCII letters lower-cased, '/' as '\', every other
    // non-ASCII character alike.
    static std::wstring LooseForm(const std::wstring& path);

private:
    std::vector<uint64_t> m_spellings; // sorted
    std::vector<uint64_t> m_loose;     // sorted
};
