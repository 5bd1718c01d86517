#pragma once

// Whether the page hears of percent: from 2 on, and only above the highest percentage
// reported before in this run (lastReported).
inline bool IsNewPercent(int percent, int lastReported) {
    return percent >= 2 && percent > lastReported;
}
