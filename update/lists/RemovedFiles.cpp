// What a new release no longer has goes once its files are in: the files that the
// previously installed list named and the new one does not, and the folders they leave
// empty. A file that no list named (the player's screenshots, the game's own settings)
// is never touched. A file renamed only in letter case takes the new list's spelling. What a
// run about to install names that the installed list lacks is recorded first
// (IncomingNames.h), so that a run stopped halfway leaves nothing a later list cannot name.
#include "update/UpdateWorkflow.h"

#include "platform/Files.h"
#include "sys/AsciiLower.h"
#include "sys/Log.h"
#include "update/lists/ListedNames.h"
#include "update/manifest/HostTextFile.h"
#include "update/records/IncomingNames.h"

#include <set>
#include <vector>

namespace {

constexpr const wchar_t* kCaseRenameSuffix = L".varnoq-case";

size_t LastSeparator(const std::wstring& path, size_t before) {
    return before == 0 ? std::wstring::npos : path.find_last_of(L"\\/", before - 1);
}

} // namespace

void UpdateWorkflow::RemoveEmptyFoldersOf(const std::wstring& path) {
    // Each folder on the way up that is empty now; the first that is not (it holds other
    // files, listed or the player's) ends it.
    for (size_t end = LastSeparator(path, path.size()); end != std::wstring::npos && end > 0;
         end = LastSeparator(path, end)) {
        if (!platform::RemoveDirectory(_installDir + path.substr(0, end)))
            break;
    }
}

void UpdateWorkflow::TakeListSpelling(const std::wstring& path) {
    const size_t slash = LastSeparator(path, path.size());
    const std::wstring folder = slash == std::wstring::npos
                                    ? _installDir.substr(0, _installDir.size() - 1)
                                    : _installDir + path.substr(0, slash);
    const std::wstring name = slash == std::wstring::npos ? path : path.substr(slash + 1);
    std::vector<platform::FindEntry> entries;
    if (!platform::FindFiles(folder + L"\\*", entries))
        return;
    std::wstring found;
    const std::wstring lowerName = ToLowerAscii(name);
    for (const platform::FindEntry& entry : entries) {
        if (entry.name == name)
            return; // spelled as the list spells it already
        if (!(entry.attributes & platform::kFileAttributeDirectory) &&
            ToLowerAscii(entry.name) == lowerName)
            found = entry.name;
    }
    if (found.empty())
        return;
    // Through a name of its own: on a file system that ignores letter case, a rename to
    // the new spelling alone would find the old file and keep its name.
    const std::wstring from = folder + L"\\" + found;
    const std::wstring aside = _installDir + path + kCaseRenameSuffix;
    if (!platform::MoveFileReplacing(from, aside)) {
        LogText(L"cannot rename " + from + L" to the list's spelling " + path);
        return;
    }
    if (!platform::MoveFileReplacing(aside, _installDir + path)) {
        platform::MoveFileReplacing(aside, from);
        LogText(L"cannot rename " + from + L" to the list's spelling " + path);
        return;
    }
    LogText(L"renamed " + found + L" to the list's spelling " + path);
}

void UpdateWorkflow::RecordNamesAboutToBeInstalled(const std::wstring& listPath) {
    // The names the installed list does not have yet: if this run stops before it commits
    // its list, the next one still knows that they may be there.
    const auto installable = [this](const std::wstring& path) { return IsInstallablePath(path); };
    // A first installation named nothing before: there is nothing a later list could
    // fail to name that it would not name itself.
    _installedNamesRead =
        !_installDir.empty() &&
        _installedNames.Read(_installDir + _launchListFile, installable) == HostTextRead::Read;
    if (!_installedNamesRead)
        return;
    const ListedNames& installed = _installedNames;
    RecordIncomingNames(_installDir, [&](const std::function<void(const std::wstring&)>& add) {
        ForEachHostTextEntry(listPath, L':', kLaunchListLimits,
                             [&](std::wstring&& path, std::wstring&&, uint32_t) {
                                 if (installable(path) && !installed.HasSpelling(path))
                                     add(path);
                             });
    });
}

void UpdateWorkflow::RemoveFilesNoLongerListed(const std::wstring& listPath) {
    if (_installDir.empty())
        return;
    const std::wstring savedList = _installDir + _launchListFile;
    const auto installable = [this](const std::wstring& path) { return IsInstallablePath(path); };
    ListedNames newNames;
    if (newNames.Read(listPath, installable) != HostTextRead::Read)
        return;
    // What the installed list named, and what a stopped run may have put in place.
    std::set<std::wstring> removed;
    const auto consider = [&](const std::wstring& path) {
        if (installable(path) && !newNames.MayName(path))
            removed.insert(path);
    };
    // The installed list is read once per run when it was already (it changes only when
    // this run commits its own).
    const bool savedRead =
        _installedNamesRead || _installedNames.Read(savedList, installable) == HostTextRead::Read;
    const ListedNames& oldNames = _installedNames;
    if (savedRead)
        ForEachHostTextEntry(
            savedList, L':', kLaunchListLimits,
            [&](std::wstring&& path, std::wstring&&, uint32_t) { consider(path); });
    ForEachIncomingName(_installDir, consider);
    for (const std::wstring& path : removed) {
        if (!platform::DeleteFile(_installDir + path)) {
            if (platform::GetFileAttributes(_installDir + path) != platform::kInvalidFileAttributes)
                LogText(L"cannot remove " + path + L", which the release no longer has");
            continue;
        }
        LogText(L"removed " + path + L": the release no longer has it");
        RemoveEmptyFoldersOf(path);
    }
    if (!savedRead)
        return;
    ForEachHostTextEntry(
        listPath, L':', kLaunchListLimits, [&](std::wstring&& path, std::wstring&&, uint32_t) {
            if (installable(path) && !oldNames.HasSpelling(path) && oldNames.MayName(path))
                TakeListSpelling(path);
        });
}
