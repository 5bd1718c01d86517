// A large body in several ranges at once, each over a connection of its own, into one
// part file: one connection's window no longer bounds a far host. The first range is
// asked alone; its answer tells the body's size and validators, and the rest is laid out
// in pieces handed out in order, so that the part fills from its start as a single
// download would and a slow connection's share is taken up by the others. Every further
// range carries If-Range: an answer for another entity (200, another ETag, date or size)
// ends the pieces, and the body is fetched again in one piece. A record of the spans in
// the part (ResumeRecord) lets a later attempt ask only for what is missing.
#include "net/BodyCheck.h"
#include "net/HostMirrors.h"
#include "net/HttpDownloader.h"
#include "net/ResponseHead.h"
#include "net/ResumeRecord.h"
#include "net/TransferCallbacks.h"
#include "net/TransferPace.h"
#include "net/TransferRetry.h"
#include "net/WebPageAnswer.h"
#include "platform/ErrorCodes.h"
#include "platform/Files.h"
#include "sys/LocalWriteFailure.h"
#include "sys/Log.h"

#include <curl/curl.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <deque>
#include <memory>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kMostConnections = 16;
constexpr uint64_t kLeastPieceBytes = 256 * 1024;
constexpr uint64_t kMostPieceBytes = 32 * 1024 * 1024;
// Pieces per connection: the part fills nearly in order, and a connection that is slow
// holds up at most a small piece at the end.
constexpr uint64_t kPiecesPerConnection = 4;
// The record is written again after this many new bytes (and whenever a piece ends), so
// a killed run loses at most this much per connection.
constexpr uint64_t kRecordEveryBytes = 4 * 1024 * 1024;
// A piece asked this many times in a row without a byte ends the download.
constexpr int kFruitlessAttempts = 4;
// The check reads the part's front back in steps of this size while the pieces come.
constexpr uint64_t kCheckStep = 1024 * 1024;

uint64_t PieceBytes(uint64_t total, int connections) {
    const uint64_t share = total / (static_cast<uint64_t>(connections) * kPiecesPerConnection);
    return std::clamp(share, kLeastPieceBytes, kMostPieceBytes);
}

// The spans of the body that the part holds, sorted and apart.
class SpanSet {
public:
    void Add(ByteSpan span) {
        auto at = std::lower_bound(
            _spans.begin(), _spans.end(), span,
            [](const ByteSpan& a, const ByteSpan& b) { return a.first < b.first; });
        at = _spans.insert(at, span);
        // Merge with the neighbours it touches.
        if (at != _spans.begin() && std::prev(at)->end >= at->first) {
            std::prev(at)->end = std::max(std::prev(at)->end, at->end);
            at = std::prev(_spans.erase(at));
        }
        while (std::next(at) != _spans.end() && std::next(at)->first <= at->end) {
            at->end = std::max(at->end, std::next(at)->end);
            _spans.erase(std::next(at));
        }
        _bytes = 0;
        for (const ByteSpan& s : _spans)
            _bytes += s.Size();
    }
    uint64_t Bytes() const { return _bytes; }
    // Where the unbroken run of bytes from the body's start ends.
    uint64_t Front() const { return !_spans.empty() && _spans[0].first == 0 ? _spans[0].end : 0; }
    std::vector<ByteSpan> Missing(uint64_t total) const {
        std::vector<ByteSpan> missing;
        uint64_t at = 0;
        for (const ByteSpan& s : _spans) {
            if (s.first > at)
                missing.push_back({at, s.first});
            at = s.end;
        }
        if (at < total)
            missing.push_back({at, total});
        return missing;
    }
    const std::vector<ByteSpan>& Spans() const { return _spans; }

private:
    std::vector<ByteSpan> _spans;
    uint64_t _bytes = 0;
};

struct Piece {
    ByteSpan span;
    int fruitless = 0; // attempts in a row that brought nothing
    Clock::time_point notBefore{};
};

