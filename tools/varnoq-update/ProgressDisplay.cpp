#include "ProgressDisplay.h"

#include "platform/Console.h"

#include <cstdio>

namespace {

constexpr auto kRedrawInterval = std::chrono::milliseconds(100);
constexpr auto kStatusInterval = std::chrono::seconds(1);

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

std::string FormatSeconds(int64_t seconds) {
    char text[32];
    if (seconds >= 3600)
        std::snprintf(
            text, sizeof text, "%lld:%02lld:%02lld left", static_cast<long long>(seconds / 3600),
            static_cast<long long>(seconds / 60 % 60), static_cast<long long>(seconds % 60));
    else if (seconds >= 60)
        std::snprintf(text, sizeof text, "%lld:%02lld left", static_cast<long long>(seconds / 60),
                      static_cast<long long>(seconds % 60));
    else
        std::snprintf(text, sizeof text, "%lld s left", static_cast<long long>(seconds));
    return text;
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

ProgressDisplay::ProgressDisplay(bool terminal)
    : m_terminal(terminal), m_start(Clock::now()), m_lastDraw(m_start - kRedrawInterval),
      m_lastStatus(m_start) {}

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
    const uint64_t before = m_received;
    if (wrapped)
        m_received += 0x100000000ull;
    m_received = (m_received & ~0xFFFFFFFFull) | received;
    m_lastReceived = received;
    m_runBytes += m_received - before;
    // A total below what arrived has lost its upper bits; treat it as unknown.
    m_total = total >= m_received ? total : 0;
    // A file that has all its announced bytes gets its line now: what follows (the
    // package being unpacked) prints lines of its own.
    if (m_total > 0 && m_received >= m_total)
        EndTransfer();
    else
        DrawBarLocked(false);
}

void ProgressDisplay::OnTick() {
    std::lock_guard<std::mutex> lock(m_mutex);
    const Clock::time_point now = Clock::now();
    // The meter samples every tick, so that its rate covers the recent past.
    const std::string status = RunStatusLocked(now);
    if (!m_inTransfer || m_transferDone)
        return;
    if (m_terminal) {
        DrawBarLocked(false);
    } else if (now - m_lastStatus >= kStatusInterval) {
        m_lastStatus = now;
        WriteLocked("status: " + status + "\n");
    }
}

std::string ProgressDisplay::RunStatusLocked(Clock::time_point now) {
    const DownloadStatusFigures figures = m_meter.Sample(now);
    std::string text;
    if (figures.totalBytes >= 0) {
        RunFigures run;
        run.doneBytes = static_cast<uint64_t>(figures.doneBytes);
        run.totalBytes = figures.totalBytes;
        text = std::to_string(RunProgress::Percent(run)) + " %  " +
               FormatBytes(static_cast<double>(figures.doneBytes)) + " / " +
               FormatBytes(static_cast<double>(figures.totalBytes));
    } else {
        text = FormatBytes(static_cast<double>(figures.doneBytes));
    }
    text += "  " + FormatRate(static_cast<double>(figures.bytesPerSecond));
    if (figures.secondsLeft >= 0)
        text += "  " + FormatSeconds(figures.secondsLeft);
    return text;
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

void ProgressDisplay::DrawBarLocked(bool force) {
    if (!m_terminal)
        return;
    const Clock::time_point now = Clock::now();
    if (!force && now - m_lastDraw < kRedrawInterval)
        return;
    m_lastDraw = now;
    constexpr int kBarWidth = 24;
    std::string line = "\r[";
    const RunFigures run = RunBytes().Figures();
    const int percent = RunProgress::Percent(run);
    if (percent >= 0) {
        const int filled = percent * kBarWidth / 100;
        line += std::string(filled, '#') + std::string(kBarWidth - filled, '-');
    } else {
        line += std::string(kBarWidth, '?');
    }
    const std::string numbers = "]  " + RunStatusLocked(now) + "  ";
    line += numbers;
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
