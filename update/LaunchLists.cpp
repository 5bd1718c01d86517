#include "update/UpdateWorkflow.h"

#include "platform/Files.h"
#include "sys/FileHelpers.h"
#include "sys/Log.h"
#include "update/FileMd5.h"
#include "update/LaunchListEntry.h"

bool UpdateWorkflow::SkipUnsafeEntry(const std::wstring& path) {
    if (IsSafeLaunchPath(path))
        return false;
    LogText(L"skipping unsafe launch list entry: " + path);
    return true;
}

void UpdateWorkflow::FetchLaunchList() {
    std::wstring version;
    if (const auto it = _changedEntries.find(L"launchmd5"); it != _changedEntries.end())
        version = it->second;
    const std::wstring url = AppendVersionQuery(_resourceHost + _launchListName, version);
    const std::wstring localPath = GetTempDirectory() + _launchListFile;
    if (_signed.accepted) {
        // Fetched and checked against the signed manifest before anything was deleted.
        _launchListFetched = true;
        _newLaunchListPath = localPath;
        return;
    }
    if (_resourceHost.empty()) {
        // Without a resource host the address would be taken for a host name of its
        // own. Nothing is fetched, and a list left by an earlier run is not used.
        LogText(L"no resource host; launch list not fetched");
        platform::DeleteFile(localPath);
        _launchListFetched = false;
    } else {
        _launchListFetched = _transfer.DownloadFile(url, localPath) == 0;
    }
    // A list cut short at a line end, empty or replaced on the way would otherwise be
    // committed with the manifest, and the files it lacks never fetched again.
    if (_launchListFetched && !_launchListDigest.empty()) {
        std::wstring digest;
        if (ComputeFileMd5(localPath, digest) != FileMd5Result::Computed ||
            !Md5TextMatches(_launchListDigest, digest)) {
            LogText(L"launch list does not match launchmd5 of the manifest; not used");
            platform::DeleteFile(localPath);
            _launchListFetched = false;
        }
    }
    _newLaunchListPath = localPath;
}

void UpdateWorkflow::CompareLaunchLists(const std::wstring& installDir, std::wstring& outListPath,
                                        bool& outSavedListFound) {
    FetchLaunchList();
    _newLaunchListPath = GetTempDirectory() + _launchListFile;
    KeyValueMap published;
    ReadKeyValueFile(_newLaunchListPath, published, L':');
    if (installDir.empty()) {
        outListPath.clear();
        return;
    }
    KeyValueMap saved;
    outSavedListFound = ReadKeyValueFile(installDir + _launchListFile, saved, L':');
    const KeyValueMap changed = DiffKeyValueMaps(published, saved);
    for (const auto& [path, md5] : changed) {
        if (!SkipUnsafeEntry(path))
            _downloadQueue.emplace_back(path, md5);
    }
    for (const auto& [path, md5] : published) {
        if (changed.contains(path) || SkipUnsafeEntry(path))
            continue;
        if (!CanOpenForReading(_installDir + path))
            _downloadQueue.emplace_back(path, md5);
    }
    outListPath = _newLaunchListPath;
}

KeyValueMap UpdateWorkflow::FindMissingLaunchFiles() {
    KeyValueMap saved;
    ReadKeyValueFile(_installDir + _launchListFile, saved, L':');
    KeyValueMap missing;
    for (const auto& [path, md5] : saved) {
        if (SkipUnsafeEntry(path))
            continue;
        if (!CanOpenForReading(_installDir + path))
            missing.insert(missing.end(), {path, md5});
    }
    return missing;
}
