/*
 * Takes each piece of a transfer's body through an optional check into a file stream, and passes
 * the byte counts on to the run's progress and the launcher window. BodySink carries the state
 * from one piece to the next. A short count returned to libcurl ends the transfer, whether the
 * check, a missing stream or the disk caused it.
 */
#include "net/TransferCallbacks.h"

#include "net/BodyCheck.h"
#include "net/RunProgress.h"
#include "net/TransferPace.h"
#include "net/WebPageAnswer.h"
#include "sys/LocalWriteFailure.h"
#include "sys/WindowMessages.h"

#include <cerrno>
#include <curl/curl.h>

namespace {

// What of the body has not been written: the announced rest, at least the piece at hand.
uint64_t BytesMissing(const BodySink& body, size_t piece, size_t taken) {
    // With 1000 bytes announced, 300 written before and 50 of a 100-byte piece taken, 650 are
    // missing; with no announced length, 50.
    uint64_t missing = piece - taken;
    curl_off_t announced = -1;
    if (body.transfer &&
        curl_easy_getinfo(static_cast<CURL*>(body.transfer), CURLINFO_CONTENT_LENGTH_DOWNLOAD_T,
                          &announced) == CURLE_OK &&
        announced > 0 && static_cast<uint64_t>(announced) > body.written + taken)
        missing = static_cast<uint64_t>(announced) - body.written - taken;
    return missing;
}

} // namespace

size_t WriteBodyToStream(char* data, size_t size, size_t count, void* sink) {
    auto* body = static_cast<BodySink*>(sink);
    if (!body || !data)
        return static_cast<size_t>(-1);
    const NoteForThread forOwner(body->owner);
    const size_t bytes = size * count;
    if (body->written == 0 && !body->started) {
        body->started = true;
        LookAtBodyStart(data, bytes);
    }
    // Checked before the write, so a refused piece never reaches the stream; checkRefused tells
    // this ending from a failed write.
    if (body->check && !body->check->Accept(data, bytes)) {
        body->checkRefused = true;
        return 0;
    }
    if (!body->stream)
        return 0; // nowhere to store it: a body taken and dropped would look fetched
    // Cleared so that a value left by an earlier call is not taken for the cause.
    errno = 0;
    const size_t taken = std::fwrite(data, 1, bytes, body->stream);
    if (taken < bytes)
        NoteLocalWriteFailure(
            {WriteTroubleFromErrno(errno), body->path, BytesMissing(*body, bytes, taken)});
    // Added only after BytesMissing, which counts taken itself.
    body->written += taken;
    RunPace().Received(taken);
    return taken;
}

int PostProgress(void* client, std::int64_t downloadTotal, std::int64_t downloadedNow, std::int64_t,
                 std::int64_t) {
    const NoteForThread forOwner(static_cast<ThreadNotes*>(client));
    RunBytes().FileBytes(static_cast<uint64_t>(downloadedNow > 0 ? downloadedNow : 0),
                         static_cast<uint64_t>(downloadTotal > 0 ? downloadTotal : 0));
    // The window message keeps the low 32 bits: 5 GiB is posted as 1073741824.
    const auto received = static_cast<uint32_t>(downloadedNow);
    const auto total = static_cast<uint32_t>(downloadTotal);
    PostToLauncherWindow(WM_UPDATE_PROGRESS, received, static_cast<intptr_t>(total));
    return 0;
}
