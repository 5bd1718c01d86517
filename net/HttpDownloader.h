#pragma once
// Downloads one URL into one local file with libcurl's easy interface. Results are
// libcurl result codes (0 success, 22 HTTP status >= 400, 43 no transfer handle).
//
// One transfer handle serves every download of a downloader, reset before each, so
// that its connection cache keeps the connection to a host open from one download to
// the next: a downloader that fetches many small files from one host opens one
// connection.
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

typedef void CURL;
class BodyCheck;
class HostMirrors;
struct BodySink;
struct ResponseHead;

// A small body kept in memory instead of the part file (see ResumableDownload::hold).
struct HeldBody {
    bool held = false;        // the body is here, not in the part (only with result 0)
    std::vector<char> bytes;  // the whole body
    std::string effectiveUrl; // the URL it came from, for reports of its later writing
};

// The result of a transfer whose body could not be written (libcurl's write error).
inline constexpr int kTransferWriteError = 23;

// DownloadQuietly's result for a body that its check refused.
inline constexpr int kTransferBodyRefused = 1000;

// Bodies below this size keep no resume record: a cut one is fetched again whole.
inline constexpr uint64_t kMinResumableSize = 64 * 1024;

// A download into a temporary name beside its destination that survives interruption:
// what arrived stays there with a record of what it is part of, and the next attempt
// (in this run after a cut connection, or at the next start) asks the host for the rest.
struct ResumableDownload {
    std::wstring url;
    std::wstring partPath;     // where the body goes; whole there when the result is 0
    std::wstring shownPath;    // the file the player knows (CurrentDownload's path)
    int expectedKiB = -1;      // for the progress total, as for DownloadWithProgress
    uint64_t expectedSize = 0; // the body's exact size when the caller knows it, else 0
    BodyCheck* check = nullptr;
    bool withProgress = true;
    // The part's folder is made when the part cannot be opened for want of it, instead
    // of being looked at before every download (a run of many files in few folders).
    bool makeFolder = false;
    // When given, a body the host announces below kMinResumableSize bytes, uncoded, is
    // kept here instead of being written: it keeps no resume record either way, so the
    // part is neither looked at nor made, and the check does not see it. The caller
    // then writes the part, checks it and moves it (on a thread of its own, while the
    // next file arrives). Any other body goes to the part as usual, with held false.
    HeldBody* hold = nullptr;
    // When given and url begins with one of its hosts, the others serve it too.
    HostMirrors* mirrors = nullptr;
    // Above 1 and for a body announced ahead (expectedSize or expectedKiB) at
    // kMinPiecedSize bytes or more, that many ranges of it at once over as many
    // connections, when the host answers ranges of it (net/PiecedDownload.cpp); else in
    // one piece.
    int pieces = 1;
};

// Bodies below this size come in one piece whatever ResumableDownload::pieces says.
inline constexpr uint64_t kMinPiecedSize = 1024 * 1024;

class HttpDownloader {
public:
    HttpDownloader(); // libcurl's global initialisation
    ~HttpDownloader();
    HttpDownloader(const HttpDownloader&) = delete;
    HttpDownloader& operator=(const HttpDownloader&) = delete;

    // Every download waits out a busy host and tries the host's mirrors, when given and
    // url begins with one of them (net/TransferRetry.h); a failure is reported once, for
    // the last attempt.
    //
    // Creates the destination folder; no progress messages. A check, when given, sees
    // the body as it streams and can end the transfer.
    int DownloadFile(const std::wstring& url, const std::wstring& path, BodyCheck* check = nullptr,
                     HostMirrors* mirrors = nullptr);
    // Posts WM_UPDATE_PROGRESS, records expectedKiB (> 0 only) and the path in
    // CurrentDownload: shownPath when given (the file the player knows, while the body
    // goes to a temporary name beside it), else path.
    int DownloadWithProgress(const std::wstring& path, const std::wstring& url, int expectedKiB,
                             BodyCheck* check = nullptr,
                             const std::wstring& shownPath = std::wstring(),
                             HostMirrors* mirrors = nullptr);
    // Fetches into download.partPath, continuing what an earlier attempt left there when
    // the host answers for the same entity, and trying again, with growing pauses, when
    // the host is busy or the connection drops or stalls. On failure the part and its record
    // are kept when a later attempt can continue them, else deleted. The caller moves
    // the part into place.
    int DownloadResumable(const ResumableDownload& download);

