#pragma once
// Pauses the run's transfers once, and resumes them a little later from another thread,
// as the page's commands do.
#include "net/TransferPace.h"

#include <chrono>
#include <cstdint>
#include <thread>

namespace testsupport {

class MomentaryPause {
public:
    MomentaryPause() = default;
    ~MomentaryPause() {
        if (_resumer.joinable())
            _resumer.join();
    }
    MomentaryPause(const MomentaryPause&) = delete;
    MomentaryPause& operator=(const MomentaryPause&) = delete;

    // The first time seen reaches after: pauses, and answers true.
    bool Reached(uint64_t seen, uint64_t after) {
        if (_paused || seen < after)
            return false;
        _paused = true;
        RunPace().Pause();
        _resumer = std::thread([] {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            RunPace().Resume();
        });
        return true;
    }

private:
    bool _paused = false;
    std::thread _resumer;
};

} // namespace testsupport
