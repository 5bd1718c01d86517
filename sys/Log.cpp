#include "sys/Log.h"

#include "platform/Environment.h"
#include "platform/ErrorCodes.h"
#include "platform/Files.h"
#include "platform/LocalTime.h"
#include "platform/Text.h"
#include "sys/AppMessageBox.h"

#include <cstdint>
#include <cstdio>
#include <ctime>
#include <functional>
#include <mutex>

namespace {

// One log per process. The stream is guarded by a mutex so that lines from the
// window thread and the worker never interleave and CloseLog cannot race a write.
struct LogState {
    std::once_flag created;
    std::mutex lock;
    platform::FileStream stream;
};

LogState& State() {
    // Never destroyed: a worker may still log while the process ends.
    static LogState* state = new LogState;
    return *state;
}

std::string FormatLocalTime(const char* format) {
    const std::time_t now = std::time(nullptr);
    char buffer[128] = {};
    std::tm local{};
    if (platform::ToLocalTime(now, local)) {
        if (std::strftime(buffer, sizeof buffer, format, &local) == 0)
            buffer[0] = '\0';
    }
    return buffer;
}

// Runs started in the same second (two games, the launcher and varnoq-update) would
// share the stamp's name: a name that is taken, by a run still holding it or by an
// earlier run's log, is passed over for the next "-2", "-3", ..., so no run empties or
// shares another's log.
platform::FileStream OpenLogOfItsOwn(const std::wstring& stem) {
    constexpr int kNamesTried = 1000;
    for (int n = 1; n <= kNamesTried; ++n) {
        const std::wstring path = stem + (n == 1 ? L"" : L"-" + std::to_wstring(n)) + L".txt";
        if (platform::GetFileAttributes(path) != platform::kInvalidFileAttributes)
            continue;
        platform::FileStream stream = platform::OpenExclusiveLog(path);
        if (stream || platform::GetLastError() != platform::kErrorSharingViolation)
            return stream;
    }
    return nullptr;
}

void CreateLogFile(LogState& state) {
    const std::wstring folder = GetTempDirectory();
    const std::wstring stamp = platform::FromUtf8(FormatLocalTime("%Y-%m-%d-%H-%M-%S"));
    // Without a temporary folder the name would land in the root folder, which is not
    // the user's to write: that counts as a failed creation.
    platform::FileStream stream;
    if (!folder.empty())
        stream = OpenLogOfItsOwn(folder + L"\\tovr_log_" + stamp);
    if (!stream) {
        AppMessageBoxOk(L"无法创建Log文件!");
        return;
    }
    std::lock_guard<std::mutex> guard(state.lock);
    state.stream = std::move(stream);
}

// Control characters would let a caller's text (a URL, a path) forge extra lines.
std::string EscapeControls(const std::wstring& text) {
    std::wstring safe;
    safe.reserve(text.size());
    for (wchar_t c : text) {
        if (c == L'\n') {
            safe += L"\\n";
        } else if (c == L'\r') {
            safe += L"\\r";
        } else if ((static_cast<uint32_t>(c) < 0x20 && c != L'\t') || c == 0x7F) {
            static const wchar_t hex[] = L"0123456789abcdef";
            safe += L"\\x";
            safe += hex[(c >> 4) & 0xF];
            safe += hex[c & 0xF];
        } else {
            safe += c;
        }
    }
    return platform::ToUtf8(safe);
}

} // namespace

void LogText(const std::wstring& text) {
    LogState& state = State();
    std::call_once(state.created, CreateLogFile, std::ref(state));
    const std::string line = FormatLocalTime("%Y-%m-%d %H:%M:%S ") + EscapeControls(text) + "\n";
    std::lock_guard<std::mutex> guard(state.lock);
    if (!state.stream)
        return;
    std::fwrite(line.data(), 1, line.size(), state.stream.get());
    std::fflush(state.stream.get());
}

std::wstring GetTempDirectory() {
    // The whole value is used, however long; cutting it would name another folder.
    std::wstring value;
    if (!platform::GetEnvironmentValue(L"TMP", value))
        return L"";
    return value;
}

void CloseLog() {
    LogState& state = State();
    // A log that was never created stays so: nothing is written after the close.
    std::call_once(state.created, [] {});
    std::lock_guard<std::mutex> guard(state.lock);
    state.stream.reset();
}
