/*
 * Reads a blob index into chunk ends and digests, finds chunk boundaries in a stream, unpacks a
 * stored chunk and builds its name. The index's three sizes set up SeedChunker, which cuts where a
 * rolling hash of the last 48 bytes hits a chosen remainder. Its hash, window and byte count live
 * on between Scan calls, so a stream may come in pieces of any length, but in order and without
 * gaps. After a cut, the caller passes the bytes left over to Scan again.
 */
#include "update/chunks/ChunkFormats.h"

#include "update/signed/SignedDigest.h"

#ifdef VARNOQ_WITH_ZSTD
#include <zstd.h>
#endif

#include <cstring>

namespace {

constexpr uint64_t kIndexMagic = 0x96824d9c7b129ff9ull;
constexpr uint64_t kTableMagic = 0xe75b9e112f17417dull;
constexpr uint64_t kTableTailMarker = 0x4b4f050e5549ecd1ull;
// Six 64-bit fields. The table after them has a 16-byte head, items of 8 + 32 = 40 bytes (end
// offset, digest) and a tail of five 64-bit fields.
constexpr size_t kIndexHeaderSize = 48;
constexpr size_t kTableItemSize = 8 + platform::kSha256Size;
constexpr size_t kTableTailSize = 40;
// The chunker's own bounds on chunk sizes.
constexpr uint64_t kLargestChunk = 128ull * 1024 * 1024;
constexpr size_t kWindowSize = 48;

// Goes from the highest byte down, so neither the host's byte order nor the pointer's alignment
// matters: 01 02 and six zero bytes give 0x0201, which is 513.
uint64_t LittleEndian64(const char* p) {
    uint64_t value = 0;
    for (int i = 7; i >= 0; --i)
        value = (value << 8) | static_cast<uint8_t>(p[i]);
    return value;
}

// The rolling hash's byte table, the chunker's own.
constexpr uint32_t kBuzhashTable[256] = {
    0x458be752, 0xc10748cc, 0xfbbcdbb8, 0x6ded5b68, 0xb10a82b5, 0x20d75648, 0xdfc5665f, 0xa8428801,
    0x7ebf5191, 0x841135c7, 0x65cc53b3, 0x280a597c, 0x16f60255, 0xc78cbc3e, 0x294415f5, 0xb938d494,
    0xec85c4e6, 0xb7d33edc, 0xe549b544, 0xfdeda5aa, 0x882bf287, 0x3116737c, 0x05569956, 0xe8cc1f68,
    0x0806ac5e, 0x22a14443, 0x15297e10, 0x50d090e7, 0x4ba60f6f, 0xefd9f1a7, 0x5c5c885c, 0x82482f93,
    0x9bfd7c64, 0x0b3e7276, 0xf2688e77, 0x8fad8abc, 0xb0509568, 0xf1ada29f, 0xa53efdfe, 0xcb2b1d00,
    0xf2a9e986, 0x6463432b, 0x95094051, 0x5a223ad2, 0x9be8401b, 0x61e579cb, 0x1a556a14, 0x5840fdc2,
    0x9261ddf6, 0xcde002bb, 0x52432bb0, 0xbf17373e, 0x7b7c222f, 0x2955ed16, 0x9f10ca59, 0xe840c4c9,
    0xccabd806, 0x14543f34, 0x1462417a, 0x0d4a1f9c, 0x087ed925, 0xd7f8f24c, 0x7338c425, 0xcf86c8f5,
    0xb19165cd, 0x9891c393, 0x325384ac, 0x0308459d, 0x86141d7e, 0xc922116a, 0xe2ffa6b6, 0x53f52aed,
    0x2cd86197, 0xf5b9f498, 0xbf319c8f, 0xe0411fae, 0x977eb18c, 0xd8770976, 0x9833466a, 0xc674df7f,
    0x8c297d45, 0x8ca48d26, 0xc49ed8e2, 0x7344f874, 0x556f79c7, 0x6b25eaed, 0xa03e2b42, 0xf68f66a4,
    0x8e8b09a2, 0xf2e0e62a, 0x0d3a9806, 0x9729e493, 0x8c72b0fc, 0x160b94f6, 0x450e4d3d, 0x7a320e85,
    0xbef8f0e1, 0x21d73653, 0x4e3d977a, 0x1e7b3929, 0x1cc6c719, 0xbe478d53, 0x8d752809, 0xe6d8c2c6,
    0x275f0892, 0xc8acc273, 0x4cc21580, 0xecc4a617, 0xf5f7be70, 0xe795248a, 0x375a2fe9, 0x425570b6,
    0x8898dcf8, 0xdc2d97c4, 0x0106114b, 0x364dc22f, 0x1e0cad1f, 0xbe63803c, 0x5f69fac2, 0x4d5afa6f,
    0x1bc0dfb5, 0xfb273589, 0x0ea47f7b, 0x3c1c2b50, 0x21b2a932, 0x6b1223fd, 0x2fe706a8, 0xf9bd6ce2,
    0xa268e64e, 0xe987f486, 0x3eacf563, 0x1ca2018c, 0x65e18228, 0x2207360a, 0x57cf1715, 0x34c37d2b,
    0x1f8f3cde, 0x93b657cf, 0x31a019fd, 0xe69eb729, 0x8bca7b9b, 0x4c9d5bed, 0x277ebeaf, 0xe0d8f8ae,
    0xd150821c, 0x31381871, 0xafc3f1b0, 0x927db328, 0xe95effac, 0x305a47bd, 0x426ba35b, 0x1233af3f,
    0x686a5b83, 0x50e072e5, 0xd9d3bb2a, 0x8befc475, 0x487f0de6, 0xc88dff89, 0xbd664d5e, 0x971b5d18,
    0x63b14847, 0xd7d3c1ce, 0x7f583cf3, 0x72cbcb09, 0xc0d0a81c, 0x7fa3429b, 0xe9158a1b, 0x225ea19a,
    0xd8ca9ea3, 0xc763b282, 0xbb0c6341, 0x020b8293, 0xd4cd299d, 0x58cfa7f8, 0x91b4ee53, 0x37e4d140,
    0x95ec764c, 0x30f76b06, 0x5ee68d24, 0x679c8661, 0xa41979c2, 0xf2b61284, 0x4fac1475, 0x0adb49f9,
    0x19727a23, 0x15a7e374, 0xc43a18d5, 0x3fb1aa73, 0x342fc615, 0x924c0793, 0xbee2d7f0, 0x8a279de9,
    0x4aa2d70c, 0xe24dd37f, 0xbe862c0b, 0x177c22c2, 0x5388e5ee, 0xcd8a7510, 0xf901b4fd, 0xdbc13dbc,
    0x6c0bae5b, 0x64efe8c7, 0x48b02079, 0x80331a49, 0xca3d8ae6, 0xf3546190, 0xfed7108b, 0xc49b941b,
    0x32baf4a9, 0xeb833a4a, 0x88a3f1a5, 0x3a91ce0a, 0x3cc27da1, 0x7112e684, 0x4a3096b1, 0x3794574c,
    0xa3c8b6f3, 0x1d213941, 0x6e0a2e00, 0x233479f1, 0x0f4cd82f, 0x6093edd2, 0x5d7d209e, 0x464fe319,
    0xd4dcac9e, 0x0db845cb, 0xfb5e4bc3, 0xe0256ce1, 0x09fb4ed1, 0x0914be1e, 0xa5bdb2c3, 0xc6eb57bb,
    0x30320350, 0x3f397e91, 0xa67791bc, 0x86bc0e2c, 0xefa0a7e2, 0xe9ff7543, 0xe733612c, 0xd185897b,
    0x329e5388, 0x91dd236b, 0x2ecb0d93, 0xf4d82a3d, 0x35b5c03f, 0xe4e606f0, 0x05b21843, 0x37b45964,
    0x5eff22f4, 0x6027f4cc, 0x77178b3c, 0xae507131, 0x7bf7cabc, 0xf9c18d66, 0x593ade65, 0xd95ddf11,
};

uint32_t RotateLeft(uint32_t value, size_t by) {
    by %= 32;
    // Zero is taken apart because a shift by 32 is undefined for a 32-bit value. Rotating by 48 is
    // rotating by 16.
    return by == 0 ? value : (value << by) | (value >> (32 - by));
}

} // namespace

