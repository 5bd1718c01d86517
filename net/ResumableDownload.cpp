// A download that survives interruption: the body goes to a temporary name beside its
// destination together with a record of what it is part of (ResumeRecord). A later
// attempt asks the host for the rest with a Range request guarded by If-Range, and
// continues the part only when the host answers 206 with the same entity from the
// offset it asked for; any other answer is taken from its first byte.
#include "net/BodyCheck.h"
#include "net/CurrentDownload.h"
#include "net/HttpDownloader.h"
#include "net/ResponseHead.h"
#include "net/ResumeRecord.h"
#include "net/TransferCallbacks.h"
#include "net/TransferPace.h"
#include "net/TransferRetry.h"
#include "net/WebPageAnswer.h"
#include "platform/ErrorCodes.h"
#include "platform/Files.h"
#include "sys/FileHelpers.h"
#include "sys/LocalWriteFailure.h"
#include "sys/Log.h"

#include <curl/curl.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <vector>

namespace {

// Bodies below kMinResumableSize are fetched again whole instead of being continued:
// their record would cost more file operations than the bytes it can save.

struct SlistFree {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

// Bytes of a file, as far as it can be opened; 0 when it cannot.
uint64_t FileSize(const std::wstring& path) {
    platform::ReadOnlyFile file = platform::ReadOnlyFile::Open(path);
    return file ? file.SizeAtOpen() : 0;
}

// One download's state across its attempts; the write callback's data.
class PartSink {
public:
    enum class Stop {
        None,
        OtherEntity,
        CheckRefused,
        CheckCannotRestart,
        PartUnreadable,
        PartUnwritable,
        Paused
    };

    PartSink(const ResumableDownload& download, std::string url)
        : _download(download), _url(std::move(url)),
          _recordPath(ResumeRecordPath(download.partPath)) {}

    // Takes over what an earlier run left, or clears it when it cannot be continued.
    void AdoptEarlierPart();
    // Before each attempt: the offset to ask for (0: from the start).
    uint64_t BeginAttempt();
    size_t Write(const char* data, size_t size);
    // After a transfer that succeeded without a byte of body.
    bool TakeEmptyBody() { return Begin(); }
    int CloseStream(int code);
    void Discard();
    // The part holds the whole body: its record goes.
    void Completed();

    ResponseHead& Head() { return _head; }
    bool WithProgress() const { return _download.withProgress; }
    Stop Stopped() const { return _stop; }
    bool Started() const { return _started; }
    bool Recorded() const { return _recorded; }
    uint64_t InPart() const { return _inPart; }
    uint64_t AskedFrom() const { return _askedFrom; }
    const ResumeRecord& Record() const { return _record; }
    // The whole file's bytes so far and its size (0 while unknown), continued where
    // the part ended.
    uint64_t FileBytesSoFar() const { return _inPart; }
    uint64_t WholeSize() const {
        if (!_head.hasContentLength)
            return 0;
        return _head.contentLength + (_head.status == 206 ? _askedFrom : 0);
    }

private:
    bool Begin();
    bool BeginPart();
    bool BeginWhole();
    bool StreamOpened();
    // Whether this answer's body is kept in memory for the caller (ResumableDownload::hold).
    bool CanHold() const;
    size_t Hold(const char* data, size_t size);
    bool FeedCheckFromPart(uint64_t upTo);
    platform::FileStream OpenPart(const char* mode);
    // What of the announced body is not in the part yet, beyond the written bytes.
    uint64_t BytesMissing(uint64_t extra) const;

