#include "platform/Memory.h"

#include <malloc.h>

namespace platform {

void ReleaseFreeMemory() {
    // Every arena, the worker threads' included, down to what is in use.
    malloc_trim(0);
}

} // namespace platform
