#pragma once
// How a download waits out a busy or briefly failing resource host: which failures are
// passing, how long to pause before the next attempt (exponential back-off with full
// jitter, at least what the host's Retry-After asks), when to give up, and which host
// of its mirrors to ask next. Every request of a run goes through here: manifest,
// signature, lists, package and single files.
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <vector>

class HostMirrors;

// What a failed attempt says about the host that was asked.
enum class FailureKind {
    Passing, // busy (408, 429, 502, 503, 504) or a cut connection: ask again after a pause
    Final,   // the host's answer stands (404, 500, a refused connection): another host may
             // do better, this one will not
    Local,   // this machine's doing (a file that cannot be written): no host helps
};

// connectedBefore: this host answered an earlier attempt of the same download, so a
// refused connection is a host that went away for a moment, not one that is down.
// bodyRefused: the download's own check refused the body (a limit, a digest).
FailureKind ClassifyFailure(int code, long status, bool connectedBefore, bool bodyRefused);

// The pauses of one download. The bound starts at one second (VARNOQ_RETRY_PAUSE_MS
// sets it for tests) and doubles up to 60 times the first; each pause is a random time
// between zero and the bound, so that the players a busy host turned away come back
// spread out instead of together. A Retry-After (at most kMaxRetryAfter) is waited
// before that random part. A download gives up after kMaxBusyRounds rounds over its
// hosts while a host says it is busy (kMaxCutRounds when connections only drop), or
// when its pauses would pass kMaxTotalWait together.
class RetrySchedule {
public:
    static constexpr int kMaxBusyRounds = 10;
    static constexpr int kMaxCutRounds = 5;
    static constexpr std::chrono::seconds kMaxRetryAfter{180};
    static constexpr std::chrono::seconds kMaxTotalWait{300};

    RetrySchedule();
    // A schedule with this first bound (tests).
    explicit RetrySchedule(std::chrono::milliseconds firstBound);

    // After a round of attempts that all failed: the pause before the next round, or
    // none when the download gives up. busy: a host answered that it is busy;
    // retryAfter: the longest Retry-After of the round (0 when none).
    std::optional<std::chrono::milliseconds> NextPause(bool busy, std::chrono::seconds retryAfter);
    int Rounds() const { return _rounds; }
    std::chrono::milliseconds Waited() const { return _waited; }

    // The first bound from VARNOQ_RETRY_PAUSE_MS, else 1 s.
    static std::chrono::milliseconds FirstBound();

private:
    std::chrono::milliseconds _first;
    std::chrono::milliseconds _bound;
    std::chrono::milliseconds _waited{0};
    int _rounds = 1;
};

// A random time between zero and bound, both included, from a generator seeded once per
// process from the system's randomness (launchers started together draw differently).
std::chrono::milliseconds RandomPauseUpTo(std::chrono::milliseconds bound);

// "the resource host is busy; trying again in N s" (whole seconds, rounded up).
std::wstring BusyHostText(std::chrono::milliseconds pause);

// Logs why, tells the player (WM_UPDATE_WAITING each second of the pause, then once
// with 0) and sleeps.
void WaitOutBusyHost(std::chrono::milliseconds pause, const std::wstring& why);

// One attempt of a download at one address.
struct TransferAttempt {
    int code = 0;    // libcurl's result; 0 is success
    long status = 0; // the HTTP status of the answer, 0 when none came
    std::chrono::seconds retryAfter{0};
    FailureKind kind = FailureKind::Final; // when code is not 0
    // With code 0: the body arrived whole but its check refused it (BodyCheck::Whole).
    // Another host is asked when one is left; the attempt then sets its body aside first.
    bool refusedWhole = false;
};

// The attempt a finished transfer on handle (a CURL*) was: its status, the host's
// Retry-After (seconds or an HTTP date, as libcurl reads it) and the kind of failure.
TransferAttempt AttemptOf(void* handle, int code, bool connectedBefore, bool bodyRefused);

// Runs attempt(url, connectedBefore) over the addresses mirrors gives for url (url
// alone without mirrors), round after round with the schedule's pauses between, until
// one succeeds, a failure is local, no host is left that may still answer, or the
// schedule gives up. A whole body its check refused counts as a failure of its host while
// a further host is left, and stands from the last one. The host that answered becomes
// the mirrors' preferred one. Answers the result of the last attempt.
TransferAttempt RunWithRetries(
    const std::wstring& url, HostMirrors* mirrors,
    const std::function<TransferAttempt(const std::wstring& url, bool connectedBefore)>& attempt);