struct EasyCleanup {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct MultiCleanup {
    void operator()(CURLM* multi) const { curl_multi_cleanup(multi); }
};
struct SlistFree {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

class PiecedFetch;

// Why a transfer's body was not taken.
enum class Stop { None, NotRanged, OtherEntity, PartUnwritable, Paused, Beyond };

// One connection's transfer of one piece.
struct Slot {
    PiecedFetch* fetch = nullptr;
    std::unique_ptr<CURL, EasyCleanup> handle;
    bool busy = false;
    Piece piece;
    uint64_t next = 0; // the body's next byte this answer brings
    ResponseHead head;
    bool started = false;
    Stop stop = Stop::None;
    uint64_t pausesAtStart = 0; // a pause since then ended the transfer, not the host
    std::string range;
    std::unique_ptr<curl_slist, SlistFree> headers;
};

// How the pieces ended.
enum class Outcome {
    Fetched,    // the part holds the whole body
    FetchWhole, // fetch it in one piece: the part holds nothing of it
    Failed,     // code says why; the part is kept when a later attempt can continue it
};

class PiecedFetch {
public:
    PiecedFetch(const ResumableDownload& download, std::string url, std::wstring address,
                int connections)
        : _download(download), _recordPath(ResumeRecordPath(download.partPath)),
          _address(std::move(address)), _connections(connections) {
        _record.url = std::move(url);
        _record.pieced = true;
    }

    // What an earlier attempt left: its spans are not asked again.
    void AdoptEarlierPart();
    Outcome Run(int& code);

    size_t Take(Slot& slot, const char* data, size_t size);

private:
    bool SizeKnown() const { return _record.size > 0; }
    bool AnswerFits(Slot& slot);
    bool LayOut(const ResponseHead& head);
    bool StartPiece(Slot& slot, CURLM* multi, const Piece& piece);
    void Finish(Slot& slot, CURLM* multi, int code);
    void Requeue(Piece piece) { _todo.push_front(piece); }
    void SaveRecord();
    bool FeedCheck(bool toTheEnd);
    void Discard();
    void End(Outcome outcome, int code) {
        if (_ended)
            return;
        _ended = true;
        _outcome = outcome;
        _code = code;
    }

