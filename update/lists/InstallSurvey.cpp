// The start's look at the installed files: each file of the saved launch list is looked
// up once (as the presence check always did) and its stamp compared with the per-file
// record; a file whose stamp is not the recorded one is hashed, and one that no longer
// matches its MD5 text counts as damaged and is fetched again in this run. After a run
// committed a list, the record is written for it.
#include "update/UpdateWorkflow.h"

#include "platform/Files.h"
#include "sys/Log.h"
#include "update/digests/FileMd5.h"
#include "update/lists/LaunchListEntry.h"
#include "update/lists/ListFileLookUps.h"
#include "update/lists/ListTextHash.h"
#include "update/records/FileRecord.h"
#include "update/records/ReleaseRecord.h"

#include <span>
#include <vector>

namespace {

// The entries of a run that are looked at, with their full paths, and whether each file
// is present and with which stamp.
template <typename Answer> struct StampedEntries {
    std::vector<ListFileEntry<Answer>*> entries;
    std::vector<std::wstring> paths;
    std::vector<bool> present;
    std::vector<platform::FileStamp> stamps;
};

template <typename Answer>
void LookUpStamped(const std::wstring& installDir, std::span<ListFileEntry<Answer>> entries,
                   StampedEntries<Answer>& looked) {
    LookedPaths(installDir, entries, looked.entries, looked.paths);
    CanOpenForReadingMany(looked.paths, looked.present, looked.stamps);
}

// What the survey found of one file.
struct SurveyedFile {
    bool present = false;
    bool hashed = false;  // its stamp was not the recorded one (or every file is hashed)
    bool matches = false; // its content is what the list says
    uint64_t stamp = 0;   // StampKey of its stamp
};

// Looks the entries up and hashes those the record does not vouch for; on either of
// the pass's threads (the record is only read).
void SurveyEntries(const std::wstring& installDir, const KnownFiles& record, bool hashEvery,
                   std::span<ListFileEntry<SurveyedFile>> entries) {
    StampedEntries<SurveyedFile> stamped;
    LookUpStamped(installDir, entries, stamped);
    const auto& looked = stamped.entries;
    const auto& paths = stamped.paths;
    const auto& present = stamped.present;
    const auto& stamps = stamped.stamps;
    std::vector<std::wstring> hashing;
    std::vector<ListFileEntry<SurveyedFile>*> hashed;
    for (size_t i = 0; i < looked.size(); ++i) {
        SurveyedFile& file = looked[i]->answer;
        file.present = present[i];
        if (!file.present)
            continue;
        file.stamp = StampKey(stamps[i]);
        if (!hashEvery &&
            record.Matches(ListTextHash(looked[i]->path), file.stamp, looked[i]->md5)) {
            file.matches = true;
            continue;
        }
        file.hashed = true;
        hashing.push_back(paths[i]);
        hashed.push_back(looked[i]);
    }
    if (hashing.empty())
        return;
    std::vector<FileMd5Answer> answers;
    ComputeFileMd5s(hashing, answers);
    for (size_t i = 0; i < hashed.size(); ++i)
        hashed[i]->answer.matches = answers[i].result == FileMd5Result::Computed &&
                                    Md5TextMatches(hashed[i]->md5, answers[i].hexDigest);
}

} // namespace

