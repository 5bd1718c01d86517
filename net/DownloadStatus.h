#pragma once
// The figures a player watches during an update run: bytes done and in all, the rate
// over the last few seconds across every connection, and the time left at that rate.
// Each is -1 while it is not known.
#include "net/RunProgress.h"
#include "net/TransferPace.h"

#include <chrono>
#include <cstdint>
#include <deque>
#include <utility>

struct DownloadStatusFigures {
    int64_t doneBytes = 0;
    int64_t totalBytes = -1;
    int64_t bytesPerSecond = -1;
    int64_t secondsLeft = -1;
};

// Samples the run's figures and the bytes received; call about once a second (more
// often is fine) from one thread.
class DownloadStatusMeter {
public:
    using Clock = std::chrono::steady_clock;

    DownloadStatusMeter(RunProgress& run, const TransferPace& pace) : _run(run), _pace(pace) {}

    DownloadStatusFigures Sample(Clock::time_point now);

    // The rate and time left from the figures and a rate (exposed for tests).
    static DownloadStatusFigures Combine(const RunFigures& run, double bytesPerSecond,
                                         bool rateKnown);

private:
    RunProgress& _run;
    const TransferPace& _pace;
    std::deque<std::pair<Clock::time_point, uint64_t>> _samples;
};
