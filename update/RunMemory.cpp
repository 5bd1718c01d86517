/*
 * Forgets the recorded digests before trimming, so their memory can go back too.
 */
#include "update/RunMemory.h"

#include "platform/Memory.h"
#include "update/DigestRecord.h"

void ReleaseRunMemory() {
    ForgetAllRecordedMd5();
    platform::ReleaseFreeMemory();
}