    const ResumableDownload& _download;
    const std::string _url;
    const std::wstring _recordPath;
    ResponseHead _head;
    ResumeRecord _record;
    bool _recorded = false;
    bool _recordOnDisk = false; // a record file may be there (this download's or older)
    platform::FileStream _stream;
    bool _started = false;
    bool _holding = false; // the body goes to _download.hold, not to the part
    uint64_t _askedFrom = 0;
    uint64_t _inPart = 0;  // bytes of the body in the part file
    uint64_t _checked = 0; // bytes the check has seen
    Stop _stop = Stop::None;
};

void PartSink::AdoptEarlierPart() {
    // A name that is missing costs a look through its folder for another spelling, so
    // the part is looked at only when a record says there is one worth continuing; a
    // part without a record is truncated when the body starts.
    ResumeRecord earlier;
    if (!ReadResumeRecord(_recordPath, earlier))
        return;
    _recordOnDisk = true;
    const uint64_t partSize = FileSize(_download.partPath);
    // A part fetched in pieces has holes: never continued as one that ends where it stops.
    if (!earlier.pieced && earlier.url == _url && !earlier.Validator().empty() && partSize > 0 &&
        partSize < earlier.size &&
        (_download.expectedSize == 0 || earlier.size == _download.expectedSize)) {
        _record = earlier;
        _recorded = true;
        _inPart = partSize;
        LogText(L"continuing " + _download.shownPath + L" from byte " + std::to_wstring(partSize) +
                L" of " + std::to_wstring(earlier.size));
        return;
    }
    LogText(L"an earlier part of " + _download.shownPath +
            L" cannot be continued; fetching it from the start");
    Discard();
}

uint64_t PartSink::BeginAttempt() {
    _head = ResponseHead();
    _started = false;
    _holding = false;
    if (_download.hold) {
        _download.hold->held = false;
        _download.hold->bytes.clear();
    }
    _stop = Stop::None;
    _askedFrom = _recorded ? _inPart : 0;
    return _askedFrom;
}

bool PartSink::Begin() {
    _started = true;
    return _head.status == 206 ? BeginPart() : BeginWhole();
}

bool PartSink::BeginPart() {
    const bool sameEntity = _askedFrom > 0 && _recorded && _head.hasRange &&
                            _head.rangeFirst == _askedFrom && _head.rangeTotal == _record.size &&
                            !_head.contentCoded &&
                            (_head.etag.empty() || _head.etag == _record.etag) &&
                            (!_record.etag.empty() || _head.lastModified.empty() ||
                             _head.lastModified == _record.lastModified);
    if (!sameEntity) {
        _stop = Stop::OtherEntity;
        return false;
    }
    if (!FeedCheckFromPart(_askedFrom)) {
        _stop = Stop::PartUnreadable;
        return false;
    }
    _stream = platform::OpenFile(_download.partPath, "ab");
    return StreamOpened();
}

bool PartSink::BeginWhole() {
    if (_checked > 0 && _download.check && !_download.check->Restart()) {
        _stop = Stop::CheckCannotRestart;
        return false;
    }
    _checked = 0;
    _inPart = 0;
    if (CanHold()) {
        // No record describes this body, so none may describe the part either.
        _holding = true;
        _recorded = false;
        if (_recordOnDisk && platform::DeleteFile(_recordPath))
            _recordOnDisk = false;
        _download.hold->held = true;
        _download.hold->bytes.reserve(static_cast<size_t>(_head.contentLength));
        return true;
    }
    // The part is emptied (or made, with its folder) first; what identifies this body is
    // on disk before the first byte of it: a part is never continued from a record that
    // describes another body.
    _stream = OpenPart("wb");
    if (!StreamOpened())
        return false;
    _record = ResumeRecord();
    _record.url = _url;
    _record.size = _head.contentLength;
    _record.etag = _head.HasStrongEtag() ? _head.etag : "";
    _record.lastModified = _head.lastModified;
    const bool resumable = _head.status == 200 && _head.hasContentLength &&
                           _head.contentLength >= kMinResumableSize && !_head.contentCoded &&
                           !_record.Validator().empty() &&
                           (_download.expectedSize == 0 || _record.size == _download.expectedSize);
    _recorded = resumable && WriteResumeRecord(_recordPath, _record);
    if (_recorded)
        _recordOnDisk = true;
    else if (_recordOnDisk && platform::DeleteFile(_recordPath))
        _recordOnDisk = false;
    return true;
}

// A body with nowhere to go ends the transfer as a write error: fetching it only to drop
// it would cost the whole download and then look like a success to the caller.
bool PartSink::StreamOpened() {
    if (!_stream) {
        NoteLocalWriteFailure({WriteTroubleFromSystemError(platform::GetLastError()),
                               _download.partPath, BytesMissing(0)});
        LogText(L"write to local file error  : " + _download.partPath);
        _stop = Stop::PartUnwritable;
        return false;
    }
    std::setvbuf(_stream.get(), nullptr, _IONBF, 0);
    return true;
}

bool PartSink::CanHold() const {
    return _download.hold && _head.status == 200 && _head.hasContentLength &&
           _head.contentLength < kMinResumableSize && !_head.contentCoded;
}

size_t PartSink::Hold(const char* data, size_t size) {
    std::vector<char>& bytes = _download.hold->bytes;
    // Uncoded, the body cannot pass its announced length; the bound holds regardless.
    if (size > kMinResumableSize - bytes.size())
        return 0;
    bytes.insert(bytes.end(), data, data + size);
    _inPart += size;
    return size;
}

platform::FileStream PartSink::OpenPart(const char* mode) {
    platform::FileStream stream = platform::OpenFile(_download.partPath, mode);
    if (stream || !_download.makeFolder || platform::GetLastError() != platform::kErrorPathNotFound)
        return stream;
    const size_t slash = _download.partPath.rfind(L'\\');
    if (slash == std::wstring::npos || !CreateDirectoryChain(_download.partPath.substr(0, slash)))
        return stream;
    return platform::OpenFile(_download.partPath, mode);
}

bool PartSink::FeedCheckFromPart(uint64_t upTo) {
    if (!_download.check) {
        _checked = upTo;
        return true;
    }
    if (_checked == upTo)
        return true;
    if (_checked > upTo)
        return false;
    platform::ReadOnlyFile part = platform::ReadOnlyFile::Open(_download.partPath);
    if (!part)
        return false;
    std::vector<char> buffer(256 * 1024);
    uint64_t position = 0;
    while (position < upTo) {
        const size_t want = static_cast<size_t>(std::min<uint64_t>(buffer.size(), upTo - position));
        const int64_t got = part.Read(buffer.data(), want);
        if (got <= 0)
            return false;
        const uint64_t end = position + static_cast<uint64_t>(got);
        if (end > _checked) {
            const size_t skip = static_cast<size_t>(_checked > position ? _checked - position : 0);
            if (!_download.check->Accept(buffer.data() + skip, static_cast<size_t>(got) - skip))
                return false;
            _checked = end;
        }
        position = end;
    }
    return true;
}

uint64_t PartSink::BytesMissing(uint64_t extra) const {
    if (!_head.hasContentLength)
        return extra;
    const uint64_t whole = WholeSize();
    return whole > _inPart ? whole - _inPart : extra;
}

size_t PartSink::Write(const char* data, size_t size) {
    // Nothing of a piece that arrives once paused is taken: the part ends where the
    // transfer after the pause continues it.
    if (RunPace().IsPaused()) {
        _stop = Stop::Paused;
        return 0;
    }
    if (!_started) {
        LookAtBodyStart(data, size);
        if (!Begin())
            return 0;
    }
    if (_holding)
        return Hold(data, size);
    if (_download.check && !_download.check->Accept(data, size)) {
        _stop = Stop::CheckRefused;
        return 0;
    }
    _checked += size;
    errno = 0;
    const size_t written = std::fwrite(data, 1, size, _stream.get());
    _inPart += written;
    if (written < size)
        NoteLocalWriteFailure({WriteTroubleFromErrno(errno), _download.partPath,
                               std::max<uint64_t>(size - written, BytesMissing(0))});
    return written;
}

int PartSink::CloseStream(int code) {
    if (!_stream)
        return code;
    errno = 0;
    if (std::fclose(_stream.release()) != 0 && code == 0) {
        NoteLocalWriteFailure({WriteTroubleFromErrno(errno), _download.partPath, 0});
        LogText(L"write to local file error  : " + _download.partPath);
        return CURLE_WRITE_ERROR;
    }
    return code;
}

void PartSink::Discard() {
    _stream.reset();
    platform::DeleteFile(_download.partPath);
    if (_recordOnDisk)
        platform::DeleteFile(_recordPath);
    _recordOnDisk = false;
    _recorded = false;
    _inPart = 0;
}

void PartSink::Completed() {
    if (_recordOnDisk)
        platform::DeleteFile(_recordPath);
    _recordOnDisk = false;
}

// The player sees the whole file's progress, continued where the part ends, as each
// piece is taken: under a speed limit libcurl reads on for seconds before it reports
// progress itself.
size_t WriteBodyToPart(char* data, size_t size, size_t count, void* context) {
    if (!data)
        return static_cast<size_t>(-1);
    auto* sink = static_cast<PartSink*>(context);
    const size_t taken = sink->Write(data, size * count);
    if (taken > 0 && sink->WithProgress())
        PostProgress(nullptr, static_cast<std::int64_t>(sink->WholeSize()),
                     static_cast<std::int64_t>(sink->FileBytesSoFar()), 0, 0);
    RunPace().Received(taken);
    return taken;
}

// A pause ends a transfer that is waiting for its next piece (what arrived stays in the
// part); one whose pieces flow ends at the next piece.
int EndWhenPaused(void*, std::int64_t, std::int64_t, std::int64_t, std::int64_t) {
    return RunPace().IsPaused() ? 1 : 0;
}

} // namespace

int HttpDownloader::DownloadResumable(const ResumableDownload& download) {
    if (download.withProgress) {
        if (download.expectedKiB > 0)
            CurrentDownload::expectedKiB = download.expectedKiB;
        CurrentDownload::SetPath(download.shownPath.empty() ? download.partPath
                                                            : download.shownPath);
    }
    if (int code = 0; download.pieces > 1 && DownloadInPieces(download, code))
        return code;
    PartSink sink(download, PrepareUrl(download.url));
    sink.AdoptEarlierPart();

    bool dropEarlierBody = false; // a whole body that the check refused, from another host
    const auto attemptAt = [&](const std::wstring& address, bool connectedBefore) {
        if (dropEarlierBody && download.check)
            download.check->Restart();
        if (dropEarlierBody)
            sink.Discard();
        dropEarlierBody = false;
        // A host that answers for another entity than the part's is asked again at once
        // for the whole body; that second answer cannot be another entity.
        bool retold = false;
        for (;;) {
            RunPace().WaitWhilePaused();
            const uint64_t pausesBefore = RunPace().Pauses();
            ForgetNotedOnThisThread();
            ForgetLastBodyStart();
            const uint64_t from = sink.BeginAttempt();
            CURL* handle = PrepareTransfer(address, nullptr, nullptr);
            if (!handle)
                return AttemptOf(handle, 0, connectedBefore, false);
            curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &WriteBodyToPart);
            curl_easy_setopt(handle, CURLOPT_WRITEDATA, &sink);
            curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, &TakeHeaderLine);
            curl_easy_setopt(handle, CURLOPT_HEADERDATA, &sink.Head());
            curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L);
            curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, &EndWhenPaused);
            std::unique_ptr<curl_slist, SlistFree> headers;
            const std::string range = std::to_string(from) + "-";
            if (from > 0) {
                // The rest, only if the host's entity is still the one the part holds; and
                // no content coding, as a range counts the bytes as sent.
                const std::string ifRange = "If-Range: " + sink.Record().Validator();
                headers.reset(curl_slist_append(nullptr, ifRange.c_str()));
                curl_easy_setopt(handle, CURLOPT_RANGE, range.c_str());
                curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headers.get());
                curl_easy_setopt(handle, CURLOPT_ACCEPT_ENCODING, nullptr);
            }
            int code = RunTransfer(handle);
            // An empty body never reached the write callback: the part is made empty here.
            if (code == CURLE_OK && !sink.Started() && !sink.TakeEmptyBody())
                code = CURLE_WRITE_ERROR;
            code = sink.CloseStream(code);
            long status = 0;
            curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);

            if (code == CURLE_OK) {
                sink.Completed();
                char* effectiveUrl = nullptr;
                if (download.hold && download.hold->held &&
                    curl_easy_getinfo(handle, CURLINFO_EFFECTIVE_URL, &effectiveUrl) == CURLE_OK &&
                    effectiveUrl)
                    download.hold->effectiveUrl = effectiveUrl;
                TransferAttempt answered = AttemptOf(handle, code, connectedBefore, false);
                // A held body is checked where it is placed.
                const bool held = download.hold && download.hold->held;
                answered.refusedWhole = !held && download.check && !download.check->Whole();
                dropEarlierBody = answered.refusedWhole;
                return answered;
            }
            if (sink.Stopped() == PartSink::Stop::Paused ||
                (code == CURLE_ABORTED_BY_CALLBACK && RunPace().Pauses() != pausesBefore)) {
                // Ended by a pause, not by the host: no attempt of its own. A part with
                // its record is continued after the pause; any other body starts again.
                if (sink.Recorded() && sink.InPart() > 0) {
                    LogText(L"paused with " + std::to_wstring(sink.InPart()) + L" bytes of " +
                            download.shownPath + L" in place");
                } else {
                    LogText(L"paused; " + download.shownPath + L" starts again after the pause");
                    sink.Discard();
                }
                continue;
            }
            const bool otherEntity =
                sink.Stopped() == PartSink::Stop::OtherEntity ||
                (from > 0 && status == 416 && sink.Stopped() == PartSink::Stop::None);
            if (otherEntity && !retold) {
                LogText(L"the host answered for another version of " + address +
                        L"; fetching it from the start");
                sink.Discard();
                retold = true;
                continue;
            }
            TransferAttempt attempt = AttemptOf(handle, code, connectedBefore,
                                                sink.Stopped() == PartSink::Stop::CheckRefused);
            // A part that cannot be read or written, or a check that cannot start over,
            // fails wherever the body comes from.
            if (sink.Stopped() == PartSink::Stop::PartUnwritable ||
                sink.Stopped() == PartSink::Stop::PartUnreadable ||
                sink.Stopped() == PartSink::Stop::CheckCannotRestart)
                attempt.kind = FailureKind::Local;
            if (attempt.kind == FailureKind::Passing)
                LogText(L"the transfer of " + address + L" stopped (curl error " +
                        std::to_wstring(code) + L") with " + std::to_wstring(sink.InPart()) +
                        L" bytes in place");
            return attempt;
        }
    };
    const TransferAttempt last = RunWithRetries(download.url, download.mirrors, attemptAt);
    if (last.code == CURLE_OK)
        return last.code;
    // A part that cannot be written is the local disk's doing, already logged with its
    // path; the caller decides what the player hears.
    if (sink.Stopped() != PartSink::Stop::PartUnwritable)
        ReportFailure(_connection.get(), last.code);
    if (last.kind == FailureKind::Passing && sink.Recorded() && sink.InPart() > 0) {
        LogText(L"kept " + std::to_wstring(sink.InPart()) + L" bytes of " + download.shownPath +
                L" to continue at the next start");
    } else {
        sink.Discard();
    }
    if (download.hold)
        download.hold->held = false;
    return last.code;
}
