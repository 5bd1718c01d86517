#pragma once
// The whole update run's bytes: what the run means to fetch (the package, the queued
// files) and how much of it arrived, so that one percentage covers the run instead of
// starting again with every file.
//
// The engine plans what it will fetch, with each file's size where the manifest or a
// signed list gives it, and marks the start and end of each file; the transfers report
// the current file's bytes as they arrive. A file whose size is not known ahead counts,
// until its answer announces it, as large as the files answered so far on average; the
// total is unknown while no size at all is known.
//
// Several files may be under way at once (one per transfer of the scheduler): each
// thread that fetches has its current file, and the callbacks of its transfers report
// to it wherever they run (ThreadNotes.h).
#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>

struct RunFigures {
    uint64_t doneBytes = 0;
    int64_t totalBytes = -1; // -1: not known yet
    // Whether the total rests on a guess (files whose size is not known yet).
    bool estimated = false;
};

class RunProgress {
public:
    // A new run: nothing planned, nothing done.
    void Begin();
    // Adds files to the plan: those of known size (their sum) and those of unknown size.
    void Plan(uint64_t knownBytes, size_t filesOfUnknownSize);
    // A planned file of the calling thread starts; plannedSize 0 for one of unknown size.
    void FileStarted(uint64_t plannedSize);
    // The calling thread's current file: its bytes so far (a continued file counts what
    // its part holds) and its announced size (0: not announced).
    void FileBytes(uint64_t done, uint64_t size);
    // The calling thread's current file ended, whole or not; what arrived stays done.
    void FileEnded();

    RunFigures Figures();
    // Whole percent of the figures, 0 to 100; -1 while the total is unknown.
    static int Percent(const RunFigures& figures);

private:
    struct FileUnderWay {
        uint64_t done = 0;
        uint64_t size = 0; // announced, else planned, else 0
        bool sizeKnown = false;
    };

    std::mutex _mutex;
    uint64_t _knownLeft = 0;                       // planned bytes of files not started yet
    size_t _unknownLeft = 0;                       // files of unknown size not started yet
    uint64_t _finished = 0;                        // bytes of the files that ended
    std::map<const void*, FileUnderWay> _underWay; // by the thread that fetches it
    uint64_t _answeredBytes = 0;                   // sizes the answers announced, for the average
    size_t _answeredFiles = 0;
};

// The one of the process's update run.
RunProgress& RunBytes();

// One planned file of the run, from its start to its end.
class RunFile {
public:
    RunFile(RunProgress& run, uint64_t plannedSize) : _run(run) { _run.FileStarted(plannedSize); }
    ~RunFile() { _run.FileEnded(); }
    RunFile(const RunFile&) = delete;
    RunFile& operator=(const RunFile&) = delete;

private:
    RunProgress& _run;
};
