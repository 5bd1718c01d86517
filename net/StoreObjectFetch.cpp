// An object of a content-addressed store fetched into memory, with nothing reported.
#include "net/HttpDownloader.h"
#include "net/ResponseHead.h"
#include "net/TransferPace.h"

#include <curl/curl.h>

namespace {

// The context of the header, body and stop callbacks. It lives on the stack of FetchStoreObject,
// which is enough because curl_easy_perform makes its calls before it returns.
struct StoreSink {
    ResponseHead head;
    std::vector<char>* bytes = nullptr;
    size_t maxBytes = 0;
    bool tooLarge = false;
    const std::atomic<bool>* stop = nullptr;
};

size_t TakeStoreHeadLine(char* data, size_t size, size_t count, void* context) {
    return TakeHeaderLine(data, size, count, &static_cast<StoreSink*>(context)->head);
}

size_t HoldStoreBody(char* data, size_t size, size_t count, void* context) {
    auto* sink = static_cast<StoreSink*>(context);
    const size_t bytes = size * count;
    // Compared by subtraction so that no sum can overflow; it cannot wrap, since nothing is stored
    // past maxBytes. With a limit of 100 and 90 bytes held, a piece of 10 fits and one of 20 is
    // refused whole.
    if (!data || bytes > sink->maxBytes - sink->bytes->size()) {
        sink->tooLarge = data != nullptr;
        return 0;
    }
    sink->bytes->insert(sink->bytes->end(), data, data + bytes);
    RunPace().Received(bytes);
    return bytes;
}

int StopWhenAsked(void* context, std::int64_t, std::int64_t, std::int64_t, std::int64_t) {
    const std::atomic<bool>* stop = static_cast<StoreSink*>(context)->stop;
    // A non-zero answer makes libcurl end the transfer with CURLE_ABORTED_BY_CALLBACK.
    return stop && stop->load(std::memory_order_relaxed) ? 1 : 0;
}

} // namespace

HttpDownloader::StoreObject
HttpDownloader::FetchStoreObject(const std::wstring& url, size_t maxBytes, std::vector<char>& bytes,
                                 std::wstring& problem, const std::atomic<bool>* stop) {
    bytes.clear();
    problem.clear();
    RunPace().WaitWhilePaused();
    // A handle made here, so that one the system refuses is not reported to the player.
    if (!_connection)
        _connection.reset(curl_easy_init());
    if (!_connection) {
        problem = L"no transfer handle";
        return StoreObject::Failed;
    }
    StoreSink sink;
    sink.bytes = &bytes;
    sink.maxBytes = maxBytes;
    sink.stop = stop;
    // PrepareTransfer resets the handle and sets the shared defaults, so the options below must
    // follow it: they replace the stream writer and its null sink.
    CURL* handle = PrepareTransfer(url, nullptr, nullptr);
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &HoldStoreBody);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, &sink);
    curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, &TakeStoreHeadLine);
    curl_easy_setopt(handle, CURLOPT_HEADERDATA, &sink);
    if (stop) {
        curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, &StopWhenAsked);
        curl_easy_setopt(handle, CURLOPT_XFERINFODATA, &sink);
    }
    const CURLcode code = curl_easy_perform(handle);
    // libcurl also reports success for statuses such as 204, so 200 is required as well.
    if (code == CURLE_OK && sink.head.status == 200)
        return StoreObject::Fetched;
    bytes.clear();
    // Asked first because a refused size can come with status 200 and would otherwise read as a
    // bare write error.
    if (sink.tooLarge)
        problem = L"the answer is larger than " + std::to_wstring(maxBytes) + L" bytes";
    else if (sink.head.status >= 400)
        problem = L"the host answered status " + std::to_wstring(sink.head.status);
    else
        problem = L"the transfer failed (libcurl error " + std::to_wstring(code) + L")";
    return StoreObject::Failed;
}