    // Fetches url into body.bytes when the host answers 200 with an announced, uncoded
    // body below kMinResumableSize, as DownloadResumable would keep it in memory. Any
    // other body (larger, coded, unannounced) ends the transfer at its head and answers
    // Other; a failure, an error status or a redirection (not followed) answers Failed.
    // Nothing is written, posted, logged or shown, and nothing is tried again: the
    // caller fetches the file as usual then. A transfer that moves nothing for
    // stalledSeconds fails; stop, when it becomes true, ends the transfer within about
    // a second.
    enum class SmallBody { Fetched, Other, Failed };
    SmallBody FetchSmallBody(const std::wstring& url, HeldBody& body, long stalledSeconds,
                             const std::atomic<bool>& stop);
    // Fetches an immutable object of a content-addressed store (a chunk, an index) into
    // bytes, following redirections. A body of more than maxBytes is cut. Nothing is
    // written, shown or tried again: a store that answers badly is the caller's cue to
    // fetch the file another way, so the player is not told of it. problem says what went
    // wrong, in plain words for the log. stop, when given and it becomes true, ends the
    // transfer within about a second.
    enum class StoreObject { Fetched, Failed };
    StoreObject FetchStoreObject(const std::wstring& url, size_t maxBytes, std::vector<char>& bytes,
                                 std::wstring& problem,
                                 const std::atomic<bool>* stop = nullptr);
    // What DownloadResumable tells the player of a body that arrived whole: the file it
    // is, and all of its bytes received. For a body fetched with FetchSmallBody.
    static void ReportArrived(const std::wstring& shownPath, uint64_t bytes);

    // One attempt at url into path, that reports nothing (no log line, no message box,
    // no progress) and ends within totalSeconds however the host behaves: for what a
    // start does before the launcher shows, whose failure waits for the next start.
    // path is deleted unless the result is 0; a body the check refused (cut, or not
    // whole at its end) answers kTransferBodyRefused.
    int DownloadQuietly(const std::wstring& url, const std::wstring& path, BodyCheck* check,
                        long totalSeconds);

    // Logs and shows the failure of a download as a failed transfer is reported.
    static void ReportFailure(int code, const std::string& effectiveUrl);

    // The resource host's clock for the last whole download of DownloadFile or
    // DownloadWithProgress: its answer's Date header in seconds since 1970 (UTC); 0 when
    // it sent none that reads as a date.
    int64_t LastAnswerDate() const { return _answerDate; }

    // Closes the kept connections and the transfer handle (before libcurl's global
    // clean-up). A later download opens them again.
    void CloseConnections();

    // The options every transfer shares (address, schemes, redirections, time limits,
    // buffer), on a handle of the caller's.
    static void SetUpTransfer(CURL* handle, const std::wstring& url);

    // Backslash to slash, space to %20, then UTF-8 (exposed for tests).
    static std::string PrepareUrl(const std::wstring& url);

private:
    struct EasyRelease {
        void operator()(CURL* handle) const;
    };
    // libcurl's transfer-progress callback; the counters are curl_off_t (64-bit).
    using ProgressCallback = int (*)(void*, std::int64_t, std::int64_t, std::int64_t, std::int64_t);
    // The downloader's handle, reset and set up for the URL; none when no handle could
    // be made (reported). The sink holds the destination stream, or none when it could
    // not be opened (the body is then dropped); it must outlive the transfer.
    CURL* PrepareTransfer(const std::wstring& url, BodySink* sink, ProgressCallback progress);
    // DownloadFile and DownloadWithProgress: the body into path from its first byte at
    // every attempt; path is deleted when no attempt succeeded.
    int FetchWhole(const std::wstring& url, const std::wstring& path, BodyCheck* check,
                   ProgressCallback progress, HostMirrors* mirrors);
    // DownloadResumable in pieces: true when it settled the download (code is its
    // result), false when the host does not answer ranges of it, the body is small,
    // or its entity changed between pieces; the part then holds nothing of it and the
    // download is made in one piece.
    bool DownloadInPieces(const ResumableDownload& download, int& code);
    // Runs the transfer without reporting.
    int RunTransfer(CURL* handle);
    void ReportFailure(CURL* handle, int code);

    std::unique_ptr<CURL, EasyRelease> _connection;
    int64_t _answerDate = 0;
};

// libcurl's global clean-up, at the end of the update run.
void ReleaseTransferLibrary();
