#include "net/RunProgress.h"

#include "sys/ThreadNotes.h"

namespace {

// The thread a file is fetched for, also when its transfer's callback runs elsewhere.
const void* Fetcher() {
    return &CurrentThreadNotes();
}

} // namespace

RunProgress& RunBytes() {
    static RunProgress progress;
    return progress;
}

void RunProgress::Begin() {
    std::lock_guard<std::mutex> lock(_mutex);
    _knownLeft = 0;
    _unknownLeft = 0;
    _finished = 0;
    _underWay.clear();
    _answeredBytes = 0;
    _answeredFiles = 0;
}

void RunProgress::Plan(uint64_t knownBytes, size_t filesOfUnknownSize) {
    std::lock_guard<std::mutex> lock(_mutex);
    _knownLeft += knownBytes;
    _unknownLeft += filesOfUnknownSize;
}

void RunProgress::FileStarted(uint64_t plannedSize) {
    std::lock_guard<std::mutex> lock(_mutex);
    if (plannedSize > 0)
        _knownLeft -= plannedSize < _knownLeft ? plannedSize : _knownLeft;
    else if (_unknownLeft > 0)
        --_unknownLeft;
    _underWay[Fetcher()] = FileUnderWay{0, plannedSize, plannedSize > 0};
}

void RunProgress::FileBytes(uint64_t done, uint64_t size) {
    std::lock_guard<std::mutex> lock(_mutex);
    const auto file = _underWay.find(Fetcher());
    if (file == _underWay.end())
        return; // a transfer outside the plan (a list)
    file->second.done = done;
    // The answer's size wins over the planned one (a package's size in KiB).
    if (size > 0) {
        file->second.size = size;
        file->second.sizeKnown = true;
    }
}

void RunProgress::FileEnded() {
    std::lock_guard<std::mutex> lock(_mutex);
    const auto file = _underWay.find(Fetcher());
    if (file == _underWay.end())
        return;
    _finished += file->second.done;
    if (file->second.sizeKnown && file->second.size > 0) {
        _answeredBytes += file->second.size;
        ++_answeredFiles;
    }
    _underWay.erase(file);
}

RunFigures RunProgress::Figures() {
    std::lock_guard<std::mutex> lock(_mutex);
    RunFigures figures;
    figures.doneBytes = _finished;
    uint64_t answered = _answeredBytes;
    size_t answeredFiles = _answeredFiles;
    bool guessing = _unknownLeft > 0;
    for (const auto& [fetcher, file] : _underWay) {
        figures.doneBytes += file.done;
        if (file.sizeKnown) {
            answered += file.size;
            ++answeredFiles;
        } else {
            guessing = true;
        }
    }
    if (guessing && answeredFiles == 0)
        return figures; // nothing to guess from yet
    const uint64_t average = answeredFiles > 0 ? answered / answeredFiles : 0;
    uint64_t total = _finished + _knownLeft + _unknownLeft * average;
    for (const auto& [fetcher, file] : _underWay) {
        const uint64_t size = file.sizeKnown ? file.size : average;
        // A file never counts as smaller than what arrived of it.
        total += size > file.done ? size : file.done;
    }
    if (total == 0 && _underWay.empty() && _finished == 0)
        return figures; // nothing planned
    figures.totalBytes = static_cast<int64_t>(total);
    figures.estimated = guessing;
    return figures;
}

int RunProgress::Percent(const RunFigures& figures) {
    if (figures.totalBytes < 0)
        return -1;
    if (figures.totalBytes == 0)
        return 100;
    const uint64_t total = static_cast<uint64_t>(figures.totalBytes);
    if (figures.doneBytes >= total)
        return 100;
    return static_cast<int>(figures.doneBytes * 100 / total);
}
