// After its run, the launcher keeps nothing of the run's file checks.
#include "update/records/RunMemory.h"
#include "platform/Text.h"
#include "tests/support/TempDir.h"
#include "update/digests/DigestRecord.h"
#include "update/digests/FileMd5.h"

#include <chrono>
#include <gtest/gtest.h>
#include <string>
#include <thread>

TEST(RunMemory, DigestsOfTheRunAreForgotten) {
    testsupport::TempDir dir;
    for (int i = 0; i < 20; ++i)
        testsupport::WriteHostFile(dir / ("f" + std::to_string(i)), "content " + std::to_string(i));
    // Digests are remembered only of files that had been still before their reading.
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    std::wstring digest;
    for (int i = 0; i < 20; ++i)
        ASSERT_EQ(ComputeFileMd5(platform::FromUtf8(dir / ("f" + std::to_string(i))), digest),
                  FileMd5Result::Computed);
    EXPECT_GE(RecordedMd5Count(), 20u);

    ReleaseRunMemory();
    EXPECT_EQ(RecordedMd5Count(), 0u);
    // Digests are still taken afterwards, and right.
    ASSERT_EQ(ComputeFileMd5(platform::FromUtf8(dir / "f3"), digest), FileMd5Result::Computed);
    EXPECT_EQ(platform::ToUtf8(digest), testsupport::Md5Hex("content 3"));
}

// A check of millions of files keeps the digests it read only up to a bound (each costs
// about 100 bytes); digests of files the run wrote are kept up to a higher one, and a
// file already in the record has its digest renewed.
TEST(RunMemory, DigestsReadAreKeptUpToABound) {
    ReleaseRunMemory();
    const auto stampOf = [](uint64_t inode, uint64_t size) {
        return platform::FileStamp{7, inode, size, 1'000'000'000, 1'000'000'000};
    };
    const int64_t readingBeganNs = 2'000'000'000;
    const uint8_t first[platform::kMd5DigestSize] = {1};
    const uint8_t second[platform::kMd5DigestSize] = {2};
    uint8_t found[platform::kMd5DigestSize] = {};
    for (uint64_t inode = 1; inode <= kReadDigestsKept; ++inode)
        ASSERT_TRUE(RecordReadMd5(stampOf(inode, 0), readingBeganNs, first));
    for (uint64_t inode = kReadDigestsKept + 1; inode <= kReadDigestsKept + 100; ++inode)
        EXPECT_FALSE(RecordReadMd5(stampOf(inode, 0), readingBeganNs, first));
    EXPECT_EQ(RecordedMd5Count(), kReadDigestsKept);
    EXPECT_TRUE(FindRecordedMd5(stampOf(kReadDigestsKept, 0), found));
    EXPECT_FALSE(FindRecordedMd5(stampOf(kReadDigestsKept + 1, 0), found));

    // A file of the record read again after a change: its new digest replaces the old.
    EXPECT_TRUE(RecordReadMd5(stampOf(5, 9), readingBeganNs, second));
    ASSERT_TRUE(FindRecordedMd5(stampOf(5, 9), found));
    EXPECT_EQ(found[0], 2);
    EXPECT_FALSE(FindRecordedMd5(stampOf(5, 0), found));

    RecordWrittenMd5(stampOf(kReadDigestsKept + 500, 3), second);
    EXPECT_TRUE(FindRecordedMd5(stampOf(kReadDigestsKept + 500, 3), found));
    EXPECT_EQ(RecordedMd5Count(), kReadDigestsKept + 1);

    // With the record full, files are still read and their digests still right.
    testsupport::TempDir dir;
    testsupport::WriteHostFile(dir / "late", "read after the bound");
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    std::wstring digest;
    ASSERT_EQ(ComputeFileMd5(platform::FromUtf8(dir / "late"), digest), FileMd5Result::Computed);
    EXPECT_EQ(platform::ToUtf8(digest), testsupport::Md5Hex("read after the bound"));
    EXPECT_EQ(RecordedMd5Count(), kReadDigestsKept + 1);

    // Written digests fill the record up to their own bound, and no further: a package of
    // millions of entries is checked by reading the files beyond it.
    for (uint64_t inode = kReadDigestsKept + 501; RecordedMd5Count() < kWrittenDigestsKept; ++inode)
        ASSERT_TRUE(RecordWrittenMd5(stampOf(inode, 1), first));
    EXPECT_FALSE(RecordWrittenMd5(stampOf(kWrittenDigestsKept * 2, 1), first));
    EXPECT_FALSE(FindRecordedMd5(stampOf(kWrittenDigestsKept * 2, 1), found));
    testsupport::WriteHostFile(dir / "written", "written past the bound");
    const uint8_t sha256[platform::kSha256Size] = {3};
    uint8_t foundSha256[platform::kSha256Size] = {};
    EXPECT_FALSE(RecordWrittenMd5(platform::FromUtf8(dir / "written"), first));
    EXPECT_FALSE(RecordWrittenSha256(platform::FromUtf8(dir / "written"), sha256));
    EXPECT_EQ(RecordedMd5Count(), kWrittenDigestsKept);
    // A file of the record written again still has its new digest kept.
    EXPECT_TRUE(RecordWrittenMd5(stampOf(5, 10), first));
    ASSERT_TRUE(FindRecordedMd5(stampOf(5, 10), found));
    EXPECT_EQ(found[0], 1);
    EXPECT_FALSE(FindRecordedSha256(stampOf(5, 10), foundSha256));

    ReleaseRunMemory();
    EXPECT_EQ(RecordedMd5Count(), 0u);
}
