#pragma once
// Downloads one URL into one local file with libcurl's easy interface. Results are
// libcurl result codes (0 success, 22 HTTP status >= 400, 43 no transfer handle).
#include <cstdio>
#include <string>

typedef void CURL;

class HttpDownloader {
public:
    HttpDownloader();  // libcurl's global initialisation
    ~HttpDownloader() = default;

    // Creates the destination folder; no progress messages.
    int DownloadFile(const std::wstring& url, const std::wstring& path);
    // Posts WM_UPDATE_PROGRESS, records path and expectedKiB (> 0 only) in CurrentDownload.
    int DownloadWithProgress(const std::wstring& path, const std::wstring& url, int expectedKiB);

    // Backslash to slash, space to %20, then UTF-8 (exposed for tests).
    static std::string PrepareUrl(const std::wstring& url);

private:
    using ProgressCallback = int (*)(void*, long long, long long, long long, long long);
    CURL* PrepareTransfer(const std::wstring& url, std::FILE* stream, ProgressCallback progress);
    int PerformTransfer(CURL* handle);
};

// libcurl's global clean-up, at the end of the update run.
void ReleaseTransferLibrary();
