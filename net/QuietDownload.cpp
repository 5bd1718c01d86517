// One bounded, silent download: what a start tries before the launcher shows, and
// simply tries again at the next start when it fails.
#include "net/AnswerDate.h"
#include "net/BodyCheck.h"
#include "net/HttpDownloader.h"
#include "net/TransferCallbacks.h"
#include "platform/Files.h"

#include <curl/curl.h>

int HttpDownloader::DownloadQuietly(const std::wstring& url, const std::wstring& path,
                                    BodyCheck* check, long totalSeconds) {
    int code = CURLE_WRITE_ERROR;
    {
        platform::FileStream stream = platform::OpenFile(path, "wb");
        if (stream) {
            BodySink sink;
            sink.stream = stream.get();
            sink.check = check;
            sink.path = path;
            CURL* handle = PrepareTransfer(url, &sink, nullptr);
            sink.transfer = handle;
            if (handle) {
                curl_easy_setopt(handle, CURLOPT_TIMEOUT, totalSeconds);
                curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT,
                                 totalSeconds < 10 ? totalSeconds : 10L);
            }
            code = RunTransfer(handle);
            _answerDate = code == 0 ? AnswerDateOf(handle) : 0;
            if (std::fclose(stream.release()) != 0 && code == 0)
                code = CURLE_WRITE_ERROR;
            if (sink.checkRefused || (code == 0 && check && !check->Whole()))
                code = kTransferBodyRefused;
        }
    }
    if (code != 0)
        platform::DeleteFile(path);
    return code;
}
