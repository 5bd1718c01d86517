#pragma once
// Downloads one URL into one local file with libcurl's easy interface. Results are
// libcurl result codes (0 success, 22 HTTP status >= 400, 43 no transfer handle).
#include <cstdint>
#include <cstdio>
#include <string>

typedef void CURL;
class BodyCheck;
struct BodySink;

class HttpDownloader {
public:
    HttpDownloader(); // libcurl's global initialisation
    ~HttpDownloader() = default;

    // Creates the destination folder; no progress messages. A check, when given, sees
    // the body as it streams and can end the transfer.
    int DownloadFile(const std::wstring& url, const std::wstring& path, BodyCheck* check = nullptr);
    // Posts WM_UPDATE_PROGRESS, records expectedKiB (> 0 only) and the path in
    // CurrentDownload: shownPath when given (the file the player knows, while the body
    // goes to a temporary name beside it), else path.
    int DownloadWithProgress(const std::wstring& path, const std::wstring& url, int expectedKiB,
                             BodyCheck* check = nullptr,
                             const std::wstring& shownPath = std::wstring());

    // Backslash to slash, space to %20, then UTF-8 (exposed for tests).
    static std::string PrepareUrl(const std::wstring& url);

private:
    // libcurl's transfer-progress callback; the counters are curl_off_t (64-bit).
    using ProgressCallback = int (*)(void*, std::int64_t, std::int64_t, std::int64_t, std::int64_t);
    // The sink holds the destination stream, or none when it could not be opened (the
    // body is then dropped); it must outlive the transfer.
    CURL* PrepareTransfer(const std::wstring& url, BodySink* sink, ProgressCallback progress);
    int PerformTransfer(CURL* handle);
};

// libcurl's global clean-up, at the end of the update run.
void ReleaseTransferLibrary();
