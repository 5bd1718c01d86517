#include "net/RunProgress.h"

RunProgress& RunBytes() {
    static RunProgress progress;
    return progress;
}

void RunProgress::Begin() {
    std::lock_guard<std::mutex> lock(_mutex);
    _knownLeft = 0;
    _unknownLeft = 0;
    _finished = 0;
    _inFile = false;
    _fileDone = 0;
    _fileSize = 0;
    _fileSizeKnown = false;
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
    _inFile = true;
    _fileDone = 0;
    _fileSize = plannedSize;
    _fileSizeKnown = plannedSize > 0;
}

void RunProgress::FileBytes(uint64_t done, uint64_t size) {
    std::lock_guard<std::mutex> lock(_mutex);
    if (!_inFile)
        return; // a transfer outside the plan (a list)
    _fileDone = done;
    // The answer's size wins over the planned one (a package's size in KiB).
    if (size > 0) {
        _fileSize = size;
        _fileSizeKnown = true;
    }
}

void RunProgress::FileEnded() {
    std::lock_guard<std::mutex> lock(_mutex);
    if (!_inFile)
        return;
    _finished += _fileDone;
    if (_fileSizeKnown && _fileSize > 0) {
        _answeredBytes += _fileSize;
        ++_answeredFiles;
    }
    _inFile = false;
    _fileDone = 0;
    _fileSize = 0;
    _fileSizeKnown = false;
}

RunFigures RunProgress::Figures() {
    std::lock_guard<std::mutex> lock(_mutex);
    RunFigures figures;
    figures.doneBytes = _finished + _fileDone;
    uint64_t answered = _answeredBytes;
    size_t answeredFiles = _answeredFiles;
    if (_inFile && _fileSizeKnown) {
        answered += _fileSize;
        ++answeredFiles;
    }
    const bool guessing = _unknownLeft > 0 || (_inFile && !_fileSizeKnown);
    if (guessing && answeredFiles == 0)
        return figures; // nothing to guess from yet
    const uint64_t average = answeredFiles > 0 ? answered / answeredFiles : 0;
    uint64_t total = _finished + _knownLeft + _unknownLeft * average;
    if (_inFile) {
        const uint64_t size = _fileSizeKnown ? _fileSize : average;
        // A file never counts as smaller than what arrived of it.
        total += size > _fileDone ? size : _fileDone;
    }
    if (total == 0 && !_inFile && _finished == 0)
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
