#pragma once
// The process's own memory.
namespace platform {

// Hands back to the system what the allocator holds free: after a large piece of work
// whose data is gone (an update run), a process that lives on keeps only what it uses.
void ReleaseFreeMemory();

} // namespace platform
