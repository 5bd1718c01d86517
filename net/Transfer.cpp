// Setting up, running and reporting one libcurl transfer.
#include "net/FailuresToldByCaller.h"
#include "net/HttpDownloader.h"
#include "net/TransferCallbacks.h"
#include "net/TransferPace.h"
#include "net/TransferScheduler.h"
#include "net/WebPageAnswer.h"
#include "platform/Text.h"
#include "platform/Thread.h"
#include "sys/AppMessageBox.h"
#include "sys/LocalWriteFailure.h"
#include "sys/Log.h"
#include "sys/ThreadNotes.h"

#include <cstdlib>
#include <curl/curl.h>

#include <algorithm>
#include <optional>
#include <type_traits>

static_assert(std::is_same_v<curl_off_t, std::int64_t>,
              "the progress callback's counters must be curl_off_t");
static_assert(kTransferWriteError == CURLE_WRITE_ERROR);

namespace {

// The launcher speaks HTTP only; a URL or redirection from the manifest must not reach
// file:, gopher:, smb: or any other scheme libcurl knows.
constexpr const char* kAllowedSchemes = "http,https";
// VARNOQ_STALL_SECONDS shortens the limit for tests.
long StalledSeconds() {
    const char* setting = std::getenv("VARNOQ_STALL_SECONDS");
    const long seconds = setting ? std::strtol(setting, nullptr, 10) : 0;
    return seconds > 0 ? seconds : 120;
}

constexpr long kMaxRedirections = 30;

// A host that takes no connection (down behind a firewall that drops instead of
// refusing, or overloaded) is given up on for this attempt after half a minute instead
// of libcurl's five, so that a mirror or the next attempt gets its turn.
constexpr long kConnectSeconds = 30;

// libcurl's receive buffer (16 KiB by default): most small game files arrive in one
// read of it instead of two to four, and a package in fewer, larger writes.
constexpr long kReceiveBufferBytes = 128 * 1024;
// Under a speed limit, smaller reads: the transfers wait after each one, and smaller
// pieces keep the rate even.
constexpr long kLimitedReceiveBufferBytes = 16 * 1024;

// The certificate authorities a test trusts instead of the system's, from VARNOQ_CA_FILE
// (a PEM file): its own authority for its TLS host. Verification is never turned off.
std::string ExtraAuthorities() {
    const char* setting = std::getenv("VARNOQ_CA_FILE");
    return setting ? setting : "";
}

} // namespace

std::string HttpDownloader::PrepareUrl(const std::wstring& url) {
    std::wstring prepared;
    prepared.reserve(url.size());
    for (wchar_t c : url) {
        if (c == L'\\')
            prepared += L'/';
        else if (c == L' ')
            prepared += L"%20";
        else
            prepared += c;
    }
    return platform::ToUtf8(prepared);
}

void HttpDownloader::EasyRelease::operator()(CURL* handle) const {
    curl_easy_cleanup(handle);
}

void HttpDownloader::CloseConnections() {
    std::lock_guard<std::mutex> lock(_handlesMutex);
    _handles.clear();
}

CURL* HttpDownloader::ThreadHandle() {
    std::lock_guard<std::mutex> lock(_handlesMutex);
    auto& handle = _handles[std::this_thread::get_id()];
    if (!handle)
        handle.reset(curl_easy_init());
    return handle.get();
}

CURL* HttpDownloader::PrepareTransfer(const std::wstring& url, BodySink* sink,
                                      ProgressCallback progress) {
    // Reset keeps the handle's connection and address caches: the next download from
    // the same host goes over the connection the last one left open (with a scheduler,
    // the scheduler keeps them).
    CURL* h = ThreadHandle();
    if (!h) {
        LogText(L"curl init failed!");
        AppMessageBoxOk(L"不能创建网络连接,请检查您的网络设置!");
        return nullptr;
    }
    curl_easy_reset(h);
    SetUpTransfer(h, url);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, sink);
    if (progress) {
        curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, progress);
        // The thread the progress is of, wherever the callback runs.
        curl_easy_setopt(h, CURLOPT_XFERINFODATA, &CurrentThreadNotes());
    }
    return h;
}

