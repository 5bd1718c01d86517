// Digests of installed files, and the check of a whole installation against its list.
#include "update/FileMd5.h"
#include "platform/Text.h"
#include "tests/support/HttpServer.h"
#include "tests/support/TempDir.h"
#include "update/InstallCheck.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <gtest/gtest.h>
#include <thread>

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
