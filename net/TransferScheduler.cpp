/*
 * Lets many threads share one curl multi handle by queueing their transfers to a single worker
 * thread. Perform puts a Job on its caller's stack into _waiting and sleeps; Run moves jobs to
 * _running, drives libcurl and collects results, and TakeFinished sets done, which ends the
 * caller's wait. _mutex guards both queues, the results, _perHost and _closing. Without a multi
 * handle or a thread, Perform runs the transfer on the calling thread.
 */
#include "net/TransferScheduler.h"

#include "sys/Log.h"

#include <curl/curl.h>

#include <algorithm>

namespace {

// How long the scheduler's thread sleeps at most when nothing happens: it looks for
// transfers handed over at least this often even if a wake-up were lost.
constexpr int kPollMs = 250;

} // namespace

TransferScheduler::TransferScheduler(int maxTransfers)
    : _maxTransfers(std::clamp(maxTransfers, 1, kMaxMaxTransfers)), _perHost(_maxTransfers) {
    curl_global_init(CURL_GLOBAL_DEFAULT);
    _multi = curl_multi_init();
    if (!_multi)
        return;
    curl_multi_setopt(_multi, CURLMOPT_PIPELINING, static_cast<long>(CURLPIPE_MULTIPLEX));
    curl_multi_setopt(_multi, CURLMOPT_MAX_HOST_CONNECTIONS, static_cast<long>(_perHost));
    // Room for the kept connections of the main host and its mirrors.
    curl_multi_setopt(_multi, CURLMOPT_MAXCONNECTS, static_cast<long>(_maxTransfers * 2));
    // Started last, because Run uses _multi and its options at once.
    _threadStarted = _thread.Create([this] { return Run(); }, false);
}

TransferScheduler::~TransferScheduler() {
    {
        std::lock_guard<std::mutex> lock(_mutex);
        // Run returns only when this is set and both queues are empty. The wake-up below spares
        // the wait for the poll to time out, and the thread must have ended before the multi
        // handle it uses is cleaned up.
        _closing = true;
    }
    if (_multi)
        curl_multi_wakeup(_multi);
    if (_threadStarted)
        _thread.Wait();
    if (_multi)
        curl_multi_cleanup(_multi);
    curl_global_cleanup();
}

int TransferScheduler::ConnectionsPerHost() {
    std::lock_guard<std::mutex> lock(_mutex);
    return _perHost;
}

int TransferScheduler::Perform(CURL* handle) {
    if (!handle)
        return CURLE_BAD_FUNCTION_ARGUMENT;
    if (!_threadStarted)
        return static_cast<int>(curl_easy_perform(handle)); // one at a time, as before
    Job job;
    job.handle = handle;
    std::unique_lock<std::mutex> lock(_mutex);
    // Queued before the wake-up, so the woken thread finds it. The wait tests done under the lock,
    // so a transfer that ends before the wait begins is not missed.
    _waiting.push_back(&job);
    lock.unlock();
    curl_multi_wakeup(_multi);
    lock.lock();
    _finished.wait(lock, [&job] { return job.done; });
    return job.code;
}

unsigned TransferScheduler::Run() {
    for (;;) {
        {
            std::lock_guard<std::mutex> lock(_mutex);
            if (_closing && _waiting.empty() && _running.empty())
                return 0;
        }
        AddWaiting();
        int stillRunning = 0;
        curl_multi_perform(_multi, &stillRunning);
        // A transfer that ended makes room for a waiting one at once.
        if (TakeFinished() > 0)
            continue;
        curl_multi_poll(_multi, nullptr, 0, kPollMs, nullptr);
    }
}

void TransferScheduler::AddWaiting() {
    std::lock_guard<std::mutex> lock(_mutex);
    // With maxTransfers 8 this admits 8 transfers over HTTP/1.1, or fewer after refusals, and 64
    // over HTTP/2.
    const size_t admitted = static_cast<size_t>(_multiplexed ? MostUnderWay() : _perHost);
    while (!_waiting.empty() && _running.size() < admitted) {
        Job* job = _waiting.front();
        _waiting.pop_front();
        // TakeFinished gets the Job back from the handle through this pointer.
        curl_easy_setopt(job->handle, CURLOPT_PRIVATE, job);
        const CURLMcode added = curl_multi_add_handle(_multi, job->handle);
        if (added != CURLM_OK) {
            job->code = CURLE_FAILED_INIT;
            job->done = true;
            _finished.notify_all();
            continue;
        }
        _running.push_back(job);
    }
}

bool TransferScheduler::RefusedOneMore(CURL* handle, int code, size_t othersRunning) {
    // With no other transfer running, freeing a connection cannot help, so the error goes to the
    // caller.
    if (othersRunning == 0 || _perHost <= 1)
        return false;
    if (code != CURLE_COULDNT_CONNECT && code != CURLE_GOT_NOTHING && code != CURLE_RECV_ERROR &&
        code != CURLE_SEND_ERROR)
        return false;
    // Only a connection of its own that brought no answer at all: a host that answered
    // and then failed is the download's to judge.
    long status = 0;
    long connects = 0;
    curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
    curl_easy_getinfo(handle, CURLINFO_NUM_CONNECTS, &connects);
    // An error on a reused connection (no new connects) says nothing about a limit on connections.
    if (status != 0 || (connects == 0 && code != CURLE_COULDNT_CONNECT))
        return false;
    // Falls by at least one each time, so reruns come to an end: from 8 with 3 others running it
    // becomes 3, with 7 others 7.
    _perHost = std::max(1, std::min(_perHost - 1, static_cast<int>(othersRunning)));
    curl_multi_setopt(_multi, CURLMOPT_MAX_HOST_CONNECTIONS, static_cast<long>(_perHost));
    LogText(L"the resource host refused one more connection (curl error " + std::to_wstring(code) +
            L"); asking it on at most " + std::to_wstring(_perHost) + L" at once");
    return true;
}

size_t TransferScheduler::TakeFinished() {
    size_t finished = 0;
    int left = 0;
    while (CURLMsg* message = curl_multi_info_read(_multi, &left)) {
        if (message->msg != CURLMSG_DONE)
            continue;
        ++finished;
        CURL* handle = message->easy_handle;
        // Copied now, since the message does not outlive curl_multi_remove_handle.
        const int code = static_cast<int>(message->data.result);
        Job* job = nullptr;
        curl_easy_getinfo(handle, CURLINFO_PRIVATE, reinterpret_cast<char**>(&job));
        long version = CURL_HTTP_VERSION_NONE;
        curl_easy_getinfo(handle, CURLINFO_HTTP_VERSION, &version);
        curl_multi_remove_handle(_multi, handle);
        std::lock_guard<std::mutex> lock(_mutex);
        // A transfer that got no HTTP answer leaves the mode as it was.
        if (version == CURL_HTTP_VERSION_2_0)
            _multiplexed = true;
        else if (version != CURL_HTTP_VERSION_NONE)
            _multiplexed = false;
        // Taken out first, so that the size passed to RefusedOneMore counts only the others.
        _running.erase(std::remove(_running.begin(), _running.end(), job), _running.end());
        if (job && RefusedOneMore(handle, code, _running.size())) {
            _waiting.push_back(job); // again, once one of the open connections is free
            continue;
        }
        if (job) {
            job->code = code;
            // Once the lock is released the caller may return and its Job is gone, so nothing may
            // touch job after that.
            job->done = true;
        }
        // All callers share this condition variable, so each one wakes and checks its own job.
        _finished.notify_all();
    }
    return finished;
}