    const ResumableDownload& _download;
    const std::wstring _recordPath;
    const std::wstring _address;
    const int _connections;
    ResumeRecord _record;
    bool _recorded = false; // the record on disk describes the part
    SpanSet _have;
    std::deque<Piece> _todo;
    platform::FileStream _part;
    uint64_t _sinceRecord = 0;
    platform::ReadOnlyFile _checkReader; // the part read back in order for the check
    uint64_t _checked = 0;
    bool _ended = false;
    Outcome _outcome = Outcome::Fetched;
    int _code = 0;
};

size_t WritePiece(char* data, size_t size, size_t count, void* context) {
    if (!data)
        return static_cast<size_t>(-1);
    auto* slot = static_cast<Slot*>(context);
    return slot->fetch->Take(*slot, data, size * count);
}

// A pause ends the transfers that wait for their next piece; what arrived stays.
int EndWhenPaused(void*, std::int64_t, std::int64_t, std::int64_t, std::int64_t) {
    return RunPace().IsPaused() ? 1 : 0;
}

uint64_t PartFileSize(const std::wstring& path) {
    platform::ReadOnlyFile file = platform::ReadOnlyFile::Open(path);
    return file ? file.SizeAtOpen() : 0;
}

void PiecedFetch::AdoptEarlierPart() {
    ResumeRecord earlier;
    if (!ReadResumeRecord(_recordPath, earlier))
        return;
    const uint64_t partSize = PartFileSize(_download.partPath);
    const bool sameBody = earlier.url == _record.url && !earlier.Validator().empty() &&
                          (_download.expectedSize == 0 || earlier.size == _download.expectedSize);
    const bool spansInPart = earlier.pieced
                                 ? !earlier.have.empty() && earlier.have.back().end <= partSize
                                 : partSize > 0 && partSize < earlier.size;
    if (sameBody && spansInPart)
        _part = platform::OpenFile(_download.partPath, "r+b");
    if (!_part) {
        LogText(L"an earlier part of " + _download.shownPath +
                L" cannot be continued; fetching it from the start");
        Discard();
        return;
    }
    std::setvbuf(_part.get(), nullptr, _IONBF, 0);
    _record.size = earlier.size;
    _record.etag = earlier.etag;
    _record.lastModified = earlier.lastModified;
    // A part from a download in one piece holds the body's first bytes.
    if (earlier.pieced) {
        for (const ByteSpan& span : earlier.have)
            _have.Add(span);
    } else {
        _have.Add({0, partSize});
    }
    _recorded = true;
    SaveRecord();
    for (const ByteSpan& gap : _have.Missing(_record.size))
        for (uint64_t at = gap.first; at < gap.end;) {
            const uint64_t end = std::min(gap.end, at + PieceBytes(_record.size, _connections));
            _todo.push_back({{at, end}});
            at = end;
        }
    LogText(L"continuing " + _download.shownPath + L" in pieces with " +
            std::to_wstring(_have.Bytes()) + L" of " + std::to_wstring(_record.size) +
            L" bytes in place");
}

bool PiecedFetch::LayOut(const ResponseHead& head) {
    if (head.contentCoded || !head.hasRange || head.rangeFirst != 0 ||
        (!head.HasStrongEtag() && head.lastModified.empty()) ||
        (_download.expectedSize != 0 && head.rangeTotal != _download.expectedSize) ||
        head.rangeTotal < kMinPiecedSize)
        return false;
    _record.size = head.rangeTotal;
    _record.etag = head.HasStrongEtag() ? head.etag : "";
    _record.lastModified = head.lastModified;
    // The part is emptied first; what identifies the body is on disk before a byte of it.
    _part = platform::OpenFile(_download.partPath, "wb");
    if (!_part)
        return true; // the first write reports it
    std::setvbuf(_part.get(), nullptr, _IONBF, 0);
    _recorded = WriteResumeRecord(_recordPath, _record);
    const uint64_t piece = PieceBytes(_record.size, _connections);
    for (uint64_t at = head.rangeLast + 1; at < _record.size;) {
        const uint64_t end = std::min(_record.size, at + piece);
        _todo.push_back({{at, end}});
        at = end;
    }
    return true;
}

bool PiecedFetch::AnswerFits(Slot& slot) {
    const ResponseHead& head = slot.head;
    if (!SizeKnown()) {
        // The first answer: a host that sends the whole body (200) answers no ranges.
        if (head.status != 206 || !LayOut(head)) {
            slot.stop = Stop::NotRanged;
            return false;
        }
        slot.piece.span.end = std::min(slot.piece.span.end, head.rangeLast + 1);
        return true;
    }
    {
        const bool sameEntity = head.status == 206 && head.hasRange && !head.contentCoded &&
                                head.rangeTotal == _record.size &&
                                (_record.etag.empty() ? head.lastModified == _record.lastModified
                                                      : head.etag == _record.etag);
        if (!sameEntity || head.rangeFirst != slot.next) {
            slot.stop = Stop::OtherEntity;
            return false;
        }
    }
    // A host may send less than asked: the rest is asked again.
    if (head.rangeLast + 1 < slot.piece.span.end) {
        Requeue({{head.rangeLast + 1, slot.piece.span.end}});
        slot.piece.span.end = head.rangeLast + 1;
    }
    return true;
}

size_t PiecedFetch::Take(Slot& slot, const char* data, size_t size) {
    if (RunPace().IsPaused()) {
        slot.stop = Stop::Paused;
        return 0;
    }
    if (!slot.started) {
        slot.started = true;
        if (!AnswerFits(slot))
            return 0;
    }
    const uint64_t room = slot.piece.span.end - slot.next;
    const size_t take = static_cast<size_t>(std::min<uint64_t>(room, size));
    if (take == 0) {
        slot.stop = Stop::Beyond;
        return 0;
    }
    errno = 0;
    if (!_part || !platform::SeekStream(_part.get(), slot.next) ||
        std::fwrite(data, 1, take, _part.get()) != take) {
        NoteLocalWriteFailure({_part ? WriteTroubleFromErrno(errno)
                                     : WriteTroubleFromSystemError(platform::GetLastError()),
                               _download.partPath, _record.size - _have.Bytes()});
        LogText(L"write to local file error  : " + _download.partPath);
        slot.stop = Stop::PartUnwritable;
        return 0;
    }
    _have.Add({slot.next, slot.next + take});
    slot.next += take;
    _sinceRecord += take;
    if (_download.withProgress)
        PostProgress(nullptr, static_cast<std::int64_t>(_record.size),
                     static_cast<std::int64_t>(_have.Bytes()), 0, 0);
    RunPace().Received(take);
    if (take < size)
        slot.stop = Stop::Beyond; // more than asked: the piece is whole, the rest dropped
    return take;
}

bool PiecedFetch::StartPiece(Slot& slot, CURLM* multi, const Piece& piece) {
    if (!slot.handle)
        slot.handle.reset(curl_easy_init());
    if (!slot.handle)
        return false;
    CURL* h = slot.handle.get();
    curl_easy_reset(h);
    HttpDownloader::SetUpTransfer(h, _address);
    // Each piece on a connection of its own, so that the flows' windows add up.
    curl_easy_setopt(h, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    slot.piece = piece;
    slot.next = piece.span.first;
    slot.head = ResponseHead();
    slot.started = false;
    slot.stop = Stop::None;
    slot.pausesAtStart = RunPace().Pauses();
    slot.range = std::to_string(piece.span.first) + "-" + std::to_string(piece.span.end - 1);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &WritePiece);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &slot);
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &TakeHeaderLine);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, &slot.head);
    curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, &EndWhenPaused);
    // A range counts the bytes as sent: no content coding.
    curl_easy_setopt(h, CURLOPT_ACCEPT_ENCODING, nullptr);
    curl_easy_setopt(h, CURLOPT_RANGE, slot.range.c_str());
    slot.headers.reset();
    if (SizeKnown()) {
        // Only while the host's entity is still the one the part holds.
        const std::string ifRange = "If-Range: " + _record.Validator();
        slot.headers.reset(curl_slist_append(nullptr, ifRange.c_str()));
        curl_easy_setopt(h, CURLOPT_HTTPHEADER, slot.headers.get());
    }
    if (curl_multi_add_handle(multi, h) != CURLM_OK)
        return false;
    slot.busy = true;
    return true;
}

