/*
 * Runs a download over its possible hosts in rounds, with a growing random pause between them,
 * until one answers or asking again is pointless. RunWithRetries drives the rounds and acts on the
 * FailureKind of each attempt, which AttemptOf derives from the finished libcurl handle through
 * ClassifyFailure. RetrySchedule holds the round count and waiting time of one download and
 * decides on the next pause, which WaitOutBusyHost then sleeps through. The random generator is
 * shared by the whole process and guarded by a mutex.
 */
#include "net/TransferRetry.h"

#include "net/HostMirrors.h"
#include "sys/Log.h"
#include "sys/WindowMessages.h"

#include <curl/curl.h>

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <thread>

using std::chrono::milliseconds;
using std::chrono::seconds;

namespace {

bool IsBusyStatus(long status) {
    return status == 408 || status == 429 || status == 502 || status == 503 || status == 504;
}

// CURLE_OPERATION_TIMEDOUT also covers a connection that was never made in time and a stalled
// transfer, so both are retried, unlike a connection refused at the first try.
bool IsCut(int code) {
    switch (code) {
    case CURLE_PARTIAL_FILE:
    case CURLE_OPERATION_TIMEDOUT:
    case CURLE_GOT_NOTHING:
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
        return true;
    default:
        return false;
    }
}

std::mt19937_64& Generator() {
    static std::mt19937_64 generator = [] {
        std::random_device device;
        // The system's randomness, with the clock mixed in for a device that has none.
        std::seed_seq seed{
            device(), device(),
            static_cast<unsigned>(
                std::chrono::high_resolution_clock::now().time_since_epoch().count())};
        return std::mt19937_64(seed);
    }();
    return generator;
}

// Hold this for each draw: the generator's static initialization is thread-safe, but drawing
// changes its state.
std::mutex g_generatorMutex;

// Beyond this a host's Retry-After is cut anyway (RetrySchedule::kMaxRetryAfter).
constexpr curl_off_t kMaxRetryAfterSeconds = 24 * 3600;

} // namespace

// The status counts only with CURLE_HTTP_RETURNED_ERROR. A code not named here, such as a failed
// name lookup, is Final, so this host is dropped while others may still be asked.
FailureKind ClassifyFailure(int code, long status, bool connectedBefore, bool bodyRefused) {
    if (code == CURLE_HTTP_RETURNED_ERROR)
        return IsBusyStatus(status) ? FailureKind::Passing : FailureKind::Final;
    if (IsCut(code))
        return FailureKind::Passing;
    if (code == CURLE_COULDNT_CONNECT)
        return connectedBefore ? FailureKind::Passing : FailureKind::Final;
    if (code == CURLE_WRITE_ERROR)
        return bodyRefused ? FailureKind::Final : FailureKind::Local;
    // An abort by a callback is Local so that RunWithRetries returns at once instead of asking
    // another host.
    if (code == CURLE_ABORTED_BY_CALLBACK || code == CURLE_OUT_OF_MEMORY ||
        code == CURLE_BAD_FUNCTION_ARGUMENT)
        return FailureKind::Local;
    return FailureKind::Final;
}

milliseconds RetrySchedule::FirstBound() {
    const char* setting = std::getenv("VARNOQ_RETRY_PAUSE_MS");
    if (!setting)
        return milliseconds(1000);
    const long ms = std::strtol(setting, nullptr, 10);
    // 0 is accepted and removes the random part of the pauses; a value outside 0 to 60000 falls
    // back to one second.
    return milliseconds(ms >= 0 && ms <= 60000 ? ms : 1000);
}

RetrySchedule::RetrySchedule() : RetrySchedule(FirstBound()) {}

RetrySchedule::RetrySchedule(milliseconds firstBound) : _first(firstBound), _bound(firstBound) {}

std::optional<milliseconds> RetrySchedule::NextPause(bool busy, seconds retryAfter) {
    // _rounds starts at 1 and so counts the round that just failed: with a limit of 5 there are
    // pauses after rounds 1 to 4 and none after the fifth.
    if (_rounds >= (busy ? kMaxBusyRounds : kMaxCutRounds))
        return std::nullopt;
    const milliseconds asked =
        std::clamp<milliseconds>(retryAfter, milliseconds(0), kMaxRetryAfter);
    const milliseconds pause = asked + RandomPauseUpTo(_bound);
    // Gives up before sleeping, leaving _waited as the time really waited. After 200 s, a host
    // asking for another 120 s ends the download, since 320 is over 300.
    if (_waited + pause > kMaxTotalWait)
        return std::nullopt;
    _waited += pause;
    ++_rounds;
    // From a first bound of 1 s the bounds run 1, 2, 4, 8, 16, 32 and then stay at 60 s.
    _bound = std::min(_bound * 2, _first * 60);
    return pause;
}

milliseconds RandomPauseUpTo(milliseconds bound) {
    // The distribution needs an upper end not below its lower one, so a negative bound must not
    // reach it.
    if (bound.count() <= 0)
        return milliseconds(0);
    std::lock_guard<std::mutex> lock(g_generatorMutex);
    std::uniform_int_distribution<int64_t> pick(0, bound.count());
    return milliseconds(pick(Generator()));
}

std::wstring BusyHostText(milliseconds pause) {
    const int64_t secondsLeft = (pause.count() + 999) / 1000;
    return L"the resource host is busy; trying again in " + std::to_wstring(secondsLeft) + L" s";
}

