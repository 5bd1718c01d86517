#pragma once
// Runs the transfers of several threads together over one libcurl multi handle, on a
// thread of its own: up to maxTransfers at once, on kept-alive HTTP/1.1 connections
// (at most maxTransfers to a host), or as streams of one HTTP/2 connection where an
// https:// host offers it (ALPN; plain http:// stays HTTP/1.1). A thread hands its
// transfer over with Perform and waits for its end, so that everything a download does
// around its transfers (retries, resume, checks, mirrors) stays as it is; the
// transfer's callbacks then run on the scheduler's thread and note to the caller's
// (ThreadNotes.h).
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

    explicit TransferScheduler(int maxTransfers = kDefaultMaxTransfers);
    ~TransferScheduler(); // every Perform must have returned
    TransferScheduler(const TransferScheduler&) = delete;
    TransferScheduler& operator=(const TransferScheduler&) = delete;

    // Runs the transfer set up on handle among the others and answers libcurl's result
    // once it ended. From any thread.
    int Perform(CURL* handle);

    int MaxTransfers() const { return _maxTransfers; }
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
    void TakeFinished();

    const int _maxTransfers;
    CURLM* _multi = nullptr;
    platform::WorkerThread _thread;
    bool _threadStarted = false;
    std::mutex _mutex;
    std::condition_variable _finished;
    std::deque<Job*> _waiting; // handed over, not added to the multi handle yet
    std::deque<Job*> _running;
    int _perHost;
    bool _closing = false;
};
