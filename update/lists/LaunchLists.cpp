#include "update/UpdateWorkflow.h"

#include "net/BodyCheck.h"
#include "net/WebPageAnswer.h"
#include "platform/Files.h"
#include "platform/Md5Stream.h"
#include "platform/Text.h"
#include "sys/FileHelpers.h"
#include "sys/LocalWriteFailure.h"
#include "sys/Log.h"
#include "sys/WindowsNames.h"
#include "update/digests/FileMd5.h"
#include "update/digests/Md5BodyCheck.h"
#include "update/lists/LaunchFileChecks.h"
#include "update/lists/LaunchListEntry.h"
#include "update/lists/ListFileLookUps.h"
#include "update/lists/ListTextHash.h"
#include "update/lists/SavedListIndex.h"
#include "update/manifest/HostTextFile.h"
#include "update/records/EngineRecordNames.h"

#include <cstdio>
#include <functional>
#include <optional>

bool UpdateWorkflow::IsInstallablePath(const std::wstring& path) const {
    return IsSafeLaunchPath(path) && !NamesEngineRecord(path, _versionFileName);
}

bool UpdateWorkflow::SkipUnsafeEntry(const std::wstring& path) {
    if (!IsSafeLaunchPath(path)) {
        if (std::wstring problem = WindowsNameProblem(path); !problem.empty())
            LogText(L"skipping launch list entry " + path + L": " + problem);
        else
            LogText(L"skipping unsafe launch list entry: " + path);
        return true;
    }
    if (!NamesEngineRecord(path, _versionFileName))
        return false;
    if (_recordEntries.insert(path).second)
        LogText(L"skipping launch list entry named like one of the launcher's records: " + path);
    return true;
}

void UpdateWorkflow::RefuseRecordEntries() {
    if (_recordEntries.empty())
        return;
    std::wstring names;
    for (const std::wstring& name : _recordEntries)
        names += (names.empty() ? L"" : L", ") + name;
    NoteFailure(L"the release holds " + names +
                L", named like the launcher's own records; not installed");
}

