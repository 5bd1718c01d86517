// Digests of installed files, and the check of a whole installation against its list.
#include "update/digests/FileMd5.h"
#include "platform/FileBatches.h"
#include "platform/Text.h"
#include "tests/support/HttpServer.h"
#include "tests/support/TempDir.h"
#include "update/digests/DigestRecord.h"
#include "update/lists/InstallCheck.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

using testsupport::Md5Hex;
using testsupport::WriteHostFile;

namespace {

std::wstring Windows(const std::string& hostPath) {
    return platform::FromUtf8(hostPath);
}

TEST(FileMd5, KnownDigests) {
    testsupport::TempDir dir;
    WriteHostFile(dir / "empty", "");
    WriteHostFile(dir / "abc", "abc");
    std::wstring digest;
    ASSERT_EQ(ComputeFileMd5(Windows(dir / "empty"), digest), FileMd5Result::Computed);
    EXPECT_EQ(digest, L"d41d8cd98f00b204e9800998ecf8427e");
    ASSERT_EQ(ComputeFileMd5(Windows(dir / "abc"), digest), FileMd5Result::Computed);
    EXPECT_EQ(digest, L"900150983cd24fb0d6963f7d28e17f72");
}

TEST(FileMd5, FilesOfManyChunksAndChunkBoundaries) {
    testsupport::TempDir dir;
    for (const size_t size : {size_t{256 * 1024 - 1}, size_t{256 * 1024}, size_t{256 * 1024 + 1},
                              size_t{5 * 1024 * 1024 + 3}}) {
        const std::string content = testsupport::GeneratedContent(size);
        WriteHostFile(dir / "f", content);
        std::wstring digest;
        ASSERT_EQ(ComputeFileMd5(Windows(dir / "f"), digest), FileMd5Result::Computed);
        EXPECT_EQ(platform::ToUtf8(digest), Md5Hex(content)) << size;
    }
}

TEST(FileMd5, FileRewrittenInPlaceWithTheSameSizeGetsItsNewDigest) {
    // Digests are remembered per file within a run; a rewrite must never be answered
    // from memory, also right after the digest was taken (the file system's change
    // stamps move in coarse steps) and after the file had been still for a while.
    testsupport::TempDir dir;
    const std::string path = dir / "f";
    const auto rewriteInPlace = [&path](const std::string& content) {
        std::FILE* f = std::fopen(path.c_str(), "r+b");
        ASSERT_NE(f, nullptr);
        std::fwrite(content.data(), 1, content.size(), f);
        std::fclose(f);
    };
    WriteHostFile(path, "first content");
    std::wstring digest;
    for (const char* content : {"other content", "third content", "fourth conten"}) {
        ASSERT_EQ(ComputeFileMd5(Windows(path), digest), FileMd5Result::Computed);
        ASSERT_EQ(ComputeFileMd5(Windows(path), digest), FileMd5Result::Computed);
        rewriteInPlace(content);
        ASSERT_EQ(ComputeFileMd5(Windows(path), digest), FileMd5Result::Computed);
        EXPECT_EQ(platform::ToUtf8(digest), Md5Hex(content));
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
    }
}

// Digests are taken on worker threads that start and end many times a run: each one
// reads through a buffer it borrows (nothing is left to destroy when the thread ends),
// two at once never share one, and every digest is the file's.
TEST(FileMd5, DigestsOnThreadsThatComeAndGoAreRight) {
    testsupport::TempDir dir;
    constexpr int kRounds = 30;
    std::vector<std::string> expected;
    for (int i = 0; i < 2 * kRounds; ++i) {
        // Past one buffer's length, in sizes that differ from file to file.
        const std::string content =
            std::to_string(i) + testsupport::GeneratedContent(256 * 1024 + 997 * i);
        WriteHostFile(dir / ("f" + std::to_string(i)), content);
        expected.push_back(Md5Hex(content));
    }
    for (int round = 0; round < kRounds; ++round) {
        std::wstring digests[2];
        FileMd5Result results[2] = {FileMd5Result::ReadFailed, FileMd5Result::ReadFailed};
        std::thread threads[2];
        for (int t = 0; t < 2; ++t)
            threads[t] = std::thread([&, t] {
                const std::string name = "f" + std::to_string(2 * round + t);
                results[t] = ComputeFileMd5(Windows(dir / name), digests[t]);
            });
        for (std::thread& thread : threads)
            thread.join();
        for (int t = 0; t < 2; ++t) {
            ASSERT_EQ(results[t], FileMd5Result::Computed) << round;
            EXPECT_EQ(platform::ToUtf8(digests[t]), expected[2 * round + t]) << round;
        }
    }
}

TEST(FileMd5, MissingFilesAndFoldersAreNotOpened) {
    testsupport::TempDir dir;
    std::wstring digest = L"unchanged";
    EXPECT_EQ(ComputeFileMd5(Windows(dir / "none"), digest), FileMd5Result::NotOpened);
    EXPECT_EQ(ComputeFileMd5(Windows(dir.Path()), digest), FileMd5Result::NotOpened);
}

TEST(FileMd5, ListTextComparedWithoutLetterCase) {
    EXPECT_TRUE(
        Md5TextMatches(L"900150983CD24FB0D6963F7D28E17F72", L"900150983cd24fb0d6963f7d28e17f72"));
    EXPECT_TRUE(
        Md5TextMatches(L"900150983cd24fb0d6963f7d28e17f72", L"900150983cd24fb0d6963f7d28e17f72"));
    EXPECT_FALSE(
        Md5TextMatches(L"900150983cd24fb0d6963f7d28e17f7", L"900150983cd24fb0d6963f7d28e17f72"));
    EXPECT_FALSE(
        Md5TextMatches(L"900150983cd24fb0d6963f7d28e17f72 ", L"900150983cd24fb0d6963f7d28e17f72"));
    EXPECT_FALSE(Md5TextMatches(L"", L"900150983cd24fb0d6963f7d28e17f72"));
    EXPECT_FALSE(
        Md5TextMatches(L"800150983cd24fb0d6963f7d28e17f72", L"900150983cd24fb0d6963f7d28e17f72"));
}

TEST(InstallCheck, NamesMissingAndDamagedFilesInListOrder) {
    testsupport::TempDir dir;
    const std::string install = dir / "game";
    WriteHostFile(install + "/launchmd5.txt",
                  "b.txt:" + Md5Hex("b") + "\na.txt:" + Md5Hex("a") + "\nc.txt:" + Md5Hex("c") +
                      "\nsub\\d.txt:" + Md5Hex("d") + "\n..\\outside.txt:" + Md5Hex("o") + "\n");
    WriteHostFile(install + "/a.txt", "a");
    WriteHostFile(install + "/b.txt", "not b");
    WriteHostFile(install + "/sub/d.txt", "d");
    const InstallCheckResult result = CheckInstalledLaunchFiles(Windows(install) + L"\\");
    EXPECT_TRUE(result.listFound);
    EXPECT_EQ(result.checkedFiles, 4u); // the entry outside the folder is not looked at
    EXPECT_EQ(result.failedPaths, (std::vector<std::wstring>{L"b.txt", L"c.txt"}));
    EXPECT_FALSE(result.Complete());
}

TEST(InstallCheck, ALongListIsJudgedAsOneFileAtATime) {
    // Long enough to be looked at on two threads in many parts: every file is judged as
    // on its own, and a path named again later counts with its last line.
    testsupport::TempDir dir;
    const std::string install = dir / "game";
    std::string list;
    std::vector<std::wstring> expectedFailures;
    for (int i = 0; i < 3000; ++i) {
        const std::string name = "d" + std::to_string(i % 7) + "\\f" + std::to_string(i) + ".bin";
        const std::string content = "content " + std::to_string(i);
        if (i % 97 != 5)
            WriteHostFile(install + "/d" + std::to_string(i % 7) + "/f" + std::to_string(i) +
                              ".bin",
                          i % 89 == 3 ? "damaged" : content);
        list += name + ":" + Md5Hex(content) + "\n";
        if (i % 97 == 5 || i % 89 == 3)
            expectedFailures.push_back(platform::FromUtf8(name));
    }
    // A good file named again with another digest fails; a damaged one named again with
    // its real digest passes.
    list += "d1\\f1.bin:" + Md5Hex("no") + "\n";
    expectedFailures.push_back(L"d1\\f1.bin");
    list += "d3\\f3.bin:" + Md5Hex("damaged") + "\n";
    std::erase(expectedFailures, L"d3\\f3.bin");
    WriteHostFile(install + "/launchmd5.txt", list);
    std::sort(expectedFailures.begin(), expectedFailures.end());

    const InstallCheckResult result = CheckInstalledLaunchFiles(Windows(install) + L"\\");
    EXPECT_TRUE(result.listFound);
    EXPECT_EQ(result.checkedFiles, 3000u);
    EXPECT_EQ(result.failedPaths, expectedFailures);
}

TEST(InstallCheck, CompleteOnlyWithAList) {
    testsupport::TempDir dir;
    const std::string install = dir / "game";
    std::filesystem::create_directories(install);
    EXPECT_FALSE(CheckInstalledLaunchFiles(Windows(install) + L"\\").Complete());
    WriteHostFile(install + "/launchmd5.txt", "a.txt:" + Md5Hex("a") + "\n");
    WriteHostFile(install + "/a.txt", "a");
    EXPECT_TRUE(CheckInstalledLaunchFiles(Windows(install) + L"\\").Complete());
}

} // namespace

