#pragma once
// The callbacks libcurl calls during a transfer.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "sys/ThreadNotes.h"

class BodyCheck;

// Where a transfer's body goes: the destination stream, or none when the destination
// could not be opened, in which case the transfer ends with a write error at the body's
// first byte (never handed to stdout, and never a success that stored nothing).
struct BodySink {
    std::FILE* stream = nullptr;
    BodyCheck* check = nullptr; // sees each piece first; may end the transfer
    bool checkRefused = false;  // the check ended the transfer
    // The destination and its transfer: a write that fails is noted with the cause and
    // what did not fit (LocalWriteFailure.h).
    std::wstring path;
    void* transfer = nullptr;
    uint64_t written = 0;
    bool started = false; // the first piece arrived (WebPageAnswer.h)
    // The thread the transfer is for: the callbacks note to it wherever they run.
    ThreadNotes* owner = &CurrentThreadNotes();
};

// CURLOPT_WRITEFUNCTION. A null sink or data pointer answers (size_t)-1, which ends the
// transfer with a write error; otherwise the number of bytes the stream took, so that a
// failing disk ends the transfer too. What it took counts for the run's pace.
size_t WriteBodyToStream(char* data, size_t size, size_t count, void* sink);

// CURLOPT_XFERINFOFUNCTION, with the ThreadNotes of the thread the transfer is for (or
// none) as its data: gives the current file's bytes to the run's progress, posts
// WM_UPDATE_PROGRESS (received, announced total; low 32 bits each) to the launcher
// window and never stops the transfer.
int PostProgress(void* client, std::int64_t downloadTotal, std::int64_t downloadedNow,
                 std::int64_t uploadTotal, std::int64_t uploadedNow);
