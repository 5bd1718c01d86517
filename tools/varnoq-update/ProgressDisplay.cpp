/*
 * Turns transfer reports, ticks and messages into text on standard error. OnProgress decides
 * whether a report continues the current transfer or starts another, updates the counters, then
 * draws the bar or prints the closing line. The public methods take m_mutex, which is not
 * recursive, so the private helpers expect it held and must not call back into public ones. Text
 * lines go through WriteLocked, which removes the bar first so that the two never mix.
 */
#include "ProgressDisplay.h"

#include "platform/Console.h"

#include <cstdio>

namespace {

constexpr auto kRedrawInterval = std::chrono::milliseconds(100);
constexpr auto kRateWindow = std::chrono::seconds(3);

// Divides by 1024 until the value is below 1024 or the unit is TiB: 1536 gives "1.5 KiB", 512
// gives "512 B".
std::string FormatBytes(double bytes) {
    static const char* const units[] = {"B", "KiB", "MiB", "GiB", "TiB"};
    int unit = 0;
    while (bytes >= 1024.0 && unit < 4) {
        bytes /= 1024.0;
        ++unit;
    }
    char text[32];
    std::snprintf(text, sizeof text, unit == 0 ? "%.0f %s" : "%.1f %s", bytes, units[unit]);
    return text;
}

// A rate needs a few tenths of a second of samples; before that it is unknown.
std::string FormatRate(double bytesPerSecond) {
    return bytesPerSecond > 0.0 ? FormatBytes(bytesPerSecond) + "/s" : "--/s";
}

size_t TerminalColumns() {
    const size_t columns = platform::ErrorTerminalColumns();
    // A width under 40, zero included, is replaced by 80.
    return columns >= 40 ? columns : 80;
}

// The end of a path when it is too long for the room left on the line.
std::string FitPath(const std::string& path, size_t room) {
    if (path.size() <= room)
        return path;
    if (room <= 3)
        return "";
    // With room 10, a longer path becomes "..." and its last 7 bytes.
    return "..." + path.substr(path.size() - (room - 3));
}

} // namespace

// Backdating the last draw by one interval makes the first bar due at once.
ProgressDisplay::ProgressDisplay(bool terminal)
    : m_terminal(terminal), m_start(Clock::now()), m_lastDraw(m_start - kRedrawInterval) {}

void ProgressDisplay::OnProgress(uint32_t received, uint32_t total, const std::string& file) {
    std::lock_guard<std::mutex> lock(m_mutex);
    // The counters are cut to 32 bits. A drop of more than half the range is a wrap;
    // any other drop, or a new file starting from nothing, is the next transfer.
    const bool wrapped = received < m_lastReceived && m_lastReceived - received > 0x80000000u;
    const bool dropped = received < m_lastReceived && !wrapped;
    const bool newFile = received == 0 && file != m_file;
    if (m_transferDone && !dropped && !newFile)
        return; // late reports of a file already done
    if (!m_inTransfer || dropped || newFile) {
        EndTransfer();
        BeginTransfer(file);
    }
    // After BeginTransfer this is 0, so only bytes new to the transfer are added to the run's sum;
    // a repeated report adds nothing.
    const uint64_t before = m_received;
    if (wrapped)
        m_received += 0x100000000ull;
    // The upper half counts the wraps and the lower half is the report: 0xFFFFF000 followed by
    // 0x1000 gives 0x100001000.
    m_received = (m_received & ~0xFFFFFFFFull) | received;
    m_lastReceived = received;
    m_runBytes += m_received - before;
    // A total below what arrived has lost its upper bits; treat it as unknown.
    m_total = total >= m_received ? total : 0;
    const Clock::time_point now = Clock::now();
    m_samples.emplace_back(now, m_runBytes);
    // Two samples stay however old they are, so a slow transfer still has a span to measure.
    while (m_samples.size() > 2 && now - m_samples.front().first > kRateWindow)
        m_samples.pop_front();
    // A file that has all its announced bytes gets its line now: what follows (the
    // package being unpacked) prints lines of its own.
    if (m_total > 0 && m_received >= m_total)
        EndTransfer();
    else
        DrawBarLocked(false);
}

void ProgressDisplay::OnTick() {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_inTransfer && !m_transferDone)
        DrawBarLocked(false);
}