// The digests of many files at once answer what one file at a time answers: files of
// every size, missing ones, folders, files whose digest this run recorded (answered
// without reading them), and a file rewritten since its digest was taken.
TEST(FileMd5, ManyFilesAtOnceAnswerAsOneAtATime) {
    testsupport::TempDir dir;
    std::vector<std::wstring> paths;
    std::vector<std::string> contents;
    for (size_t i = 0; i < 600; ++i) {
        const std::string name = dir / ("f" + std::to_string(i));
        const size_t size = i % 50 == 0 ? 300000 + i : (i * 131) % 5000;
        contents.push_back(testsupport::GeneratedContent(size + i % 7));
        WriteHostFile(name, contents.back());
        paths.push_back(Windows(name));
    }
    paths.push_back(Windows(dir / "none"));
    paths.push_back(Windows(dir.Path()));
    // Digests recorded as written: one true, one that the file no longer has (rewritten
    // after it was recorded), one under a path the list spells in other letter case.
    uint8_t digest[16] = {};
    ASSERT_TRUE(RecordWrittenMd5(paths[10], digest));
    ASSERT_TRUE(RecordWrittenMd5(paths[20], digest));
    WriteHostFile(dir / "f20", contents[20] + "!");
    contents[20] += "!";
    for (bool batching : {true, false}) {
        SCOPED_TRACE(batching ? "batched" : "in turn");
        platform::SetFileBatching(batching);
        std::vector<FileMd5Answer> answers;
        const uint64_t readBefore = FileMd5BytesRead();
        ComputeFileMd5s(paths, answers);
        const uint64_t read = FileMd5BytesRead() - readBefore;
        ASSERT_EQ(paths.size(), answers.size());
        // Each file read once, the one with a true recorded digest not at all (the
        // second round may answer more from digests the first round kept).
        uint64_t expectedRead = 0;
        for (size_t i = 0; i < contents.size(); ++i)
            if (i != 10)
                expectedRead += contents[i].size();
        if (batching) {
            EXPECT_EQ(expectedRead, read);
        } else {
            EXPECT_LE(read, expectedRead);
        }
        for (size_t i = 0; i < paths.size(); ++i) {
            SCOPED_TRACE(i);
            std::wstring one;
            const FileMd5Result alone = ComputeFileMd5(paths[i], one);
            EXPECT_EQ(alone, answers[i].result);
            if (i >= contents.size()) {
                EXPECT_EQ(FileMd5Result::NotOpened, answers[i].result);
                continue;
            }
            EXPECT_EQ(one, answers[i].hexDigest);
            if (i == 10) {
                EXPECT_EQ(L"00000000000000000000000000000000", answers[i].hexDigest);
            } else {
                EXPECT_EQ(Md5Hex(contents[i]), platform::ToUtf8(answers[i].hexDigest));
            }
        }
    }
    platform::SetFileBatching(true);
    ForgetAllRecordedMd5();
}
