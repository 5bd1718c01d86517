/*
 * Hashes a file with SHA-256 in chunks and decides whether it equals a signed size and digest. The
 * match tries recorded digests and the size first and reads the content only when these do not
 * decide. Both entry points share one read loop, which adds to a process-wide byte count.
 */
#include "update/digests/FileSha256.h"

#include "platform/Files.h"
#include "platform/ReadBuffer.h"
#include "update/digests/DigestRecord.h"

#include <atomic>
#include <memory>

namespace {

constexpr size_t kChunkSize = platform::ReadBuffer::kSize;

std::atomic<uint64_t> g_bytesRead{0};

// The size reported is the count of bytes read, not the size at open, so a file that grew or
// shrank meanwhile fails the later comparison.
FileSha256Result Digest(platform::ReadOnlyFile& file, SignedDigest& digest) {
    const platform::ReadBuffer buffer;
    platform::Sha256Stream sha;
    uint64_t total = 0;
    for (;;) {
        const int64_t got = file.Read(buffer.get(), kChunkSize);
        if (got < 0)
            return FileSha256Result::ReadFailed;
        if (got == 0)
            break;
        g_bytesRead += static_cast<uint64_t>(got);
        sha.Update(buffer.get(), static_cast<size_t>(got));
        total += static_cast<uint64_t>(got);
        // A short read ends the loop only once the size at open is reached. A file of exactly one
        // chunk needs a second read, which returns 0.
        if (static_cast<size_t>(got) < kChunkSize && total >= file.SizeAtOpen())
            break;
    }
    if (!sha.Finish(digest.sha256))
        return FileSha256Result::ReadFailed;
    digest.size = total;
    return FileSha256Result::Computed;
}

} // namespace

FileSha256Result ComputeFileSha256(const std::wstring& path, SignedDigest& digest) {
    platform::ReadOnlyFile file = platform::ReadOnlyFile::Open(path);
    if (!file)
        return FileSha256Result::NotOpened;
    return Digest(file, digest);
}

bool FileMatchesSignedDigest(const std::wstring& path, const SignedDigest& expected) {
    // A file this run wrote and digested, unchanged since, is answered without reading
    // (with a look-up first where a digest was recorded under this path).
    platform::FileStamp stamp;
    SignedDigest recorded;
    if (MayHaveRecordedMd5(path)) {
        if (!platform::LookUpReadableFile(path, stamp) || stamp.size != expected.size)
            return false;
        recorded.size = stamp.size;
        if (FindRecordedSha256(stamp, recorded.sha256))
            return recorded == expected;
    }
    platform::ReadOnlyFile file = platform::ReadOnlyFile::Open(path);
    if (!file || file.SizeAtOpen() != expected.size)
        return false;
    recorded.size = file.SizeAtOpen();
    // This stamp comes from the opened file, so a recorded digest is matched to the file that
    // would be read.
    if (FindRecordedSha256(file.StampAtOpen(), recorded.sha256))
        return recorded == expected;
    SignedDigest actual;
    return Digest(file, actual) == FileSha256Result::Computed && actual == expected;
}

uint64_t FileSha256BytesRead() {
    return g_bytesRead;
}
