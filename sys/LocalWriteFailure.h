#pragma once
// Why the launcher could not write a file of its own (a download's body, a file put in
// place): noted where it happened, on whichever thread, and read by the run that needed
// the file, so that the player hears the cause once ("drive D: is full") instead of a
// transfer's error code for every file.
#include <cstdint>
#include <optional>
#include <string>

enum class LocalWriteTrouble { DiskFull, Denied, Other };

struct LocalWriteFailure {
    LocalWriteTrouble trouble = LocalWriteTrouble::Other;
    std::wstring path;         // the file that could not be written
    uint64_t bytesMissing = 0; // what did not fit, when known (0: not known)
};

// The trouble behind a failed C library write (its errno) or a failed open of this
// system's file layer (its last error code).
LocalWriteTrouble WriteTroubleFromErrno(int error);
LocalWriteTrouble WriteTroubleFromSystemError(long code);

void NoteLocalWriteFailure(const LocalWriteFailure& failure);
// Whether the failure last noted on the calling thread since ForgetNotedOnThisThread is
// one the run tells once with its cause (a full drive, or any failure while a
// CallerTellsLocalWriteFailures lives): the transfer that just failed then shows no
// error box of its own, which would only repeat itself for every file and hide the cause.
bool NotedFailureIsToldByTheRun();
void ForgetNotedOnThisThread();

// For its lifetime on the calling thread, the caller tells every local write failure of
// its transfers itself (the run, of its temporary folder).
class CallerTellsLocalWriteFailures {
public:
    CallerTellsLocalWriteFailures();
    ~CallerTellsLocalWriteFailures();
    CallerTellsLocalWriteFailures(const CallerTellsLocalWriteFailures&) = delete;
    CallerTellsLocalWriteFailures& operator=(const CallerTellsLocalWriteFailures&) = delete;

private:
    bool m_before;
};

// The first full drive noted since ForgetLocalWriteFailures (the start of a run).
std::optional<LocalWriteFailure> FirstFullDrive();
// The first failure noted for a file below folder (a Windows-form path).
std::optional<LocalWriteFailure> FirstLocalWriteFailureUnder(const std::wstring& folder);
void ForgetLocalWriteFailures();
