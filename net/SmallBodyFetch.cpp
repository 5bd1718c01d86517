// A small body fetched into memory on the side, with nothing reported: the fetch ahead
// of a queued file on a second connection, which the file's own download replaces
// whenever it did not bring exactly what that download would have kept.
#include "net/CurrentDownload.h"
#include "net/HttpDownloader.h"
#include "net/ResponseHead.h"
#include "net/TransferCallbacks.h"
#include "net/TransferPace.h"

#include <curl/curl.h>

namespace {

struct SmallSink {
    ResponseHead head;
    HeldBody* body = nullptr;
    bool other = false; // the answer is not a small body: the transfer was ended at its head
    const std::atomic<bool>* stop = nullptr;
};

bool IsSmallBody(const ResponseHead& head) {
    return head.status == 200 && head.hasContentLength && head.contentLength < kMinResumableSize &&
           !head.contentCoded;
}

// Ends the transfer as soon as its head shows a body that would not be kept in memory,
// before any of it is taken.
size_t TakeSmallHeadLine(char* data, size_t size, size_t count, void* context) {
    auto* sink = static_cast<SmallSink*>(context);
    const size_t taken = TakeHeaderLine(data, size, count, &sink->head);
    const ResponseHead& head = sink->head;
    if (head.status == 200 &&
        ((head.hasContentLength && head.contentLength >= kMinResumableSize) || head.contentCoded)) {
        sink->other = true;
        return 0;
    }
    return taken;
}

size_t HoldSmallBody(char* data, size_t size, size_t count, void* context) {
    auto* sink = static_cast<SmallSink*>(context);
    const size_t bytes = size * count;
    if (!data || !IsSmallBody(sink->head)) {
        // A redirection's or an error's body is no answer for the file.
        sink->other = sink->head.status >= 200 && sink->head.status < 300;
        return 0;
    }
    std::vector<char>& held = sink->body->bytes;
    if (bytes > sink->head.contentLength - held.size() || RunPace().IsPaused())
        return 0; // more than announced, or paused
    held.insert(held.end(), data, data + bytes);
    RunPace().Received(bytes);
    return bytes;
}

// A pause ends it too: the file's own download then fetches it after the pause.
int StopWhenAsked(void* context, std::int64_t, std::int64_t, std::int64_t, std::int64_t) {
    return static_cast<SmallSink*>(context)->stop->load(std::memory_order_relaxed) ||
                   RunPace().IsPaused()
               ? 1
               : 0;
}

} // namespace

HttpDownloader::SmallBody HttpDownloader::FetchSmallBody(const std::wstring& url, HeldBody& body,
                                                         long stalledSeconds,
                                                         const std::atomic<bool>& stop) {
    body.held = false;
    body.bytes.clear();
    body.effectiveUrl.clear();
    // A handle made here, so that one the system refuses is not reported to the player.
    if (!_connection)
        _connection.reset(curl_easy_init());
    if (!_connection)
        return SmallBody::Failed;
    SmallSink sink;
    sink.body = &body;
    sink.stop = &stop;
    CURL* handle = PrepareTransfer(url, nullptr, nullptr);
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &HoldSmallBody);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, &sink);
    curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, &TakeSmallHeadLine);
    curl_easy_setopt(handle, CURLOPT_HEADERDATA, &sink);
    // A redirection is left to the file's own download, which follows it: a host that
    // loops is asked once more, not thirty times.
    curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 0L);
    // The body as it is, which a host that codes its answers then sends uncoded: the
    // same bytes as the decoded answer to the file's own download.
    curl_easy_setopt(handle, CURLOPT_ACCEPT_ENCODING, nullptr);
    curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, &StopWhenAsked);
    curl_easy_setopt(handle, CURLOPT_XFERINFODATA, &sink);
    curl_easy_setopt(handle, CURLOPT_LOW_SPEED_TIME, stalledSeconds);
    curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT, stalledSeconds);
    const CURLcode code = curl_easy_perform(handle);
    if (sink.other)
        return SmallBody::Other;
    // An empty body never reaches the write callback; its head says what it is. A
    // redirection, an error or a cut body is a failure.
    if (code != CURLE_OK || !IsSmallBody(sink.head) ||
        body.bytes.size() != sink.head.contentLength) {
        body.bytes.clear();
        return code == CURLE_OK && sink.head.status >= 200 && sink.head.status < 300
                   ? SmallBody::Other
                   : SmallBody::Failed;
    }
    char* effectiveUrl = nullptr;
    if (curl_easy_getinfo(handle, CURLINFO_EFFECTIVE_URL, &effectiveUrl) == CURLE_OK &&
        effectiveUrl)
        body.effectiveUrl = effectiveUrl;
    body.held = true;
    return SmallBody::Fetched;
}

void HttpDownloader::ReportArrived(const std::wstring& shownPath, uint64_t bytes) {
    CurrentDownload::SetPath(shownPath);
    const auto size = static_cast<std::int64_t>(bytes);
    PostProgress(nullptr, size, size, 0, 0);
}