bool ReadBlobIndex(const char* data, size_t size, BlobIndex& index, std::wstring& problem) {
    index = BlobIndex();
    // 48 + 16 + 40 = 104 bytes, the size of an index without chunks, which is accepted and
    // describes an empty file. 184 bytes leave 80, so two items. With the size settled here, the
    // reads at fixed offsets below stay inside the data.
    const size_t fixed = kIndexHeaderSize + 16 + kTableTailSize;
    if (size < fixed || (size - fixed) % kTableItemSize != 0) {
        problem = L"the index has the size of no blob index";
        return false;
    }
    if (LittleEndian64(data) != kIndexHeaderSize || LittleEndian64(data + 8) != kIndexMagic ||
        LittleEndian64(data + 48) != UINT64_MAX || LittleEndian64(data + 56) != kTableMagic) {
        problem = L"the index does not begin like a blob index";
        return false;
    }
    index.minSize = LittleEndian64(data + 24);
    index.avgSize = LittleEndian64(data + 32);
    index.maxSize = LittleEndian64(data + 40);
    // A smallest size of at least 1 also keeps the chunker's divisor, which is never below it,
    // from being zero.
    if (index.minSize < 1 || index.minSize > index.avgSize || index.avgSize > index.maxSize ||
        index.maxSize > kLargestChunk) {
        problem = L"the index's chunk sizes are out of bounds";
        return false;
    }
    const char* tail = data + size - kTableTailSize;
    const uint64_t tableSize = size - kIndexHeaderSize;
    // The tail repeats what is known from the size: for two chunks in 184 bytes it must say 48 for
    // the header and 136 for the table, which counts its own head and tail.
    if (LittleEndian64(tail) != 0 || LittleEndian64(tail + 8) != 0 ||
        LittleEndian64(tail + 16) != kIndexHeaderSize || LittleEndian64(tail + 24) != tableSize ||
        LittleEndian64(tail + 32) != kTableTailMarker) {
        problem = L"the index's table ends damaged";
        return false;
    }
    const size_t count = (size - fixed) / kTableItemSize;
    index.chunks.resize(count);
    uint64_t previous = 0;
    for (size_t i = 0; i < count; ++i) {
        const char* item = data + kIndexHeaderSize + 16 + i * kTableItemSize;
        IndexedChunk& chunk = index.chunks[i];
        chunk.end = LittleEndian64(item);
        // Every chunk but the last is at least the smallest size; none passes the largest.
        const bool last = i + 1 == count;
        // The order matters: once the end is known to lie past the previous one, the subtractions
        // cannot wrap. Ends of 100 and 300 mean chunks of 100 and 200 bytes.
        if (chunk.end <= previous || chunk.end - previous > index.maxSize ||
            (!last && chunk.end - previous < index.minSize)) {
            problem = L"the index's chunk " + std::to_wstring(i) + L" has a size out of bounds";
            // Emptied so that the caller does not see the chunks read before the bad one.
            index = BlobIndex();
            return false;
        }
        std::memcpy(chunk.digest, item + 8, platform::kSha256Size);
        previous = chunk.end;
    }
    return true;
}

