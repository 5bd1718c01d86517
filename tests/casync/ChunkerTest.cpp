// The chunker's sizes, and cuts known from casync on bytes that are the same on every
// system (the comparison with casync itself is in CasyncInteropTest.cpp).
#include "archive/casync/Chunker.h"
#include "tests/casync/RandomBytes.h"

#include <gtest/gtest.h>

using namespace casync;
using namespace testsupport;

TEST(Chunker, DiscriminatorOfTheDefaultSizes) {
    EXPECT_TRUE(ValidChunkSizes(ChunkSizes()));
    EXPECT_FALSE(ValidChunkSizes({0, 64 * 1024, 256 * 1024}));
    EXPECT_FALSE(ValidChunkSizes({16 * 1024, 8 * 1024, 256 * 1024}));
    // casync's: 65536 / (1.33237515 - 1.42888852e-7 * 65536).
    EXPECT_EQ(ChunkDiscriminator(ChunkSizes()), 49535u);
}

TEST(Chunker, CutsKnownFromCasync) {
    const std::string random = testsupport::RandomBytes(1 << 20, 42);
    EXPECT_EQ(ChunkEnds(reinterpret_cast<const uint8_t*>(random.data()), random.size()),
              (std::vector<uint64_t>{33698,  59165,  87001,  126124, 258356, 280779, 304536,
                                     346957, 364566, 519649, 589803, 608112, 657667, 693904,
                                     775506, 799294, 848745, 873568, 903279, 958140, 1048576}));
    // A run of zeros is cut at the maximum; after it the random bytes' cuts come back.
    const std::string run = std::string(300000, '\0') + random.substr(0, 200000);
    EXPECT_EQ(ChunkEnds(reinterpret_cast<const uint8_t*>(run.data()), run.size()),
              (std::vector<uint64_t>{262144, 307381, 333698, 359165, 387001, 426124, 500000}));
    EXPECT_TRUE(ChunkEnds(nullptr, 0).empty());
}
