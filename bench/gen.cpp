// bench-gen: writes a game folder of deterministic pseudo-random files for the
// benchmarks, fast (a few GB/s of generation; the disk is the limit).
//
//   bench-gen DIR PREFIX COUNT TOTAL MIN MAX SEED
//
// Writes COUNT files DIR/PREFIX/dNN/fNNNNN.bin whose sizes lie between MIN and MAX
// bytes (log-uniform, so most are small and a few are large), then all scaled so that
// they add up to about TOTAL bytes (TOTAL 0: not scaled). The content of each file depends
// on SEED and its number only; about half of its 4 KiB blocks are random bytes and
// the rest are text-like and compress well, so a package is partly compressible.
// Running it again with another SEED rewrites the same names with new content.
#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

struct SplitMix64 {
    uint64_t state;
    uint64_t Next() {
        uint64_t z = (state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    double Unit() { return static_cast<double>(Next() >> 11) * 0x1.0p-53; }
};

constexpr size_t kBlock = 4096;

void FillBlock(SplitMix64& rng, unsigned char* out, size_t n) {
    if (rng.Next() & 1) {
        for (size_t i = 0; i < n; i += 8) {
            const uint64_t v = rng.Next();
            std::memcpy(out + i, &v, std::min<size_t>(8, n - i));
        }
        return;
    }
    // Text-like: words from a small vocabulary, so deflate finds matches.
    static const char* const words[] = {"vertex ", "shader ", "texture ", "mesh ",   "level ",
                                        "sound ",  "actor ",  "0.0000 ",  "1.0000 ", "true ",
                                        "false\n", "name=",   "id=",      "{\n",     "}\n"};
    size_t i = 0;
    while (i < n) {
        const char* w = words[rng.Next() % (sizeof words / sizeof *words)];
        const size_t len = std::min(std::strlen(w), n - i);
        std::memcpy(out + i, w, len);
        i += len;
    }
}

bool WriteFile(const std::filesystem::path& path, uint64_t size, uint64_t seed) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return false;
    SplitMix64 rng{seed};
    std::vector<unsigned char> buffer(1 << 20);
    uint64_t left = size;
    while (left > 0) {
        const size_t chunk = static_cast<size_t>(std::min<uint64_t>(left, buffer.size()));
        for (size_t i = 0; i < chunk; i += kBlock)
            FillBlock(rng, buffer.data() + i, std::min(kBlock, chunk - i));
        if (std::fwrite(buffer.data(), 1, chunk, f) != chunk) {
            std::fclose(f);
            return false;
        }
        left -= chunk;
    }
    return std::fclose(f) == 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 8) {
        std::fprintf(stderr, "usage: bench-gen DIR PREFIX COUNT TOTAL MIN MAX SEED\n");
        return 2;
    }
    const std::filesystem::path dir = argv[1];
    const std::string prefix = argv[2];
    const uint64_t count = std::strtoull(argv[3], nullptr, 10);
    const double total = std::strtod(argv[4], nullptr);
    const double minSize = std::strtod(argv[5], nullptr);
    const double maxSize = std::strtod(argv[6], nullptr);
    const uint64_t seed = std::strtoull(argv[7], nullptr, 10);
    if (count == 0 || minSize < 0 || maxSize < minSize) {
        std::fprintf(stderr, "bench-gen: bad arguments\n");
        return 2;
    }

    // Sizes depend on the prefix and count only, not on SEED: a rewrite keeps them.
    uint64_t prefixHash = 0xCBF29CE484222325ull; // FNV-1a
    for (unsigned char c : prefix)
        prefixHash = (prefixHash ^ c) * 0x100000001B3ull;
    SplitMix64 sizer{prefixHash ^ count};
    std::vector<double> sizes(count);
    const double lo = std::log(std::max(minSize, 1.0));
    const double hi = std::log(std::max(maxSize, 1.0));
    double sum = 0;
    for (double& s : sizes) {
        s = std::exp(lo + (hi - lo) * sizer.Unit());
        sum += s;
    }
    const double scale = total > 0 ? total / sum : 1.0;

    uint64_t written = 0;
    for (uint64_t i = 0; i < count; ++i) {
        char name[64];
        std::snprintf(name, sizeof name, "d%02" PRIu64 "/f%05" PRIu64 ".bin", i % 50, i);
        const std::filesystem::path path = dir / prefix / name;
        std::filesystem::create_directories(path.parent_path());
        const auto size = static_cast<uint64_t>(std::max(1.0, sizes[i] * scale));
        if (!WriteFile(path, size, seed * 0x100000001B3ull + i)) {
            std::fprintf(stderr, "bench-gen: cannot write %s\n", path.c_str());
            return 1;
        }
        written += size;
    }
    std::printf("%" PRIu64 " files, %" PRIu64 " bytes\n", count, written);
    return 0;
}