bool UpdateWorkflow::FetchLaunchList() {
    std::wstring version;
    if (const auto it = _changedEntries.find(L"launchmd5"); it != _changedEntries.end())
        version = it->second;
    const std::wstring url = AppendVersionQuery(_resourceHost + _launchListName, version);
    const std::wstring localPath = TempPath(_launchListFile);
    _fetchedListDigest.clear();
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
        int fetched = 0;
        {
            CallerTellsLocalWriteFailures toldByTheRun; // as for the manifest
            fetched = _transfer.DownloadFile(url, localPath, &limit, &_cdn);
        }
        _launchListFetched = fetched == 0;
        if (TemporaryFolderFailed(fetched, limit))
            _listProblem = _temporaryFolderTrouble;
    }
    // A web page is never a launch list, even where the manifest names no digest: its
    // lines would be taken for files.
    if (_launchListFetched && FileLooksLikeWebPage(localPath)) {
        LogText(L"launch list is a web page; not used");
        platform::DeleteFile(localPath);
        _launchListFetched = false;
        _webPageAnswered = true;
        _listProblem = kWebPageAnswerMessage;
    }
    // A list cut short at a line end, empty or replaced on the way would otherwise be
    // committed with the manifest, and the files it lacks never fetched again. A list
    // beyond the limits is refused as a whole: applying part of it would take the files
    // it cuts off for deleted. One read takes its MD5 and checks the limits.
    _fetchedListDigest.clear();
    if (_launchListFetched) {
        platform::Md5Stream md5;
        const HostTextRead read = CheckHostTextFile(localPath, L':', kLaunchListLimits, &md5);
        uint8_t taken[platform::kMd5DigestSize];
        if (read != HostTextRead::Read) {
            LogText(L"launch list " + DescribeHostTextRead(read) + L"; not used");
            platform::DeleteFile(localPath);
            _launchListFetched = false;
        } else if (!md5.Finish(taken)) {
            LogText(L"launch list could not be digested; not used");
            platform::DeleteFile(localPath);
            _launchListFetched = false;
        } else if (const std::wstring digest = Md5BodyCheck::HexText(taken);
                   !_launchListDigest.empty() && !Md5TextMatches(_launchListDigest, digest)) {
            LogText(L"launch list does not match launchmd5 of the manifest; not used");
            platform::DeleteFile(localPath);
            _launchListFetched = false;
        } else {
            _fetchedListDigest = digest; // also the package record's digest of the list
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
    _newLaunchListPath = TempPath(_launchListFile);
    if (installDir.empty()) {
        outListPath.clear();
        return;
    }
    // The lists are streamed, not mapped: the saved one is held as hashes, the published
    // one is read line by line, and only what is queued is kept as text. A later line of
    // a path replaces what an earlier one decided.
    SavedListIndex saved;
    outSavedListFound = saved.Read(installDir + _launchListFile) != HostTextRead::NotOpened;
    KeyValueMap changed;
    KeyValueMap absent;
    // Whether each entry's MD5 text is the one the saved list gives its path: looked up in
    // the index on two threads (ListFileLookUps.h) while the list is read; decided in file
    // order.
    const HostTextRead read = LookUpListFilesInBatches<bool>(
        _newLaunchListPath, kLaunchListLimits,
        [](const std::wstring&, const std::wstring&) { return true; },
        [&saved](std::span<ListFileEntry<bool>> entries) {
            std::vector<uint64_t> paths;
            std::vector<std::optional<uint64_t>> savedMd5s;
            paths.resize(entries.size());
            savedMd5s.resize(entries.size());
            for (size_t i = 0; i < entries.size(); ++i)
                paths[i] = ListTextHash(entries[i].path);
            saved.Md5TextHashesOf(paths, savedMd5s);
            for (size_t i = 0; i < entries.size(); ++i)
                entries[i].answer = savedMd5s[i] && *savedMd5s[i] == ListTextHash(entries[i].md5);
        },
        [&](std::wstring&& path, std::wstring&& md5, bool, bool&& unchanged) {
            changed.erase(path);
            absent.erase(path);
            if (!unchanged) {
                changed.insert_or_assign(std::move(path), std::move(md5));
            } else if (!SkipUnsafeEntry(path) && !PresentSinceStart(path)) {
                absent.insert_or_assign(std::move(path), std::move(md5));
            }
        });
    if (read != HostTextRead::Read) {
        // A published list beyond the limits names nothing.
        changed.clear();
        absent.clear();
    }
    for (auto& [path, md5] : changed) {
        if (!SkipUnsafeEntry(path))
            _downloadQueue.emplace_back(path, md5);
    }
    for (auto& [path, md5] : absent)
        _downloadQueue.emplace_back(path, md5);
    outListPath = _newLaunchListPath;
}

bool UpdateWorkflow::PresentSinceStart(const std::wstring& path) {
    // The presence pass at the start of the run looked at every entry of the saved
    // list; an unchanged entry is one of them. Once anything was deleted since, the
    // file is looked at again.
    if (_presenceAtStart)
        return !_absentAtStart.contains(path) && !_damagedAtStart.contains(path);
    return !_damagedAtStart.contains(path) && CanOpenForReading(_installDir + path);
}

namespace {

// Whether the files of a run of entries can be opened, looked up in batches.
void LookUpPresence(const std::wstring& installDir, std::span<ListFileEntry<bool>> entries) {
    std::vector<ListFileEntry<bool>*> looked;
    std::vector<std::wstring> paths;
    std::vector<bool> present;
    LookedPaths(installDir, entries, looked, paths);
    CanOpenForReadingMany(paths, present);
    for (size_t i = 0; i < looked.size(); ++i)
        looked[i]->answer = present[i];
}

} // namespace

void UpdateWorkflow::QueueAbsentFiles(const std::wstring& listPath) {
    // Without a saved list nothing tells which present file is right: each is hashed,
    // and the absent and damaged ones are queued (the check after the fetch then answers
    // from these digests).
    KeyValueMap absent;
    LaunchFileChecker checker(_installDir);
    const HostTextRead read = LookUpListFilesInBatches<LaunchFileCheck>(
        listPath, kLaunchListLimits,
        [this](const std::wstring& path, const std::wstring&) { return !SkipUnsafeEntry(path); },
        std::ref(checker),
        [&](std::wstring&& path, std::wstring&& md5, bool looked, LaunchFileCheck&& check) {
            absent.erase(path);
            if (looked && !check.matches)
                absent.insert_or_assign(std::move(path), std::move(md5));
        });
    if (read != HostTextRead::Read)
        return;
    for (auto& [path, md5] : absent)
        _downloadQueue.emplace_back(path, md5);
}

KeyValueMap UpdateWorkflow::FindMissingLaunchFiles() {
    KeyValueMap missing;
    const HostTextRead read = LookUpListFilesInBatches<bool>(
        _installDir + _launchListFile, kLaunchListLimits,
        [this](const std::wstring& path, const std::wstring&) { return !SkipUnsafeEntry(path); },
        [this](std::span<ListFileEntry<bool>> entries) { LookUpPresence(_installDir, entries); },
        [&](std::wstring&& path, std::wstring&& md5, bool looked, bool&& present) {
            if (!looked)
                return;
            if (present)
                missing.erase(path);
            else
                missing.insert_or_assign(std::move(path), std::move(md5));
        });
    if (read != HostTextRead::Read)
        return {};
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
    const std::wstring merged = TempPath(L"launchmd5.commit.txt");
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