void WaitOutBusyHost(milliseconds pause, const std::wstring& why) {
    LogText(why + L"; " + BusyHostText(pause));
    // The page counts down; a tool prints the first message of a pause (lParam 1).
    milliseconds left = pause;
    bool first = true;
    // A pause of 2500 ms posts 3, 2 and 1, sleeping 1000, 1000 and 500 ms; the 0 after the loop
    // ends the countdown.
    while (left.count() > 0) {
        const auto shown = static_cast<uintptr_t>((left.count() + 999) / 1000);
        PostToLauncherWindow(WM_UPDATE_WAITING, shown, first ? 1 : 0);
        first = false;
        const milliseconds step = std::min(left, milliseconds(1000));
        std::this_thread::sleep_for(step);
        left -= step;
    }
    PostToLauncherWindow(WM_UPDATE_WAITING, 0, 0);
}

TransferAttempt AttemptOf(void* handle, int code, bool connectedBefore, bool bodyRefused) {
    TransferAttempt result;
    result.code = handle ? code : CURLE_BAD_FUNCTION_ARGUMENT;
    // A success returns before the handle is asked, so status stays 0 even when the host answered
    // 200.
    if (result.code == 0)
        return result;
    if (!handle) {
        result.kind = FailureKind::Local;
        return result;
    }
    // Read from the handle's last transfer, so this must happen before the handle is reset or used
    // again.
    curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &result.status);
    curl_off_t retryAfter = 0;
    if (curl_easy_getinfo(handle, CURLINFO_RETRY_AFTER, &retryAfter) == CURLE_OK && retryAfter > 0)
        result.retryAfter = seconds(std::min<curl_off_t>(retryAfter, kMaxRetryAfterSeconds));
    result.kind = ClassifyFailure(code, result.status, connectedBefore, bodyRefused);
    return result;
}

namespace {

std::wstring DescribeFailure(const TransferAttempt& failed, const std::wstring& url) {
    if (failed.code == CURLE_HTTP_RETURNED_ERROR)
        return L"the resource host answered HTTP " + std::to_wstring(failed.status) + L" for " +
               url;
    return L"the transfer of " + url + L" failed (curl error " + std::to_wstring(failed.code) +
           L")";
}

} // namespace

TransferAttempt RunWithRetries(
    const std::wstring& url, HostMirrors* mirrors,
    const std::function<TransferAttempt(const std::wstring& url, bool connectedBefore)>& attempt) {
    std::vector<std::wstring> alive =
        mirrors ? mirrors->Alternatives(url) : std::vector<std::wstring>{url};
    // Runs parallel to alive: the same index means the same host, so both lists must be filled and
    // replaced together.
    std::vector<bool> connected(alive.size(), false);
    RetrySchedule schedule;
    TransferAttempt last;
    for (;;) {
        bool anyBusy = false;
        bool anyPassing = false;
        seconds retryAfter{0};
        std::wstring why;
        std::vector<std::wstring> stillAlive;
        std::vector<bool> stillConnected;
        for (size_t i = 0; i < alive.size(); ++i) {
            last = attempt(alive[i], connected[i]);
            // From the last host a refused body falls through to the success branch, so the caller
            // gets code 0 and must look at refusedWhole. Skipping the host here also leaves it out
            // of later rounds.
            if (last.code == 0 && last.refusedWhole && i + 1 < alive.size()) {
                // A damaged copy on this host; another may hold the right one.
                LogText(L"the body of " + alive[i] + L" failed its check; asking " + alive[i + 1]);
                continue;
            }
            if (last.code == 0) {
                if (mirrors)
                    mirrors->Answered(alive[i]);
                return last;
            }
            if (last.kind == FailureKind::Local)
                return last;
            if (i + 1 < alive.size())
                LogText(DescribeFailure(last, alive[i]) + L"; asking " + alive[i + 1]);
            if (last.kind != FailureKind::Passing)
                continue; // this host's answer stands
            anyPassing = true;
            // One busy host is enough to give the whole round the longer limit of ten rounds.
            anyBusy = anyBusy || last.code == CURLE_HTTP_RETURNED_ERROR;
            // One pause serves all hosts, so it follows the longest request: 10 s and 60 s make 60
            // s.
            retryAfter = std::max(retryAfter, last.retryAfter);
            why = DescribeFailure(last, alive[i]);
            stillAlive.push_back(alive[i]);
            // A host that answered at all (a status, some bytes) is up.
            stillConnected.push_back(connected[i] || last.code != CURLE_COULDNT_CONNECT);
        }
        // Each host gave a final answer or a refused body, so another round would have nobody to
        // ask.
        if (!anyPassing)
            return last;
        const std::optional<milliseconds> pause = schedule.NextPause(anyBusy, retryAfter);
        if (!pause) {
            LogText(DescribeFailure(last, stillAlive.back()) + L"; giving up after " +
                    std::to_wstring(schedule.Rounds()) + L" rounds and " +
                    std::to_wstring(schedule.Waited().count() / 1000) + L" s of waiting");
            return last;
        }
        WaitOutBusyHost(*pause, why + L" (round " + std::to_wstring(schedule.Rounds()) + L")");
        // Only hosts whose failure was passing are asked again, in the same order.
        alive = std::move(stillAlive);
        connected = std::move(stillConnected);
    }
}