void ProgressDisplay::OnUpdateFinished() {
    std::lock_guard<std::mutex> lock(m_mutex);
    EndTransfer();
    WriteLocked("update run finished\n");
}

void ProgressDisplay::PrintLine(const std::string& text) {
    std::lock_guard<std::mutex> lock(m_mutex);
    WriteLocked(text + "\n");
    // WriteLocked has just erased the bar, so it is redrawn without waiting for the interval.
    if (m_inTransfer && !m_transferDone)
        DrawBarLocked(true);
}

void ProgressDisplay::Finish() {
    std::lock_guard<std::mutex> lock(m_mutex);
    EndTransfer();
    const double seconds = std::chrono::duration<double>(Clock::now() - m_start).count();
    char text[160];
    std::snprintf(text, sizeof text, "%u file(s), %s received in %.1f s\n", m_files,
                  FormatBytes(static_cast<double>(m_runBytes)).c_str(), seconds);
    WriteLocked(text);
}

void ProgressDisplay::BeginTransfer(const std::string& file) {
    m_inTransfer = true;
    m_transferDone = false;
    m_file = file;
    m_received = 0;
    m_lastReceived = 0;
    m_total = 0;
    // Counts transfers begun, so a file that starts over counts again.
    ++m_files;
    if (!m_terminal)
        WriteLocked("fetching " + file + "\n");
}

void ProgressDisplay::EndTransfer() {
    // Makes repeated calls harmless: OnUpdateFinished and Finish may both end the same transfer,
    // but its line is printed once.
    if (!m_inTransfer || m_transferDone)
        return;
    m_transferDone = true;
    WriteLocked("received " + m_file + ": " + std::to_string(m_received) + " bytes\n");
}

double ProgressDisplay::RateLocked(Clock::time_point now) {
    if (m_samples.empty())
        return 0.0;
    const double seconds = std::chrono::duration<double>(now - m_samples.front().first).count();
    if (seconds < 0.2)
        return 0.0;
    // The samples hold run totals, so the rate carries over from one file to the next. Dividing by
    // the time up to now, not up to the last sample, lets it sink during a stall.
    return static_cast<double>(m_runBytes - m_samples.front().second) / seconds;
}

void ProgressDisplay::DrawBarLocked(bool force) {
    if (!m_terminal)
        return;
    const Clock::time_point now = Clock::now();
    if (!force && now - m_lastDraw < kRedrawInterval)
        return;
    m_lastDraw = now;
    constexpr int kBarWidth = 24;
    std::string line = "\r[";
    char numbers[96];
    if (m_total > 0) {
        // Bars are drawn only while m_received is below a known m_total, so filled stays under 24
        // and the second count cannot go negative. 50 of 200 bytes fills 6 cells and shows 25%.
        const int filled = static_cast<int>(m_received * kBarWidth / m_total);
        line += std::string(filled, '#') + std::string(kBarWidth - filled, '-');
        std::snprintf(numbers, sizeof numbers, "] %3d%%  %s / %s  %s  ",
                      static_cast<int>(m_received * 100 / m_total),
                      FormatBytes(static_cast<double>(m_received)).c_str(),
                      FormatBytes(static_cast<double>(m_total)).c_str(),
                      FormatRate(RateLocked(now)).c_str());
    } else {
        line += std::string(kBarWidth, '?');
        std::snprintf(numbers, sizeof numbers, "]  %s  %s  ",
                      FormatBytes(static_cast<double>(m_received)).c_str(),
                      FormatRate(RateLocked(now)).c_str());
    }
    line += numbers;
    // The leading carriage return takes no column. One more column is kept free below, so the line
    // does not reach the terminal's edge and wrap.
    const size_t used = line.size() - 1;
    const size_t columns = TerminalColumns();
    line += FitPath(m_file, columns > used + 1 ? columns - used - 1 : 0);
    line += "\033[K";
    std::fputs(line.c_str(), stderr);
    std::fflush(stderr);
    m_barShown = true;
}

void ProgressDisplay::ClearBarLocked() {
    // Without a bar no escape sequence is written, which keeps output that is not a terminal
    // plain.
    if (!m_barShown)
        return;
    std::fputs("\r\033[K", stderr);
    m_barShown = false;
}

void ProgressDisplay::WriteLocked(const std::string& text) {
    ClearBarLocked();
    std::fputs(text.c_str(), stderr);
    std::fflush(stderr);
}
