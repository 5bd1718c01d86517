#include "net/DownloadStatus.h"

#include <cmath>

namespace {

// The rate is taken over this much of the recent past: long enough that the bursts of
// a limited or fetched-ahead transfer even out, short enough to follow a change.
constexpr auto kRateWindow = std::chrono::seconds(5);
// A rate needs this much time behind it.
constexpr auto kShortestWindow = std::chrono::milliseconds(900);

} // namespace

DownloadStatusFigures DownloadStatusMeter::Combine(const RunFigures& run, double bytesPerSecond,
                                                   bool rateKnown) {
    DownloadStatusFigures figures;
    figures.doneBytes = static_cast<int64_t>(run.doneBytes);
    figures.totalBytes = run.totalBytes;
    if (!rateKnown)
        return figures;
    figures.bytesPerSecond = static_cast<int64_t>(std::llround(bytesPerSecond));
    if (run.totalBytes < 0)
        return figures;
    const int64_t left = run.totalBytes - figures.doneBytes;
    if (left <= 0)
        figures.secondsLeft = 0;
    else if (bytesPerSecond >= 1.0)
        figures.secondsLeft =
            static_cast<int64_t>(std::ceil(static_cast<double>(left) / bytesPerSecond));
    return figures;
}

DownloadStatusFigures DownloadStatusMeter::Sample(Clock::time_point now) {
    const uint64_t received = _pace.ReceivedBytes();
    _samples.emplace_back(now, received);
    while (_samples.size() > 2 && now - _samples[1].first >= kRateWindow)
        _samples.pop_front();
    const auto& [since, then] = _samples.front();
    const bool rateKnown = now - since >= kShortestWindow;
    const double seconds = std::chrono::duration<double>(now - since).count();
    const double rate = rateKnown ? static_cast<double>(received - then) / seconds : 0.0;
    return Combine(_run.Figures(), rate, rateKnown);
}