void PiecedFetch::Finish(Slot& slot, CURLM* multi, int code) {
    curl_multi_remove_handle(multi, slot.handle.get());
    slot.busy = false;
    // Every byte asked for is in, whatever ended the transfer after them.
    if (slot.next == slot.piece.span.end) {
        SaveRecord();
        return;
    }
    Piece rest = slot.piece;
    const bool gained = slot.next > rest.span.first;
    rest.span.first = slot.next;
    const bool paused = slot.stop == Stop::Paused ||
                        (code == CURLE_ABORTED_BY_CALLBACK &&
                         (RunPace().IsPaused() || RunPace().Pauses() != slot.pausesAtStart));
    if (paused) {
        Requeue(rest);
        return;
    }
    if (!SizeKnown()) {
        // Nothing is in the part yet: the download in one piece tells whatever this was.
        End(Outcome::FetchWhole, code);
        if (slot.stop == Stop::NotRanged)
            LogText(L"the host's answer to a range of " + _address +
                    L" allows no pieces; fetching it in one piece");
        return;
    }
    if (slot.stop == Stop::PartUnwritable) {
        End(Outcome::Failed, CURLE_WRITE_ERROR);
        return;
    }
    const TransferAttempt attempt = AttemptOf(slot.handle.get(), code, true, false);
    if (slot.stop == Stop::OtherEntity || attempt.status == 416 ||
        attempt.kind == FailureKind::Final) {
        LogText(L"the host answered for another version of " + _address +
                L" while it came in pieces (status " + std::to_wstring(attempt.status) +
                L"); fetching it again in one piece");
        End(Outcome::FetchWhole, code);
        return;
    }
    if (attempt.kind == FailureKind::Local) {
        End(Outcome::Failed, code);
        return;
    }
    rest.fruitless = gained ? 0 : rest.fruitless + 1;
    if (rest.fruitless >= kFruitlessAttempts) {
        End(Outcome::Failed, code);
        return;
    }
    const auto bound = RetrySchedule::FirstBound() * (1 << rest.fruitless);
    const auto pause = std::chrono::duration_cast<std::chrono::milliseconds>(attempt.retryAfter) +
                       RandomPauseUpTo(bound);
    rest.notBefore = Clock::now() + pause;
    LogText(L"the piece of " + _address + L" from byte " + std::to_wstring(rest.span.first) +
            L" stopped (curl error " + std::to_wstring(code) + L"); asking for it again");
    Requeue(rest);
}

