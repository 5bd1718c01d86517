#include "archive/UnzipToDirectory.h"

#include "archive/ArchiveSurvey.h"
#include "archive/ArchiveWalk.h"
#include "archive/EntryName.h"
#include "archive/EntryStepChannel.h"
#include "archive/EntryWriter.h"
#include "archive/ExtractReport.h"
#include "platform/Drives.h"
#include "platform/Files.h"
#include "platform/Paths.h"
#include "platform/Text.h"
#include "platform/Thread.h"
#include "platform/ZipFiles.h"
#include "sys/DriveRoom.h"

#include <memory>
#include <new>

namespace {

struct ArchiveCloser {
    void operator()(void* archive) const {
        unzCloseCurrentFile(archive); // an entry still open is closed first
        unzClose(archive);
    }
};
using ArchiveHandle = std::unique_ptr<void, ArchiveCloser>;

// Makes a folder current for the scope and restores the previous one in every case.
class CurrentFolderScope {
public:
    explicit CurrentFolderScope(const std::wstring& folder) {
        m_entered = platform::GetCurrentDirectory(m_saved) && platform::SetCurrentDirectory(folder);
    }
    ~CurrentFolderScope() {
        if (m_entered)
            platform::SetCurrentDirectory(m_saved);
    }
    CurrentFolderScope(const CurrentFolderScope&) = delete;
    CurrentFolderScope& operator=(const CurrentFolderScope&) = delete;
    bool Entered() const { return m_entered; }

private:
    std::wstring m_saved;
    bool m_entered = false;
};

ArchiveHandle OpenArchive(const std::wstring& zipPath) {
    if (platform::IsExistingFolder(zipPath))
        return nullptr;
    return ArchiveHandle(platform::OpenZipForReading(zipPath));
}

// Refuses, before anything is written, an archive holding an entry that cannot be read
// or whose files would not fit on the destination's drive. A directory that cannot be
// walked whole is left to the extraction, which reports where it breaks.
bool ArchiveCanBeExtracted(unzFile archive, const ArchiveSource& source,
                           const std::wstring& destDir, UnzipResult& result) {
    ArchiveSurvey survey;
    if (SurveyArchive(archive, source, survey) != UNZ_OK)
        return true;
    if (!survey.unreadableEntry.empty()) {
        ExtractReport("cannot extract %s: %s is not supported\n", survey.unreadableEntry.c_str(),
                      survey.unreadableReason.c_str());
        result.Fail(UnzipOutcome::Unsupported,
                    L"cannot extract " + platform::FromUtf8(survey.unreadableEntry) + L": " +
                        platform::FromUtf8(survey.unreadableReason) + L" is not supported");
        return false;
    }
    // At no moment does the extraction hold more than this beyond what it started with.
    const uint64_t needed = survey.bytesToAdd + survey.largestBesideOld;
    std::wstring reason;
    if (!FitsOnDrive(destDir, needed, reason)) {
        ExtractReport("%s\n", platform::ToUtf8(reason).c_str());
        result.Fail(UnzipOutcome::DoesNotFit, reason);
        return false;
    }
    return true;
}

} // namespace

bool IsSkippedEntry(const ArchiveSource& source, const std::string& name) {
    if (IsUnsafeEntryName(name))
        return true;
    return source.watcher && !IsFolderEntryName(name) &&
           source.watcher->Refuses(platform::FromUtf8(name));
}

void UnzipResult::Fail(UnzipOutcome failure, const std::wstring& text) {
    if (outcome != UnzipOutcome::Extracted)
        return;
    outcome = failure;
    problem = text;
}

namespace {

// Steps in flight between the threads: each holds at most one chunk of data.
constexpr size_t kStepsInFlight = 16;

// Ends the reading thread on every way out of the walk: a reading thread still waiting
// for room is told to go, and the walk returns only once it has.
class ReadingThreadScope {
public:
    ReadingThreadScope(EntryStepChannel& channel, platform::WorkerThread& thread)
        : m_channel(channel), m_thread(thread) {}
    ~ReadingThreadScope() {
        m_channel.Cancel();
        m_thread.Wait();
    }
    ReadingThreadScope(const ReadingThreadScope&) = delete;
    ReadingThreadScope& operator=(const ReadingThreadScope&) = delete;

private:
    EntryStepChannel& m_channel;
    platform::WorkerThread& m_thread;
};

} // namespace

int ExtractAllEntries(unzFile archive, const ArchiveSource& source, UnzipResult& result,
                      WalkThreads threads) {
    EntryWriter writer(source, result);
    EntryStepChannel channel(kStepsInFlight);
    platform::WorkerThread reading;
    const bool twoThreads =
        threads == WalkThreads::Two && reading.Create(
                                           [archive, &source, &channel] {
                                               // Closed on every way out, so the
                                               // writing side never waits for nothing.
                                               struct CloseAtEnd {
                                                   EntryStepChannel& channel;
                                                   ~CloseAtEnd() { channel.Close(); }
                                               } closeAtEnd{channel};
                                               ReadArchiveEntries(archive, source, channel);
                                               return 0u;
                                           },
                                           false);
    if (twoThreads) {
        ReadingThreadScope scope(channel, reading);
        EntryStep step;
        while (channel.Next(step) && writer.Take(step)) {
        }
    } else {
        ReadArchiveEntries(archive, source, writer);
    }
    writer.Finish();
    return 0;
}

namespace {

// Opening, entering the destination (the files an entry would replace are looked up
// below it) and the survey are the same whether or not the entries are then written.
UnzipResult SurveyAndMaybeExtract(const std::wstring& zipPath, const std::wstring& destDir,
                                  ExtractionWatcher* watcher, bool extract, WalkThreads threads) {
    UnzipResult result;
    ArchiveHandle archive = OpenArchive(zipPath);
    if (!archive) {
        ExtractReport("open zip file failed\n");
        result.Fail(UnzipOutcome::NotOpened, L"the archive cannot be opened");
        return result;
    }
    CurrentFolderScope inDestination(destDir);
    if (!inDestination.Entered()) {
        result.Fail(UnzipOutcome::NotOpened, L"the destination folder cannot be entered");
        return result;
    }
    try {
        ArchiveSource source;
        source.path = zipPath;
        source.watcher = watcher;
        ReadZip64Entries(source.path, source.zip64);
        if (ArchiveCanBeExtracted(archive.get(), source, destDir, result) && extract)
            ExtractAllEntries(archive.get(), source, result, threads);
    } catch (const std::bad_alloc&) {
        ExtractReport("Error allocating memory\n");
        result.Fail(UnzipOutcome::Damaged, L"out of memory while extracting");
    }
    return result;
}

} // namespace

UnzipResult UnzipToDirectory(const std::wstring& zipPath, const std::wstring& destDir,
                             ExtractionWatcher* watcher) {
    return SurveyAndMaybeExtract(zipPath, destDir, watcher, true, WalkThreads::Two);
}

UnzipResult UnzipToDirectory(const std::wstring& zipPath, const std::wstring& destDir,
                             ExtractionWatcher* watcher, WalkThreads threads) {
    return SurveyAndMaybeExtract(zipPath, destDir, watcher, true, threads);
}

UnzipResult SurveyBeforeUnpacking(const std::wstring& zipPath, const std::wstring& destDir) {
    return SurveyAndMaybeExtract(zipPath, destDir, nullptr, false, WalkThreads::One);
}
