#pragma once
// Runs the transfers of several threads together over one libcurl multi handle, on a
// thread of its own: on kept-alive HTTP/1.1 connections, at most maxTransfers at once
// (one per connection), or, once a host answered over HTTP/2 (an https:// host offering
// it by ALPN; plain http:// stays HTTP/1.1), up to kStreamsPerTransfer times as many as
// streams of its one connection. A thread hands its transfer over with Perform and
// waits for its end, so that everything a download does around its transfers (retries,
// resume, checks, mirrors) stays as it is; the transfer's callbacks then run on the
// scheduler's thread and note to the caller's (ThreadNotes.h). Transfers beyond what
// may run wait here, before libcurl sees them, so that no time limit of theirs runs
// while they wait.
//
// A host that refuses one more connection while others to it are open is asked on
// fewer connections from then on: the transfer that met the refusal runs again once a
// connection is free, instead of failing.
#include "platform/Thread.h"

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>

typedef void CURL;
typedef void CURLM;

class TransferScheduler {
public:
    static constexpr int kDefaultMaxTransfers = 8;
    static constexpr int kMaxMaxTransfers = 64;
    static constexpr int kStreamsPerTransfer = 8;

    explicit TransferScheduler(int maxTransfers = kDefaultMaxTransfers);
    ~TransferScheduler(); // every Perform must have returned
    TransferScheduler(const TransferScheduler&) = delete;
    TransferScheduler& operator=(const TransferScheduler&) = delete;

    // Runs the transfer set up on handle among the others and answers libcurl's result
    // once it ended. From any thread.
    int Perform(CURL* handle);

    int MaxTransfers() const { return _maxTransfers; }
    // The most transfers that may be under way at once (over HTTP/2): callers that fetch
    // many files keep this many threads at it.
    int MostUnderWay() const { return _maxTransfers * kStreamsPerTransfer; }
    // The connections a host is asked on at most right now (lowered by refusals).
    int ConnectionsPerHost();

private:
    struct Job {
        CURL* handle = nullptr;
        bool done = false;
        int code = 0;
    };
    // Whether a transfer that ended so was a connection the host refused while others to
    // it were open; then the host is asked on fewer and the transfer runs again.
    bool RefusedOneMore(CURL* handle, int code, size_t othersRunning);
    unsigned Run();
    void AddWaiting();
    // The transfers that ended since the last call; answered.
    size_t TakeFinished();

    const int _maxTransfers;
    CURLM* _multi = nullptr;
    platform::WorkerThread _thread;
    bool _threadStarted = false;
    std::mutex _mutex;
    std::condition_variable _finished;
    std::deque<Job*> _waiting; // handed over, not added to the multi handle yet
    std::deque<Job*> _running;
    int _perHost;
    bool _multiplexed = false; // the last answer came over HTTP/2
    bool _closing = false;
};