SeedChunker::SeedChunker(uint64_t minSize, uint64_t avgSize, uint64_t maxSize)
    : _min(minSize), _max(maxSize) {
    // The chunker's correction of the average for its cut test, within the bounds.
    const auto avg = static_cast<double>(avgSize);
    // An average of 65536 gives about 49535: the divisor is below the wanted average because the
    // skipped start of each chunk adds to its length.
    auto discriminator = static_cast<uint64_t>(avg / (-1.42888852e-7 * avg + 1.33237515));
    if (discriminator < minSize)
        discriminator = minSize;
    if (discriminator > maxSize)
        discriminator = maxSize;
    _discriminator = discriminator;
}

// Works in three stages: skip the start of the chunk, fill the window, then roll it byte by byte.
// With a smallest size of 16384, 16336 bytes are skipped and 48 fill the window, so the first cut
// test comes at exactly 16384 bytes.
size_t SeedChunker::Scan(const uint8_t* data, size_t size, bool& ended) {
    ended = false;
    size_t taken = 0;
    const auto endChunk = [&]() {
        // The old window bytes may stay, since a fill of zero makes the next chunk overwrite all
        // 48 before they are hashed.
        _hash = 0;
        _chunkSize = 0;
        _windowFill = 0;
        ended = true;
        return taken;
    };
    const auto shallBreak = [&]() {
        // The largest size forces a cut. Otherwise the content of the window alone decides, so
        // after an insertion the cuts can fall back on the same content further on.
        return _chunkSize >= _max || _hash % _discriminator == _discriminator - 1;
    };
    // The first bytes of a chunk up to its smallest size less the window are not looked at.
    const uint64_t skip = _min > kWindowSize ? _min - kWindowSize : 0;
    if (_chunkSize < skip) {
        const uint64_t jump = skip - _chunkSize;
        if (jump >= size) {
            _chunkSize += size;
            return size;
        }
        taken += static_cast<size_t>(jump);
        _chunkSize += jump;
    }
    if (_windowFill < kWindowSize) {
        // May take several calls when the pieces are short; the hash is made only once the window
        // is full.
        const size_t fill = std::min(kWindowSize - _windowFill, size - taken);
        std::memcpy(_window + _windowFill, data + taken, fill);
        taken += fill;
        _windowFill += fill;
        _chunkSize += fill;
        if (_windowFill < kWindowSize)
            return taken;
        _hash = 0;
        // The oldest byte's entry is rotated by 47 and the newest by 0, the same state that
        // rolling byte by byte would reach.
        for (size_t i = 0; i + 1 < kWindowSize; ++i)
            _hash ^= RotateLeft(kBuzhashTable[_window[i]], kWindowSize - 1 - i);
        _hash ^= kBuzhashTable[_window[kWindowSize - 1]];
        if (shallBreak())
            return endChunk();
    }
    // The slot of the oldest byte, worked out anew from the chunk's size on each call: 48 bytes
    // past the skip give slot 0, 49 give slot 1.
    size_t slot = static_cast<size_t>((_chunkSize - skip) % kWindowSize);
    while (taken < size) {
        const uint8_t enter = data[taken];
        // The rotation ages all entries by one step; the leaving byte's entry has then been turned
        // 48 times, so the same value XORed again takes it out. The slot must be read here, before
        // the entering byte replaces it.
        _hash = RotateLeft(_hash, 1) ^ RotateLeft(kBuzhashTable[_window[slot]], kWindowSize) ^
                kBuzhashTable[enter];
        ++_chunkSize;
        ++taken;
        if (shallBreak())
            return endChunk();
        _window[slot++] = enter;
        if (slot == kWindowSize)
            slot = 0;
    }
    return taken;
}

bool DecodeChunk(const char* data, size_t size, size_t expectedSize, std::vector<uint8_t>& out) {
#ifndef VARNOQ_WITH_ZSTD
    // Without zstd no chunk is read, and every changed file comes whole.
    (void)data, (void)size, (void)expectedSize, (void)out;
    return false;
#else
    out.resize(expectedSize);
    // A frame that would decode to more than the index says is refused, not cut.
    const unsigned long long announced = ZSTD_getFrameContentSize(data, size);
    if (announced == ZSTD_CONTENTSIZE_ERROR ||
        (announced != ZSTD_CONTENTSIZE_UNKNOWN && announced != expectedSize))
        return false;
    // The output's size bounds what zstd may write, which covers frames that announce no size; the
    // comparison refuses shorter ones. The digest is not checked here.
    const size_t decoded = ZSTD_decompress(out.data(), out.size(), data, size);
    return !ZSTD_isError(decoded) && decoded == expectedSize;
#endif
}

std::wstring ChunkStorePath(const uint8_t (&digest)[platform::kSha256Size]) {
    const std::wstring hex = Sha256Text(digest);
    return hex.substr(0, 4) + L"/" + hex + L".cacnk";
}
