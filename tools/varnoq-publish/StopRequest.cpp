#include "StopRequest.h"

#include "platform/HostFiles.h"

namespace publish {

namespace {

std::atomic<bool> g_stop{false};
static_assert(std::atomic<bool>::is_always_lock_free, "set from a signal handler");

void OnStop() {
    g_stop = true;
}

} // namespace

void InstallStopHandlers() {
    platform::OnStopRequest(OnStop);
}

std::atomic<bool>& StopFlag() {
    return g_stop;
}

} // namespace publish
