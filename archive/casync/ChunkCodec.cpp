/*
 * Packs a chunk into a zstd frame and unpacks it again under strict checks. Decoding goes from the
 * cheap tests to the costly ones: the leading magic bytes, the size limit, the streamed
 * decompression into a bounded buffer, the exact size, and last the digest. The ok flag is set
 * only after all of them pass, and each refusal returns a new result without the bytes unpacked so
 * far.
 */
#include "archive/casync/ChunkCodec.h"

#include "platform/Sha256.h"

#include <zstd.h>

#include <memory>

namespace casync {

// casync's own compression level.
constexpr int kZstdLevel = 3;

ChunkId ChunkDigest(const void* data, size_t size) {
    platform::Sha256Stream sha;
    sha.Update(data, size);
    uint8_t digest[platform::kSha256Size] = {};
    ChunkId id{};
    if (sha.Finish(digest))
        std::copy(std::begin(digest), std::end(digest), id.begin());
    return id;
}

bool EncodeChunk(const void* data, size_t size, std::string& encoded, std::string& error) {
    // The bound covers the worst case, incompressible data that grows a little, so the output has
    // room; the string is cut to the real length afterwards.
    encoded.resize(ZSTD_compressBound(size));
    const size_t written = ZSTD_compress(encoded.data(), encoded.size(), data, size, kZstdLevel);
    if (ZSTD_isError(written)) {
        error = std::string("zstd could not compress a chunk: ") + ZSTD_getErrorName(written);
        encoded.clear();
        return false;
    }
    encoded.resize(written);
    return true;
}

struct DecompressContextFree {
    void operator()(ZSTD_DCtx* context) const { ZSTD_freeDCtx(context); }
};

static ChunkDecode Refused(std::string reason) {
    ChunkDecode decode;
    decode.error = std::move(reason);
    return decode;
}

ChunkDecode DecodeChunk(std::string_view encoded, const ChunkId& expectedId,
                        uint64_t expectedSize) {
    static const unsigned char kZstdMagic[] = {0x28, 0xb5, 0x2f, 0xfd};
    if (encoded.size() < sizeof kZstdMagic ||
        encoded.compare(
            0, sizeof kZstdMagic,
            std::string_view(reinterpret_cast<const char*>(kZstdMagic), sizeof kZstdMagic)) != 0)
        return Refused("not a zstd-compressed chunk (" + std::to_string(encoded.size()) +
                       " bytes that are something else)");
    // Must come before the buffer is sized from expectedSize, so that an absurd size is not
    // allocated and the added byte cannot overflow.
    if (expectedSize > kChunkSizeLimitMax)
        return Refused("a chunk of " + std::to_string(expectedSize) + " bytes is over the limit");
    std::unique_ptr<ZSTD_DCtx, DecompressContextFree> context(ZSTD_createDCtx());
    if (!context)
        return Refused("zstd could not start (short of memory)");

    ChunkDecode decode;
    // One byte more than expected, so a chunk that unpacks to more is noticed.
    decode.data.resize(static_cast<size_t>(expectedSize) + 1);
    ZSTD_inBuffer in{encoded.data(), encoded.size(), 0};
    ZSTD_outBuffer out{decode.data.data(), decode.data.size(), 0};
    size_t status = 0;
    // The loop cannot stall on a full buffer: filling it means out.pos is expectedSize + 1, which
    // the check inside refuses. For an expected 100 bytes the buffer holds 101, and the 101st ends
    // the decoding.
    while (in.pos < in.size) {
        status = ZSTD_decompressStream(context.get(), &out, &in);
        if (ZSTD_isError(status))
            return Refused(std::string("damaged zstd data: ") + ZSTD_getErrorName(status));
        if (out.pos > expectedSize)
            return Refused("unpacks to more than the " + std::to_string(expectedSize) +
                           " bytes the index gives it");
    }
    // zstd returns 0 once a frame is complete and flushed. Output room is still left here, so
    // another value means the frame wanted more input.
    if (status != 0)
        return Refused("its zstd data is cut short (" + std::to_string(out.pos) + " of " +
                       std::to_string(expectedSize) + " bytes unpacked)");
    if (out.pos != expectedSize)
        return Refused("unpacks to " + std::to_string(out.pos) + " bytes, the index gives it " +
                       std::to_string(expectedSize));
    decode.data.resize(out.pos);
    if (ChunkDigest(decode.data.data(), decode.data.size()) != expectedId)
        return Refused("its bytes do not have the digest it is named by (" +
                       ChunkIdHex(expectedId) + ")");
    decode.ok = true;
    return decode;
}

} // namespace casync