void PiecedFetch::SaveRecord() {
    _sinceRecord = 0;
    if (!_recorded)
        return;
    _record.have = _have.Spans();
    if (!WriteResumeRecord(_recordPath, _record))
        LogText(L"the record of " + _download.shownPath + L"'s pieces could not be written");
}

bool PiecedFetch::FeedCheck(bool toTheEnd) {
    BodyCheck* check = _download.check;
    const uint64_t front = _have.Front();
    if (!check || front <= _checked || (!toTheEnd && front - _checked < kCheckStep))
        return true;
    if (!_checkReader)
        _checkReader = platform::ReadOnlyFile::Open(_download.partPath);
    if (!_checkReader)
        return false;
    std::vector<char> buffer(256 * 1024);
    while (_checked < front) {
        const size_t want =
            static_cast<size_t>(std::min<uint64_t>(buffer.size(), front - _checked));
        const int64_t got = _checkReader.Read(buffer.data(), want);
        if (got <= 0 || !check->Accept(buffer.data(), static_cast<size_t>(got)))
            return false;
        _checked += static_cast<uint64_t>(got);
    }
    return true;
}

void PiecedFetch::Discard() {
    _part.reset();
    _checkReader = platform::ReadOnlyFile();
    platform::DeleteFile(_download.partPath);
    platform::DeleteFile(_recordPath);
    _recorded = false;
}

