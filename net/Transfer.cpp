// Setting up, running and reporting one libcurl transfer.
#include "net/HttpDownloader.h"
#include "net/TransferCallbacks.h"
#include "net/TransferPace.h"
#include "net/WebPageAnswer.h"
#include "platform/Text.h"
#include "sys/AppMessageBox.h"
#include "sys/LocalWriteFailure.h"
#include "sys/Log.h"

#include <cstdlib>
#include <curl/curl.h>

#include <algorithm>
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
    _connection.reset();
}

CURL* HttpDownloader::PrepareTransfer(const std::wstring& url, BodySink* sink,
                                      ProgressCallback progress) {
    // Reset keeps the handle's connection and address caches: the next download from
    // the same host goes over the connection the last one left open.
    if (_connection)
        curl_easy_reset(_connection.get());
    else
        _connection.reset(curl_easy_init());
    if (!_connection) {
        LogText(L"curl init failed!");
        AppMessageBoxOk(L"不能创建网络连接,请检查您的网络设置!");
        return nullptr;
    }
    CURL* h = _connection.get();
    SetUpTransfer(h, url);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, sink);
    if (progress) {
        curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, progress);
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
    return handle ? static_cast<int>(curl_easy_perform(handle))
                  : static_cast<int>(CURLE_BAD_FUNCTION_ARGUMENT);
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
    AppMessageBoxOk(text);
}
