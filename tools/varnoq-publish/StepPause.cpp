#include "StepPause.h"

#include "platform/Process.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace publish {

void StepDone(const char* step) {
    const char* wanted = std::getenv("VARNOQ_PUBLISH_STOP_AFTER");
    if (!wanted || std::strcmp(wanted, step) != 0)
        return;
    std::fprintf(stderr, "varnoq-publish: stopped after the step \"%s\"\n", step);
    std::fflush(nullptr);
    platform::StopOwnProcess();
}

} // namespace publish