bool UpdateWorkflow::SurveyInstalledFiles() {
    _absentAtStart.clear();
    _damagedAtStart.clear();
    _knownAtStart.Clear();
    _savedListDamaged = false;
    _recordStale = false;
    _presenceAtStart = false;
    const std::wstring savedList = _installDir + _launchListFile;
    platform::FileStamp listStamp;
    if (_installDir.empty() || !platform::LookUpReadableFile(savedList, listStamp))
        return false; // no saved list: nothing installed to look at

    // What the record vouches for; with none (or a damaged one, or a damaged release
    // record, or a repair) every file is hashed and the list is fetched.
    KnownFiles record;
    const FileRecordRead recordRead =
        ReadFileRecord(_installDir, SavedListDigest(savedList), record);
    _checkEveryFile = _repair || recordRead != FileRecordRead::Read;
    if (recordRead == FileRecordRead::Damaged)
        LogText(L"the record of installed files is damaged or belongs to another list; every "
                L"file is checked");
    else if (recordRead == FileRecordRead::Missing)
        LogText(L"no record of installed files; every file is checked");
    if (_signed.key != ReleaseKeyState::None && ReleaseRecordDamaged(_installDir)) {
        LogText(L"the release record is damaged; every file is checked");
        _checkEveryFile = true;
    }
    if (_repair)
        LogText(L"repair: every installed file is checked");
    _recordStale = _checkEveryFile;

    size_t entries = 0;
    const HostTextRead read = LookUpListFilesInBatches<SurveyedFile>(
        savedList, kLaunchListLimits,
        [this](const std::wstring& path, const std::wstring&) { return !SkipUnsafeEntry(path); },
        [this, &record](std::span<ListFileEntry<SurveyedFile>> batch) {
            SurveyEntries(_installDir, record, _checkEveryFile, batch);
        },
        [&](std::wstring&& path, std::wstring&& md5, bool looked, SurveyedFile&& file) {
            ++entries;
            if (!looked)
                return;
            // A later line of a path replaces what an earlier one found.
            _absentAtStart.erase(path);
            _damagedAtStart.erase(path);
            if (!file.present) {
                _absentAtStart.insert(std::move(path));
                return;
            }
            _recordStale = _recordStale || file.hashed;
            KnownFile known;
            if (!file.matches || !Md5Key(md5, known.md5)) {
                LogText(L"damaged: " + path);
                _damagedAtStart.insert(std::move(path));
                return;
            }
            // The record vouches for the others already.
            if (!file.hashed)
                return;
            known.path = ListTextHash(path);
            known.stamp = file.stamp;
            _knownAtStart.Add(known);
        });
    // What is known right now: the record, and over it the files hashed just now (a
    // recorded stamp that is no longer a file's own matches nothing).
    record.Absorb(std::move(_knownAtStart));
    _knownAtStart = std::move(record);
    // A saved list that is empty, cut beyond its limits or unreadable tells nothing about
    // the installation: it counts as missing, never as "nothing to check".
    if (read != HostTextRead::Read || entries == 0) {
        LogText(L"the saved launch list is damaged (" +
                (read != HostTextRead::Read ? DescribeHostTextRead(read) : std::wstring(L"empty")) +
                L"); it counts as missing");
        _savedListDamaged = true;
        _absentAtStart.clear();
        _damagedAtStart.clear();
        _knownAtStart.Clear();
        return false;
    }
    _presenceAtStart = true;
    if (!_damagedAtStart.empty())
        LogText(std::to_wstring(_damagedAtStart.size()) +
                L" installed file(s) damaged; fetching them again in this run");
    return !_absentAtStart.empty();
}

namespace {

// A file's record line when its content is what the list says.
struct RecordLine {
    std::string line;
};

} // namespace

void UpdateWorkflow::WriteRecordOfSavedList(const std::wstring& listDigest) {
    const std::wstring savedList = _installDir + _launchListFile;
    platform::FileStamp listStamp;
    if (_installDir.empty() || !platform::LookUpReadableFile(savedList, listStamp))
        return;
    const KnownFiles& known = _knownAtStart;
    const std::wstring& installDir = _installDir;
    const std::wstring digest = listDigest.empty() ? SavedListDigest(savedList) : listDigest;
    const bool written = WriteFileRecord(_installDir, digest, [&](const auto& write) {
        bool ok = true;
        const HostTextRead read = LookUpListFilesInBatches<RecordLine>(
            savedList, kLaunchListLimits,
            [](const std::wstring& path, const std::wstring& md5) {
                return IsSafeLaunchPath(path) && IsMd5Text(md5);
            },
            [&installDir, &known](std::span<ListFileEntry<RecordLine>> entries) {
                // The start's answers where the file is as it was then; the others are
                // hashed (this run's writes answer from the digests taken on the way), and
                // recorded only when still the same file afterwards.
                std::vector<ListFileEntry<RecordLine>*> looked;
                std::vector<std::wstring> paths;
                std::vector<bool> present;
                std::vector<platform::FileStamp> stamps;
                LookedPaths(installDir, entries, looked, paths);
                CanOpenForReadingMany(paths, present, stamps);
                std::vector<std::wstring> hashing;
                std::vector<size_t> hashed;
                for (size_t i = 0; i < looked.size(); ++i) {
                    if (!present[i])
                        continue;
                    if (known.Matches(looked[i]->path, stamps[i], looked[i]->md5)) {
                        looked[i]->answer.line =
                            FileRecordLine(looked[i]->path, looked[i]->md5, stamps[i]);
                        continue;
                    }
                    hashing.push_back(paths[i]);
                    hashed.push_back(i);
                }
                if (hashing.empty())
                    return;
                std::vector<FileMd5Answer> answers;
                ComputeFileMd5s(hashing, answers);
                std::vector<bool> stillPresent;
                std::vector<platform::FileStamp> after;
                CanOpenForReadingMany(hashing, stillPresent, after);
                for (size_t j = 0; j < hashed.size(); ++j) {
                    const size_t i = hashed[j];
                    if (answers[j].result == FileMd5Result::Computed &&
                        Md5TextMatches(looked[i]->md5, answers[j].hexDigest) && stillPresent[j] &&
                        after[j] == stamps[i])
                        looked[i]->answer.line =
                            FileRecordLine(looked[i]->path, looked[i]->md5, stamps[i]);
                }
            },
            [&](std::wstring&&, std::wstring&&, bool, RecordLine&& answer) {
                if (!answer.line.empty())
                    ok = ok && write(answer.line);
            });
        return ok && read == HostTextRead::Read;
    });
    if (!written)
        LogText(L"the record of installed files could not be written");
}
