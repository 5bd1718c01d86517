#include "update/UpdateWorkflow.h"

#include "net/BodyCheck.h"
#include "platform/Files.h"
#include "platform/Text.h"
#include "sys/FileHelpers.h"
#include "sys/Log.h"
#include "update/FileMd5.h"
#include "update/HostTextFile.h"
#include "update/LaunchListEntry.h"

#include <cstdio>

bool UpdateWorkflow::SkipUnsafeEntry(const std::wstring& path) {
    if (IsSafeLaunchPath(path))
        return false;
    LogText(L"skipping unsafe launch list entry: " + path);
    return true;
}

bool UpdateWorkflow::FetchLaunchList() {
    std::wstring version;
    if (const auto it = _changedEntries.find(L"launchmd5"); it != _changedEntries.end())
        version = it->second;
    const std::wstring url = AppendVersionQuery(_resourceHost + _launchListName, version);
    const std::wstring localPath = GetTempDirectory() + _launchListFile;
    if (_signed.accepted) {
        // Fetched and checked against the signed manifest before anything was deleted.
        _launchListFetched = true;
        _newLaunchListPath = localPath;
        return true;
    }
    if (_resourceHost.empty()) {
        // Without a resource host the address would be taken for a host name of its
        // own. Nothing is fetched, and a list left by an earlier run is not used.
        LogText(L"no resource host; launch list not fetched");
        platform::DeleteFile(localPath);
        _launchListFetched = false;
    } else {
        BodySizeLimit limit(kLaunchListLimits.maxBytes);
        _launchListFetched = _transfer.DownloadFile(url, localPath, &limit) == 0;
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
    // A list beyond the limits is refused as a whole: applying part of it would take
    // the files it cuts off for deleted.
    if (_launchListFetched) {
        const HostTextRead read = ForEachHostTextEntry(
            localPath, L':', kLaunchListLimits, [](std::wstring&&, std::wstring&&, uint32_t) {});
        if (read != HostTextRead::Read) {
            LogText(L"launch list " + DescribeHostTextRead(read) + L"; not used");
            platform::DeleteFile(localPath);
            _launchListFetched = false;
        }
    }
    _newLaunchListPath = localPath;
    return _launchListFetched;
}

void UpdateWorkflow::CompareLaunchLists(const std::wstring& installDir, std::wstring& outListPath,
                                        bool& outSavedListFound) {
    FetchLaunchList();
    QueueStaleFiles(installDir, outListPath, outSavedListFound);
}

void UpdateWorkflow::QueueStaleFiles(const std::wstring& installDir, std::wstring& outListPath,
                                     bool& outSavedListFound) {
    _newLaunchListPath = GetTempDirectory() + _launchListFile;
    KeyValueMap published;
    ReadHostTextFile(_newLaunchListPath, published, L':', kLaunchListLimits);
    if (installDir.empty()) {
        outListPath.clear();
        return;
    }
    KeyValueMap saved;
    outSavedListFound = ReadHostTextFile(installDir + _launchListFile, saved, L':',
                                         kLaunchListLimits) != HostTextRead::NotOpened;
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

void UpdateWorkflow::QueueAbsentFiles(const std::wstring& listPath) {
    KeyValueMap published;
    ReadHostTextFile(listPath, published, L':', kLaunchListLimits);
    for (const auto& [path, md5] : published) {
        if (!SkipUnsafeEntry(path) && !CanOpenForReading(_installDir + path))
            _downloadQueue.emplace_back(path, md5);
    }
}

KeyValueMap UpdateWorkflow::FindMissingLaunchFiles() {
    KeyValueMap saved;
    ReadHostTextFile(_installDir + _launchListFile, saved, L':', kLaunchListLimits);
    KeyValueMap missing;
    for (const auto& [path, md5] : saved) {
        if (SkipUnsafeEntry(path))
            continue;
        if (!CanOpenForReading(_installDir + path))
            missing.insert(missing.end(), {path, md5});
    }
    return missing;
}

bool UpdateWorkflow::CommitLaunchList(const std::wstring& listPath) {
    const std::wstring saved = _installDir + _launchListFile;
    if (_failedFetches.empty())
        return platform::CopyFile(listPath, saved, false);
    // The files whose fetch failed keep their installed copies, so their entries keep
    // what the saved list said of them: the saved list describes what is on disk, and
    // the next start fetches them again.
    KeyValueMap kept;
    ForEachHostTextEntry(saved, L':', kLaunchListLimits,
                         [this, &kept](std::wstring&& path, std::wstring&& md5, uint32_t) {
                             if (_failedFetches.contains(path))
                                 kept.insert_or_assign(std::move(path), std::move(md5));
                         });
    const std::wstring merged = GetTempDirectory() + L"\\launchmd5.commit.txt";
    bool written = false;
    {
        platform::FileStream out = platform::OpenFile(merged, "wb");
        if (out) {
            bool ok = true;
            auto writeLine = [&](const std::wstring& path, const std::wstring& md5) {
                const std::string line =
                    platform::ToUtf8(path) + ":" + platform::ToUtf8(md5) + "\n";
                ok = ok && std::fwrite(line.data(), 1, line.size(), out.get()) == line.size();
            };
            const HostTextRead read = ForEachHostTextEntry(
                listPath, L':', kLaunchListLimits,
                [&](std::wstring&& path, std::wstring&& md5, uint32_t) {
                    if (!_failedFetches.contains(path)) {
                        writeLine(path, md5);
                    } else if (const auto it = kept.find(path); it != kept.end()) {
                        writeLine(path, it->second);
                    }
                });
            written = ok && read == HostTextRead::Read && std::fclose(out.release()) == 0;
        }
    }
    const bool committed = written && platform::CopyFile(merged, saved, false);
    platform::DeleteFile(merged);
    return committed;
}
