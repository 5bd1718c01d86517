/*
 * Maps Windows drive letters onto host folders, each with a kind and optionally a preset amount of
 * free space. The table starts with C on the home folder, then takes the items of VARNOQ_DRIVES,
 * which may add letters or replace C. Queries go through CurrentDriveTable, which keeps the parsed
 * table and builds it again once HOME or VARNOQ_DRIVES has changed. Only the free space query
 * looks at the file system itself, and only for a drive without a preset amount.
 */
#include "platform/Drives.h"

#include "platform/linux/HostFs.h"

#include <cctype>
#include <cstdlib>
#include <cwctype>
#include <map>
#include <mutex>
#include <sys/statvfs.h>
#include <unistd.h>

namespace platform {

namespace {

std::string WithoutTrailingSlash(std::string dir) {
    // Stops at one character so that the host root stays "/" instead of becoming empty, which
    // ParseItem would refuse.
    while (dir.size() > 1 && dir.back() == '/')
        dir.pop_back();
    return dir;
}

std::optional<DriveKind> ParseKind(const std::string& text) {
    static const std::map<std::string, DriveKind> kinds = {{"fixed", DriveKind::Fixed},
                                                           {"removable", DriveKind::Removable},
                                                           {"remote", DriveKind::Remote},
                                                           {"cdrom", DriveKind::Cdrom},
                                                           {"ramdisk", DriveKind::Ramdisk}};
    const auto it = kinds.find(text);
    if (it == kinds.end())
        return std::nullopt;
    return it->second;
}

// "123", "10G", "512k": bytes, the suffix counting in powers of 1024.
std::optional<uint64_t> ParseSize(const std::string& text) {
    if (text.empty())
        return std::nullopt;
    uint64_t value = 0;
    size_t i = 0;
    for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i) {
        const uint64_t digit = static_cast<uint64_t>(text[i] - '0');
        // Tests before multiplying, since unsigned arithmetic would wrap silently: value * 10 +
        // digit fits exactly when value is at most (UINT64_MAX - digit) / 10.
        if (value > (UINT64_MAX - digit) / 10)
            return std::nullopt;
        value = value * 10 + digit;
    }
    if (i == 0)
        return std::nullopt;
    unsigned shift = 0;
    // Exactly one character may follow the digits, so "10G" gives 10 << 30 = 10737418240 while
    // "10GB" is refused.
    if (i + 1 == text.size()) {
        switch (std::toupper(static_cast<unsigned char>(text[i]))) {
        case 'K':
            shift = 10;
            break;
        case 'M':
            shift = 20;
            break;
        case 'G':
            shift = 30;
            break;
        case 'T':
            shift = 40;
            break;
        default:
            return std::nullopt;
        }
    } else if (i != text.size()) {
        return std::nullopt;
    }
    if (shift && value > (UINT64_MAX >> shift))
        return std::nullopt;
    return value << shift;
}

// One "LETTER=HOSTDIR:KIND[:FREE]" item; the folder may itself hold colons, so the
// kind and free space are taken from the right.
std::optional<Drive> ParseItem(const std::string& item) {
    if (item.size() < 4 || item[1] != '=' || !std::isalpha(static_cast<unsigned char>(item[0])))
        return std::nullopt;
    Drive drive;
    drive.letter = static_cast<wchar_t>(std::toupper(static_cast<unsigned char>(item[0])));
    std::string rest = item.substr(2);
    size_t colon = rest.rfind(':');
    if (colon == std::string::npos)
        return std::nullopt;
    // The last field is tried as a kind first and as a size only if that fails.
    // "D=/srv/a:b:remote:10G" reads 10G as the free space, cuts it off, finds remote as the kind
    // and leaves "/srv/a:b" as the folder.
    std::optional<DriveKind> kind = ParseKind(rest.substr(colon + 1));
    if (!kind) {
        const std::optional<uint64_t> free = ParseSize(rest.substr(colon + 1));
        if (!free)
            return std::nullopt;
        rest.resize(colon);
        colon = rest.rfind(':');
        if (colon == std::string::npos)
            return std::nullopt;
        kind = ParseKind(rest.substr(colon + 1));
        if (!kind)
            return std::nullopt;
        drive.fixedFreeBytes = free;
    }
    drive.hostDir = WithoutTrailingSlash(rest.substr(0, colon));
    if (drive.hostDir.empty() || drive.hostDir[0] != '/')
        return std::nullopt;
    drive.kind = *kind;
    return drive;
}

std::optional<Drive> FindDrive(const std::wstring& root) {
    // Accepts "C:" alone or followed by a separator and anything after it; "C:foo" is refused.
    if (root.size() < 2 || root[1] != L':' ||
        (root.size() > 2 && root[2] != L'\\' && root[2] != L'/'))
        return std::nullopt;
    const wchar_t letter = static_cast<wchar_t>(std::towupper(root[0]));
    for (const Drive& drive : *CurrentDriveTable())
        if (drive.letter == letter)
            return drive;
    return std::nullopt;
}

std::vector<Drive> BuildDriveTable() {
    std::map<wchar_t, Drive> byLetter;
    Drive system;
    system.letter = L'C';
    system.hostDir = WithoutTrailingSlash(host::HomeFolder());
    system.kind = DriveKind::Fixed;
    // Entered before the setting is read, so an item for C replaces it. With a repeated letter the
    // last valid item wins, and the map leaves the table sorted by letter.
    byLetter[L'C'] = system;

    if (const char* setting = std::getenv("VARNOQ_DRIVES")) {
        const std::string text = setting;
        size_t start = 0;
        while (start <= text.size()) {
            size_t end = text.find(';', start);
            if (end == std::string::npos)
                end = text.size();
            // A malformed or empty item is skipped without affecting the others, so a stray or
            // trailing semicolon does no harm.
            if (std::optional<Drive> drive = ParseItem(text.substr(start, end - start)))
                byLetter[drive->letter] = *drive;
            start = end + 1;
        }
    }
    std::vector<Drive> table;
    for (auto& [letter, drive] : byLetter)
        table.push_back(drive);
    return table;
}

} // namespace

