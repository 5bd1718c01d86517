#include "net/TransferCallbacks.h"

#include "net/BodyCheck.h"
#include "sys/WindowMessages.h"

size_t WriteBodyToStream(char* data, size_t size, size_t count, void* sink) {
    auto* body = static_cast<BodySink*>(sink);
    if (!body || !data)
        return static_cast<size_t>(-1);
    const size_t bytes = size * count;
    if (body->check && !body->check->Accept(data, bytes)) {
        body->checkRefused = true;
        return 0;
    }
    if (!body->stream)
        return 0; // nowhere to store it: a body taken and dropped would look fetched
    return std::fwrite(data, 1, bytes, body->stream);
}

int PostProgress(void*, std::int64_t downloadTotal, std::int64_t downloadedNow, std::int64_t,
                 std::int64_t) {
    const auto received = static_cast<uint32_t>(downloadedNow);
    const auto total = static_cast<uint32_t>(downloadTotal);
    PostToLauncherWindow(WM_UPDATE_PROGRESS, received, static_cast<intptr_t>(total));
    return 0;
}
