#pragma once
// What a finished update run leaves behind that nothing needs any more.

// Forgets the digests the run remembered and hands the allocator's free memory back to
// the system. For a process that lives on after its run (the launcher waits for the
// player); never while a run is in progress.
void ReleaseRunMemory();
