// After its run, the launcher keeps nothing of the run's file checks.
#include "update/RunMemory.h"
#include "platform/Text.h"
#include "tests/support/TempDir.h"
#include "update/DigestRecord.h"
#include "update/FileMd5.h"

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