void HttpDownloader::SetUpTransfer(CURL* h, const std::wstring& url) {
    const std::string narrowUrl = PrepareUrl(url); // libcurl keeps its own copy
    curl_easy_setopt(h, CURLOPT_URL, narrowUrl.c_str());
    curl_easy_setopt(h, CURLOPT_READFUNCTION, nullptr);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &WriteBodyToStream);
    curl_easy_setopt(h, CURLOPT_ACCEPT_ENCODING, "");
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(h, CURLOPT_FAILONERROR, 1L);
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_BUFFERSIZE,
                     RunPace().Limit() > 0 ? kLimitedReceiveBufferBytes : kReceiveBufferBytes);
    // HTTP/2 where an https:// host offers it, else HTTP/1.1 (a libcurl without it
    // refuses the option and speaks HTTP/1.1).
    curl_easy_setopt(h, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_2TLS));
    // Transfers to an https:// host wait for a connection that may carry them as streams
    // of one HTTP/2 connection instead of each opening its own. Not to an http:// one:
    // this libcurl would hold them until the first answer showed HTTP/1.1.
    if (narrowUrl.starts_with("https://"))
        curl_easy_setopt(h, CURLOPT_PIPEWAIT, 1L);
    if (const std::string authorities = ExtraAuthorities(); !authorities.empty())
        curl_easy_setopt(h, CURLOPT_CAINFO, authorities.c_str());
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, kAllowedSchemes);
    curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, kAllowedSchemes);
    // This libcurl follows redirections without end; a looping host would hold the
    // update for good. 30 is the bound later libcurl releases apply by default.
    curl_easy_setopt(h, CURLOPT_MAXREDIRS, kMaxRedirections);
    // A host that stops sending without closing would otherwise hold the update for
    // good; a transfer that moves nothing for two minutes fails like a dropped one.
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, StalledSeconds());
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, std::min(StalledSeconds(), kConnectSeconds));
}

int HttpDownloader::RunTransfer(CURL* handle) {
    if (!handle)
        return static_cast<int>(CURLE_BAD_FUNCTION_ARGUMENT);
    return _scheduler ? _scheduler->Perform(handle) : static_cast<int>(curl_easy_perform(handle));
}

std::vector<int> HttpDownloader::DownloadFilesTogether(const std::vector<FileRequest>& requests) {
    std::vector<int> results(requests.size(), 0);
    const size_t atOnce = _scheduler ? static_cast<size_t>(_scheduler->MostUnderWay()) : 1;
    RunTogether(requests.size(), atOnce, [&](size_t i) {
        const FileRequest& request = requests[i];
        std::optional<CallerTellsLocalWriteFailures> told;
        if (request.callerTellsLocalFailures)
            told.emplace();
        std::vector<std::wstring> unshown;
        std::optional<BoxesKeptForLater> quiet;
        if (request.quiet)
            quiet.emplace(unshown);
        results[i] = DownloadFile(request.url, request.path, request.check, request.mirrors);
    });
    return results;
}

void RunTogether(size_t count, size_t atOnce, const std::function<void(size_t)>& job) {
    std::mutex mutex;
    size_t next = 0;
    const auto work = [&] {
        for (;;) {
            size_t index = 0;
            {
                std::lock_guard<std::mutex> lock(mutex);
                if (next == count)
                    return 0u;
                index = next++;
            }
            job(index);
        }
    };
    const size_t helpers = std::min(count, atOnce) > 1 ? std::min(count, atOnce) - 1 : 0;
    std::vector<platform::WorkerThread> threads(helpers);
    for (platform::WorkerThread& thread : threads)
        thread.Create(work, false);
    work(); // the calling thread is one of them
    for (platform::WorkerThread& thread : threads)
        if (thread.IsRunning())
            thread.Wait();
}

void HttpDownloader::ReportFailure(CURL* handle, int code) {
    char* effectiveUrl = nullptr;
    if (handle && curl_easy_getinfo(handle, CURLINFO_EFFECTIVE_URL, &effectiveUrl) == CURLE_OK &&
        effectiveUrl)
        ReportFailure(code, effectiveUrl);
    else
        ReportFailure(code, std::string());
}

void HttpDownloader::ReportFailure(int code, const std::string& effectiveUrl) {
    std::wstring text = L"curl download failed! errorno is " + std::to_wstring(code);
    if (!effectiveUrl.empty())
        text += L", error url is " + platform::FromUtf8(effectiveUrl);
    LogText(text);
    // A body that could not be written here (a full drive, a folder without rights) is
    // told once by the run with its cause; a transfer's error code per file would say
    // nothing to the player.
    if (code == kTransferWriteError && NotedFailureIsToldByTheRun())
        return;
    // A web page cut by a body check is told by the run as what it is.
    if (code == kTransferWriteError && LastBodyBeganAsWebPage())
        return;
    if (FailuresToldByCaller::Active())
        return;
    AppMessageBoxOk(text);
}
