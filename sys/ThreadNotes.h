#pragma once
// What a thread notes about its own transfers while they run (the cause of a write that
// failed, whether the body began as a web page), read back by that thread once the
// transfer ended. A transfer that runs on another thread (the transfer scheduler's)
// notes to the thread that asked for it: its callbacks hold a NoteForThread.
#include "sys/LocalWriteFailure.h"

#include <optional>
#include <string>
#include <vector>

struct ThreadNotes {
    std::optional<LocalWriteFailure> noted;
    bool callerTells = false; // CallerTellsLocalWriteFailures
    bool lastBodyWebPage = false;
    // When given, OK boxes are kept here instead of shown (BoxesKeptForLater).
    std::vector<std::wstring>* keptBoxes = nullptr;
};

// The notes of the calling thread, or of the thread it works for right now. Their
// address also tells the threads that asked for transfers apart.
ThreadNotes& CurrentThreadNotes();

// For its lifetime on the calling thread, notes go to owner's (none: the thread's own).
class NoteForThread {
public:
    explicit NoteForThread(ThreadNotes* owner);
    ~NoteForThread();
    NoteForThread(const NoteForThread&) = delete;
    NoteForThread& operator=(const NoteForThread&) = delete;

private:
    ThreadNotes* m_before;
};
