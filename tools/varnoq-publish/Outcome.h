#pragma once
// The result of every publishing step: success, or an exit code with its message.
#include <string>

namespace publish {

// Exit codes of the tool.
constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;  // the site could not be written
constexpr int kExitRefused = 2; // usage error or a game folder the launcher could not use

// The message of a step that stopped because another step failed or a signal came.
inline constexpr const char* kCancelled = "cancelled";

struct Outcome {
    int code = kExitOk;
    std::string message; // several lines when several problems were found

    bool Ok() const { return code == kExitOk; }
    static Outcome Success() { return {}; }
    static Outcome Refused(std::string text) { return {kExitRefused, std::move(text)}; }
    static Outcome Failed(std::string text) { return {kExitFailed, std::move(text)}; }
};

} // namespace publish
