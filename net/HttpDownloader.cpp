#include "net/HttpDownloader.h"

#include "net/AnswerDate.h"
#include "net/BodyCheck.h"
#include "net/CurrentDownload.h"
#include "net/TransferCallbacks.h"
#include "net/TransferPace.h"
#include "net/TransferRetry.h"
#include "net/WebPageAnswer.h"
#include "platform/ErrorCodes.h"
#include "platform/Files.h"
#include "sys/FileHelpers.h"
#include "sys/LocalWriteFailure.h"
#include "sys/Log.h"

#include <cerrno>
#include <curl/curl.h>

namespace {

// Unbuffered, so that a failing disk shows in the write callback and ends the transfer
// instead of surfacing only at close.
platform::FileStream OpenDestination(const std::wstring& path) {
    platform::FileStream stream = platform::OpenFile(path, "wb");
    // setvbuf has to come before any other operation on the stream.
    if (stream)
        std::setvbuf(stream.get(), nullptr, _IONBF, 0);
    return stream;
}

// A destination that cannot be opened is noted with its cause.
platform::FileStream OpenNotedDestination(const std::wstring& path) {
    platform::FileStream stream = OpenDestination(path);
    if (!stream)
        NoteLocalWriteFailure({WriteTroubleFromSystemError(platform::GetLastError()), path, 0});
    return stream;
}

// Closes the destination; a failing close turns a finished transfer into a write error.
int CloseDestination(platform::FileStream stream, int code, const std::wstring& path) {
    if (!stream)
        return code;
    errno = 0;
    if (std::fclose(stream.release()) != 0 && code == 0) {
        NoteLocalWriteFailure({WriteTroubleFromErrno(errno), path, 0});
        LogText(L"write to local file error  : " + path);
        return CURLE_WRITE_ERROR;
    }
    return code;
}

// These transfers ask for the whole body, never a range: an answer with a part of it
// (206) is not the file, whatever it holds.
int RefusePartialAnswer(CURL* handle, int code) {
    long status = 0;
    if (code == 0 && handle &&
        curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status) == CURLE_OK && status == 206) {
        LogText(L"the host answered a request for the whole file with a part of it (206)");
        return CURLE_RANGE_ERROR;
    }
    return code;
}

} // namespace

HttpDownloader::HttpDownloader() {
    // CURL_GLOBAL_DEFAULT: sockets and the TLS back-end, so https:// hosts verify.
    curl_global_init(CURL_GLOBAL_DEFAULT);
}

HttpDownloader::~HttpDownloader() = default;

void ReleaseTransferLibrary() {
    curl_global_cleanup();
}

int HttpDownloader::DownloadFile(const std::wstring& url, const std::wstring& path,
                                 BodyCheck* check, HostMirrors* mirrors) {
    RunPace().WaitWhilePaused();
    const size_t slash = path.rfind(L'\\');
    const std::wstring folder = slash == std::wstring::npos ? L"" : path.substr(0, slash);
    if (!folder.empty())
        CreateDirectoryChain(folder);

    return FetchWhole(url, path, check, nullptr, mirrors);
}

int HttpDownloader::DownloadWithProgress(const std::wstring& path, const std::wstring& url,
                                         int expectedKiB, BodyCheck* check,
                                         const std::wstring& shownPath, HostMirrors* mirrors) {
    RunPace().WaitWhilePaused();
    if (expectedKiB > 0)
        CurrentDownload::expectedKiB = expectedKiB;
    CurrentDownload::SetPath(shownPath.empty() ? path : shownPath);
    return FetchWhole(url, path, check, &PostProgress, mirrors);
}

int HttpDownloader::FetchWhole(const std::wstring& url, const std::wstring& path, BodyCheck* check,
                               ProgressCallback progress, HostMirrors* mirrors) {
    bool again = false;
    _answerDate = 0;
    TransferAttempt previous;
    const TransferAttempt last =
        RunWithRetries(url, mirrors, [&](const std::wstring& address, bool connectedBefore) {
            // Each attempt writes the body from its first byte, and the check sees it so.
            if (again && check && !check->Restart()) {
                previous.kind = FailureKind::Local;
                return previous;
            }
            again = true;
            ForgetNotedOnThisThread();
            ForgetLastBodyStart();
            BodySink sink;
            platform::FileStream stream = OpenNotedDestination(path);
            if (!stream)
                LogText(L"write to local file error  : " + path);
            sink.stream = stream.get();
            sink.check = check;
            sink.path = path;
            CURL* handle = PrepareTransfer(address, &sink, progress);
            sink.transfer = handle;
            int code = RefusePartialAnswer(handle, RunTransfer(handle));
            code = CloseDestination(std::move(stream), code, path);
            if (code == 0)
                _answerDate = AnswerDateOf(handle);
            previous = AttemptOf(handle, code, connectedBefore, sink.checkRefused);
            previous.refusedWhole = code == 0 && check && !check->Whole();
            return previous;
        });
    if (last.code != 0) {
        ReportFailure(_connection.get(), last.code);
        platform::DeleteFile(path);
    }
    return last.code;
}
