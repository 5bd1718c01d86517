#include "platform/Memory.h"

#include <malloc.h>

namespace platform {

void ReleaseFreeMemory() {
    // The C runtime's heap hands its free blocks back to the system.
    ::_heapmin();
}

} // namespace platform
