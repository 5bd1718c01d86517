/*
 * Drops the recorded digests first, so the memory they held can be released too.
 */
#include "update/records/RunMemory.h"

#include "platform/Memory.h"
#include "update/digests/DigestRecord.h"

void ReleaseRunMemory() {
    ForgetAllRecordedMd5();
    platform::ReleaseFreeMemory();
}
