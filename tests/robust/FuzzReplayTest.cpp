// Every seed of the fuzz corpora and every input that once broke a fuzz target
// (fuzz/regressions/<target>/) goes through the target's checks in each test run.
#include "tests/robust/FuzzEntries.h"

#include "tests/support/TempDir.h"
#ifdef _WIN32
#include "tests/sys/ChildProcess.h"
#endif

#include <filesystem>
#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace {

struct FuzzTarget {
    const char* name;
    std::string (*entry)(const uint8_t*, size_t);
};

const FuzzTarget kTargets[] = {
    {"key_value", fuzzentry::KeyValueReader}, {"launcher_config", fuzzentry::LauncherConfigLoad},
    {"launch_lists", fuzzentry::LaunchLists}, {"unzip", fuzzentry::Unzip},
    {"http_answer", fuzzentry::HttpAnswer},   {"casync_formats", fuzzentry::CasyncFormats}};

// The source tree's fuzz folder; on Windows its copy beside the test program (the test
// machine sees no folder of the source tree).
fs::path FuzzFolder() {
#ifdef _WIN32
    return fs::path(testsupport::SelfExecutable()).parent_path() / "fuzz";
#else
    return fs::path(VARNOQ_FUZZ_DIR);
#endif
}

void PrintTo(const FuzzTarget& t, std::ostream* out) {
    *out << t.name;
}

class FuzzReplayTest : public ::testing::TestWithParam<FuzzTarget> {};

TEST_P(FuzzReplayTest, SeedsAndRegressionsPassTheChecks) {
    const FuzzTarget& target = GetParam();
    size_t inputs = 0;
    for (const char* kind : {"corpus", "regressions"}) {
        const fs::path folder = FuzzFolder() / kind / target.name;
        std::error_code ec;
        for (const auto& file : fs::directory_iterator(folder, ec)) {
            if (!file.is_regular_file() || file.path().filename().string().starts_with("."))
                continue;
            const std::string bytes = testsupport::ReadHostFile(file.path().string());
            ++inputs;
            EXPECT_EQ(target.entry(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()),
                      "")
                << file.path().string();
        }
    }
    EXPECT_GT(inputs, 0u) << "no seeds below " << FuzzFolder().string();
}

INSTANTIATE_TEST_SUITE_P(Targets, FuzzReplayTest, ::testing::ValuesIn(kTargets),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
