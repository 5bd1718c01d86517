#pragma once
// A destination folder, an archive built by the test, and one extraction run with its
// standard output captured.
#include "archive/UnzipToDirectory.h"
#include "platform/Files.h"
#include "platform/Paths.h"
#include "tests/support/TempDir.h"
#include "tests/support/ZipBuilder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

namespace testsupport {

class UnzipTest : public ::testing::Test {
protected:
    void SetUp() override { std::filesystem::create_directories(Dest()); }

    std::string Dest() const { return dir / "dest"; }
    std::string Zip() const { return dir / "package.zip"; }
    std::string InDest(const std::string& relative) const { return Dest() + "/" + relative; }

    // Extracts zipHost into destHost (default: the fixture's) and returns the printed
    // lines without their line ends; result receives the outcome. The current folder
    // must be the same afterwards.
    std::vector<std::string> Unzip(const std::string& zipHost = "",
                                   const std::string& destHost = "") {
        std::wstring before;
        EXPECT_TRUE(platform::GetCurrentDirectory(before));
        ::testing::internal::CaptureStdout();
        result = UnzipToDirectory(platform::FromHostPath(zipHost.empty() ? Zip() : zipHost),
                                  platform::FromHostPath(destHost.empty() ? Dest() : destHost));
        const std::string printed = ::testing::internal::GetCapturedStdout();
        std::wstring after;
        EXPECT_TRUE(platform::GetCurrentDirectory(after));
        EXPECT_EQ(before, after) << "current folder not restored";
        EXPECT_TRUE(printed.empty() || printed.back() == '\n') << printed;
        std::vector<std::string> lines;
        std::istringstream in(printed);
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        return lines;
    }

    // Every file and folder below root, relative, sorted.
    static std::vector<std::string> Tree(const std::string& root) {
        std::vector<std::string> entries;
        std::error_code ec;
        for (auto it = std::filesystem::recursive_directory_iterator(root, ec);
             !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
            entries.push_back(std::filesystem::relative(it->path(), root).generic_string());
        std::sort(entries.begin(), entries.end());
        return entries;
    }

    TempDir dir;
    UnzipResult result;
};

} // namespace testsupport
