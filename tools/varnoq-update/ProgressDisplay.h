#pragma once
// What varnoq-update shows on standard error while the engine runs: a live bar on a
// terminal (redrawn at most ten times a second) with the whole run's bytes, rate and
// time left, the figures the launcher gives its page; else one line per file and a
// status line with those figures about once a second while a file arrives.
#include "net/DownloadStatus.h"

#include <chrono>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>

class ProgressDisplay {
public:
    explicit ProgressDisplay(bool terminal);

    // One WM_UPDATE_PROGRESS: the low 32 bits of the bytes received and announced, and
    // the file the engine is fetching now.
    void OnProgress(uint32_t received, uint32_t total, const std::string& file);
    // Redraws the bar when it is due (rate decays while nothing arrives); without a
    // terminal, the status line when one is due.
    void OnTick();
    void OnUpdateFinished();
    // A line of its own (message boxes); callable from any thread.
    void PrintLine(const std::string& text);
    // Ends the last file and prints the totals.
    void Finish();

private:
    using Clock = std::chrono::steady_clock;

    void BeginTransfer(const std::string& file);
    void EndTransfer();
    void DrawBarLocked(bool force);
    void ClearBarLocked();
    void WriteLocked(const std::string& text);
    // "42 %  12.0 MiB / 30.0 MiB  1.2 MiB/s  15 s left" of the run so far.
    std::string RunStatusLocked(Clock::time_point now);

    const bool m_terminal;
    std::mutex m_mutex;
    Clock::time_point m_start;
    Clock::time_point m_lastDraw;
    bool m_barShown = false;
    bool m_inTransfer = false;   // a transfer has begun
    bool m_transferDone = false; // and its line is printed
    std::string m_file;
    uint64_t m_received = 0;     // current transfer, with 32-bit wraps undone
    uint32_t m_lastReceived = 0; // as last reported
    uint64_t m_total = 0;
    uint64_t m_runBytes = 0; // all transfers
    unsigned m_files = 0;
    DownloadStatusMeter m_meter{RunBytes(), RunPace()};
    Clock::time_point m_lastStatus;
};