Outcome PiecedFetch::Run(int& code) {
    std::unique_ptr<CURLM, MultiCleanup> multi(curl_multi_init());
    if (!multi)
        return Outcome::FetchWhole;
    curl_multi_setopt(multi.get(), CURLMOPT_MAX_HOST_CONNECTIONS, static_cast<long>(_connections));
    std::vector<Slot> slots(static_cast<size_t>(_connections));
    for (Slot& slot : slots)
        slot.fetch = this;
    if (!SizeKnown()) {
        // The first piece alone: its answer lays out the others.
        const uint64_t planned = _download.expectedSize > 0 ? _download.expectedSize
                                 : _download.expectedKiB > 0
                                     ? uint64_t{1024} * static_cast<uint32_t>(_download.expectedKiB)
                                     : 0;
        _todo.push_back({{0, PieceBytes(planned, _connections)}});
    } else if (_download.withProgress) {
        PostProgress(nullptr, static_cast<std::int64_t>(_record.size),
                     static_cast<std::int64_t>(_have.Bytes()), 0, 0);
    }
    while (!_ended) {
        size_t busy = 0;
        for (const Slot& slot : slots)
            busy += slot.busy ? 1 : 0;
        if (busy == 0 && RunPace().IsPaused()) {
            SaveRecord();
            LogText(L"paused with " + std::to_wstring(_have.Bytes()) + L" bytes of " +
                    _download.shownPath + L" in place");
            RunPace().WaitWhilePaused();
        }
        // Idle connections take the next pieces, once the first answer laid them out.
        const auto now = Clock::now();
        for (Slot& slot : slots) {
            if (RunPace().IsPaused())
                break;
            if (slot.busy || (!SizeKnown() && busy > 0))
                continue;
            const auto due = std::find_if(_todo.begin(), _todo.end(),
                                          [now](const Piece& p) { return p.notBefore <= now; });
            if (due == _todo.end())
                break;
            const Piece piece = *due;
            _todo.erase(due);
            if (!StartPiece(slot, multi.get(), piece)) {
                LogText(L"curl init failed!");
                End(SizeKnown() ? Outcome::Failed : Outcome::FetchWhole, CURLE_FAILED_INIT);
                break;
            }
            ++busy;
        }
        if (busy == 0) {
            if (_todo.empty() && !RunPace().IsPaused())
                break; // every piece is in
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            continue;
        }
        int running = 0;
        curl_multi_perform(multi.get(), &running);
        int left = 0;
        while (CURLMsg* message = curl_multi_info_read(multi.get(), &left)) {
            if (message->msg != CURLMSG_DONE)
                continue;
            for (Slot& slot : slots)
                if (slot.busy && slot.handle.get() == message->easy_handle) {
                    Finish(slot, multi.get(), static_cast<int>(message->data.result));
                    break;
                }
        }
        if (_sinceRecord >= kRecordEveryBytes)
            SaveRecord();
        if (!FeedCheck(false))
            End(Outcome::Failed, CURLE_WRITE_ERROR);
        if (!_ended && running > 0)
            curl_multi_poll(multi.get(), nullptr, 0, 100, nullptr);
    }
    for (Slot& slot : slots)
        if (slot.busy)
            curl_multi_remove_handle(multi.get(), slot.handle.get());
    if (!_ended) {
        if (!FeedCheck(true)) {
            End(Outcome::Failed, CURLE_WRITE_ERROR);
        } else if (_download.check && !_download.check->Whole()) {
            LogText(_address + L" came in pieces that do not make the expected file; fetching "
                               L"it again in one piece");
            End(Outcome::FetchWhole, 0);
        } else {
            End(Outcome::Fetched, 0);
        }
    }
    code = _code;
    if (_outcome == Outcome::Fetched) {
        if (_part && std::fclose(_part.release()) != 0) {
            NoteLocalWriteFailure({WriteTroubleFromErrno(errno), _download.partPath, 0});
            LogText(L"write to local file error  : " + _download.partPath);
            _outcome = Outcome::Failed;
            code = CURLE_WRITE_ERROR;
        } else {
            platform::DeleteFile(_recordPath);
            return _outcome;
        }
    }
    if (_outcome == Outcome::FetchWhole) {
        Discard();
        if (_checked > 0 && _download.check && !_download.check->Restart()) {
            _outcome = Outcome::Failed;
            code = CURLE_WRITE_ERROR;
        }
        _checked = 0;
        return _outcome;
    }
    // Failed: what arrived stays for a later attempt when the host was the trouble.
    if (_recorded && code != CURLE_WRITE_ERROR && _have.Bytes() > 0) {
        SaveRecord();
        LogText(L"kept " + std::to_wstring(_have.Bytes()) + L" bytes of " + _download.shownPath +
                L" to continue at the next start");
    } else {
        Discard();
    }
    return _outcome;
}

} // namespace

bool HttpDownloader::DownloadInPieces(const ResumableDownload& download, int& code) {
    const int connections = std::min(download.pieces, kMostConnections);
    const uint64_t announced = download.expectedSize > 0 ? download.expectedSize
                               : download.expectedKiB > 0
                                   ? uint64_t{1024} * static_cast<uint32_t>(download.expectedKiB)
                                   : 0;
    // A body of unknown size is most likely small: one request for it, not two.
    if (connections < 2 || download.hold || announced < kMinPiecedSize)
        return false;
    RunPace().WaitWhilePaused();
    ForgetNotedOnThisThread();
    ForgetLastBodyStart();
    const std::wstring address =
        download.mirrors ? download.mirrors->Alternatives(download.url).front() : download.url;
    PiecedFetch fetch(download, PrepareUrl(download.url), address, connections);
    fetch.AdoptEarlierPart();
    const Outcome outcome = fetch.Run(code);
    if (outcome == Outcome::FetchWhole)
        return false;
    if (outcome == Outcome::Failed)
        ReportFailure(code, PrepareUrl(address));
    return true;
}
