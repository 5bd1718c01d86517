#include "platform/Paths.h"

#include "platform/Drives.h"
#include "platform/Text.h"
#include "platform/linux/HostFs.h"

#include <cctype>
#include <cstdlib>
#include <sys/stat.h>
#include <vector>

namespace platform {

namespace {

bool IsSeparator(char c) {
    return c == '\\' || c == '/';
}

bool Exists(const std::string& hostPath) {
    struct stat st {};
    return ::lstat(hostPath.c_str(), &st) == 0;
}

std::string Join(const std::string& folder, const std::string& name) {
    if (folder.empty())
        return name;
    if (folder.back() == '/')
        return folder + name;
    return folder + "/" + name;
}

// The entry of folder (host path, "" for the current folder) spelled like name without
// regard to case, through the kept listings of FolderNames.cpp.
bool FindSpelling(const std::string& folder, const std::string& name, std::string& found) {
    struct stat st {};
    if (::stat(folder.empty() ? "." : folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return false;
    return host::FindEntryIgnoringCase(folder, st, name, found);
}

// Joins the components to base, following the existing spelling of each component
// where the given one does not exist; the first missing component and all after it
// are kept as spelled. seen receives what the look-ups learnt about the answer (when
// given); listingFirst: the last name is looked for in its folder's kept listing before
// the system is asked for it (HostFs.h).
std::string Resolve(const std::string& base, const std::vector<std::string>& parts, bool lookUp,
                    host::SeenEntry* seen, bool listingFirst) {
    std::string exact = base;
    for (const std::string& part : parts)
        exact = Join(exact, part);
    if (!lookUp || parts.empty())
        return exact;
    const std::string& last = parts.back();
    const bool plainLast = last != "." && last != "..";
    std::string parent = base;
    for (size_t i = 0; i + 1 < parts.size(); ++i)
        parent = Join(parent, parts[i]);
    struct stat st {};
    bool parentKnown = false;
    bool parentMissing = false;
    if (listingFirst && plainLast) {
        // The folder's status and its kept listing answer without a look at the name.
        parentKnown = ::stat(parent.empty() ? "." : parent.c_str(), &st) == 0;
        parentMissing = !parentKnown;
        if (parentKnown && S_ISDIR(st.st_mode)) {
            std::string found;
            switch (host::FindInKeptListing(parent, st, last, found)) {
            case host::KeptAnswer::Found:
                return Join(parent, found);
            case host::KeptAnswer::Missing:
                if (seen) {
                    seen->state = host::SeenEntry::Missing;
                    seen->folder = st;
                }
                return exact;
            case host::KeptAnswer::Unknown:
                break;
            }
        }
    }
    struct stat entry {};
    if (::lstat(exact.c_str(), &entry) == 0) {
        if (seen) {
            seen->state = host::SeenEntry::Found;
            seen->entry = entry;
        }
        return exact;
    }
    // Most often only the last name is missing (a file about to be made): when its
    // folder exists as spelled, every component before it does, and only that folder is
    // looked through.
    if (parentKnown ||
        (!parentMissing && ::stat(parent.empty() ? "." : parent.c_str(), &st) == 0)) {
        std::string found;
        if (S_ISDIR(st.st_mode) && plainLast &&
            host::FindEntryIgnoringCase(parent, st, last, found))
            return Join(parent, found);
        if (seen && S_ISDIR(st.st_mode) && plainLast) {
            // Missing in every spelling, in a folder that is one.
            seen->state = host::SeenEntry::Missing;
            seen->folder = st;
        }
        return exact;
    }
    std::string current = base;
    for (size_t i = 0; i < parts.size(); ++i) {
        const std::string& part = parts[i];
        const std::string candidate = Join(current, part);
        std::string found;
        if (part == "." || part == ".." || Exists(candidate)) {
            current = candidate;
        } else if (FindSpelling(current, part, found)) {
            current = Join(current, found);
        } else {
            for (size_t j = i; j < parts.size(); ++j)
                current = Join(current, parts[j]);
            return current;
        }
    }
    return current;
}

std::vector<std::string> SplitComponents(const std::string& text) {
    std::vector<std::string> parts;
    std::string part;
    for (char c : text) {
        if (IsSeparator(c)) {
            if (!part.empty())
                parts.push_back(part);
            part.clear();
        } else {
            part += c;
        }
    }
    if (!part.empty())
        parts.push_back(part);
    return parts;
}

std::string RealPathOf(const std::string& hostDir) {
    char* real = ::realpath(hostDir.c_str(), nullptr);
    if (!real)
        return hostDir;
    std::string result = real;
    std::free(real);
    return result;
}

// Length of the drive folder that holds path (0 when none), and the rest after it.
size_t MatchDrive(const std::string& path, const std::string& dir, std::string& rest) {
    if (dir == "/") {
        rest = path.substr(1);
        return 1;
    }
    if (path == dir) {
        rest.clear();
        return dir.size();
    }
    if (path.size() > dir.size() && path.compare(0, dir.size(), dir) == 0 &&
        path[dir.size()] == '/') {
        rest = path.substr(dir.size() + 1);
        return dir.size();
    }
    return 0;
}

std::wstring Backslashed(const std::string& text) {
    std::wstring result = FromUtf8(text);
    for (wchar_t& c : result)
        if (c == L'/')
            c = L'\\';
    return result;
}

// Every part of text from `from` on appended to out (which holds the base) as Resolve
// joins them without looking anything up: paths of long lists are mapped millions of
// times.
void AppendAsSpelled(std::string& out, const std::string& text, size_t from) {
    out.reserve(out.size() + text.size() - from + 1);
    size_t i = from;
    while (i < text.size()) {
        if (IsSeparator(text[i])) {
            ++i;
            continue;
        }
        size_t end = i;
        while (end < text.size() && !IsSeparator(text[end]))
            ++end;
        if (!out.empty() && out.back() != '/')
            out += '/';
        out.append(text, i, end - i);
        i = end;
    }
}

// ToUtf8 into out, whose room is kept: ASCII (nearly every path) byte for byte.
void Utf8Into(const std::wstring& text, std::string& out) {
    out.resize(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<uint32_t>(text[i]);
        if (c >= 0x80) {
            out = ToUtf8(text);
            return;
        }
        out[i] = static_cast<char>(c);
    }
}

std::string MapPath(const std::wstring& windowsPath, bool lookUp, host::SeenEntry* seen = nullptr,
                    bool listingFirst = false) {
    const std::string text = ToUtf8(windowsPath);
    if (text.empty())
        return std::string();
    if (text.size() >= 2 && text[1] == ':' && std::isalpha(static_cast<unsigned char>(text[0]))) {
        const wchar_t letter =
            static_cast<wchar_t>(std::toupper(static_cast<unsigned char>(text[0])));
        for (const Drive& drive : *CurrentDriveTable())
            if (drive.letter == letter)
                return Resolve(drive.hostDir, SplitComponents(text.substr(2)), lookUp, seen,
                               listingFirst);
        return std::string();
    }
    if (IsSeparator(text[0]))
        return Resolve("/", SplitComponents(text), lookUp, seen, listingFirst);
    return Resolve(std::string(), SplitComponents(text), lookUp, seen, listingFirst);
}

} // namespace

std::string ToHostPath(const std::wstring& windowsPath) {
    return MapPath(windowsPath, true);
}

std::string host::ToHostPathSeeing(const std::wstring& windowsPath, SeenEntry& seen,
                                   bool listingFirst) {
    seen = SeenEntry();
    return MapPath(windowsPath, true, &seen, listingFirst);
}

host::AsSpelledMapper::AsSpelledMapper() : m_table(CurrentDriveTable()) {}

void host::AsSpelledMapper::Map(const std::wstring& windowsPath, std::string& hostPath) {
    Utf8Into(windowsPath, m_text);
    const std::string& text = m_text;
    hostPath.clear();
    if (text.empty())
        return;
    if (text.size() >= 2 && text[1] == ':' && std::isalpha(static_cast<unsigned char>(text[0]))) {
        const wchar_t letter =
            static_cast<wchar_t>(std::toupper(static_cast<unsigned char>(text[0])));
        for (const Drive& drive : *m_table)
            if (drive.letter == letter) {
                hostPath = drive.hostDir;
                AppendAsSpelled(hostPath, text, 2);
                return;
            }
        return;
    }
    if (IsSeparator(text[0]))
        hostPath.push_back('/');
    AppendAsSpelled(hostPath, text, 0);
}

std::string host::AsSpelledHostPath(const std::wstring& windowsPath) {
    std::string hostPath;
    AsSpelledMapper().Map(windowsPath, hostPath);
    return hostPath;
}

std::wstring FromHostPath(const std::string& hostPath) {
    if (hostPath.empty())
        return std::wstring();
    std::string path;
    for (char c : hostPath)
        if (c != '/' || path.empty() || path.back() != '/')
            path += c;
    if (path.size() > 1 && path.back() == '/')
        path.pop_back();
    if (path[0] != '/')
        return Backslashed(path);

    size_t best = 0;
    wchar_t letter = 0;
    std::string bestRest;
    for (const Drive& drive : *CurrentDriveTable()) {
        for (const std::string& dir : {drive.hostDir, RealPathOf(drive.hostDir)}) {
            std::string rest;
            const size_t length = MatchDrive(path, dir, rest);
            if (length > best) {
                best = length;
                letter = drive.letter;
                bestRest = rest;
            }
        }
    }
    if (best == 0)
        return Backslashed(path);
    return std::wstring(1, letter) + L":\\" + Backslashed(bestRest);
}

} // namespace platform