std::vector<Drive> DriveTable() {
    return *CurrentDriveTable();
}

std::shared_ptr<const std::vector<Drive>> CurrentDriveTable() {
    // The key is every input of the table; without HOME the account's folder is used,
    // which does not change while the process runs.
    struct Cache {
        std::mutex mutex;
        std::optional<std::string> home;
        std::optional<std::string> drives;
        std::shared_ptr<const std::vector<Drive>> table;
    };
    static Cache* cache = new Cache; // never destroyed: other threads may map paths late
    const auto read = [](const char* name) -> std::optional<std::string> {
        const char* value = std::getenv(name);
        return value ? std::optional<std::string>(value) : std::nullopt;
    };
    std::optional<std::string> home = read("HOME");
    std::optional<std::string> drives = read("VARNOQ_DRIVES");
    std::lock_guard<std::mutex> lock(cache->mutex);
    // Comparing optionals tells an unset variable from an empty one. A change installs a new
    // vector rather than editing the old one, so a caller holding the earlier pointer still sees a
    // consistent table.
    if (!cache->table || cache->home != home || cache->drives != drives) {
        cache->table = std::make_shared<const std::vector<Drive>>(BuildDriveTable());
        cache->home = std::move(home);
        cache->drives = std::move(drives);
    }
    return cache->table;
}

std::vector<std::wstring> LogicalDriveRoots() {
    std::vector<std::wstring> roots;
    for (const Drive& drive : *CurrentDriveTable())
        roots.push_back(std::wstring(1, drive.letter) + L":\\");
    return roots;
}

DriveKind GetDriveKind(const std::wstring& root) {
    // Only a root names a drive here; a folder on it is no root directory.
    const std::optional<Drive> drive = root.size() <= 3 ? FindDrive(root) : std::nullopt;
    return drive ? drive->kind : DriveKind::NoRootDir;
}

bool GetFreeBytesAvailable(const std::wstring& root, uint64_t& freeBytes) {
    const std::optional<Drive> drive = FindDrive(root);
    if (!drive)
        return false;
    // Tests that an amount was given, not its value, so a preset of 0 reports a full drive.
    if (drive->fixedFreeBytes) {
        freeBytes = *drive->fixedFreeBytes;
        return true;
    }
    struct statvfs st {};
    if (::statvfs(drive->hostDir.c_str(), &st) != 0)
        return false;
    // f_bavail counts the blocks open to unprivileged users, in units of f_frsize; widening both
    // first keeps the product in 64 bits.
    freeBytes = static_cast<uint64_t>(st.f_bavail) * static_cast<uint64_t>(st.f_frsize);
    return true;
}

} // namespace platform
