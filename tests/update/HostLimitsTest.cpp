// A broken or hostile host cannot make a run hold or store without bound: a manifest or
// launch list beyond its limits fails the run, nothing is committed or deleted, and
// nothing large is left in the temporary folder.
#include "UpdateRunFixture.h"

#include "platform/Text.h"
#include "update/UpdateWorkflow.h"

#include <filesystem>
#include <functional>

using namespace updatetest;

namespace {

GameRelease ReleaseOne() {
    return SmallGame(0);
}

uintmax_t LargestFileBelow(const std::string& folder) {
    uintmax_t largest = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
        if (entry.is_regular_file())
            largest = std::max(largest, entry.file_size());
    return largest;
}

struct Oversized {
    const char* name;
    std::function<void(UpdateRunFixture&)> publish;
    std::string reasonPart;
};

void PrintTo(const Oversized& c, std::ostream* os) {
    *os << c.name;
}

testsupport::HttpRoute Endless() {
    testsupport::HttpRoute route;
    route.generatedSize = 1ull << 40;
    route.chunked = true;
    // Not text: the test server would compress a text body, and its encoder holds a
    // repetitive endless body back for a minute or more before the first byte goes out,
    // which turns the case into a stall. Compressed answers have their own case
    // (a small gzip answer that decodes beyond the limit).
    return route;
}

class HostLimitsTest : public UpdateRunFixture, public ::testing::WithParamInterface<Oversized> {};

TEST_P(HostLimitsTest, FailsTheRunAndKeepsTheInstallation) {
    InstallFromScratch(ReleaseOne());
    const std::string manifest = InstalledFile("version.txt");
    const std::string list = InstalledFile("launchmd5.txt");
    GameRelease next = ReleaseOne();
    next.files["stepora_Data\\level0"] = "level v2";
    next.mainmini = "2";
    next.launchmd5 = "2";
    Publish(next);
    GetParam().publish(*this);

    UpdateWorkflow workflow(m_config);
    RunUpdate(workflow);

    EXPECT_FALSE(workflow.Succeeded());
    EXPECT_NE(platform::ToUtf8(workflow.FailureReason()).find(GetParam().reasonPart),
              std::string::npos)
        << platform::ToUtf8(workflow.FailureReason());
    EXPECT_EQ(InstalledFile("version.txt"), manifest);
    EXPECT_EQ(InstalledFile("launchmd5.txt"), list);
    EXPECT_EQ(InstalledFile("stepora_Data/level0"), "level v1");
    EXPECT_EQ(InstalledFile("stepora.exe"), "game v1");
    EXPECT_LE(LargestFileBelow(m_root / "tmp"), 64u * 1024);
}

const Oversized kOversized[] = {
    {"EndlessManifest", [](UpdateRunFixture& f) { f.m_server.SetRoute("/version.txt", Endless()); },
     "the version manifest is larger than the limit"},
    {"ManifestLineTooLong",
     [](UpdateRunFixture& f) {
         f.PublishManifestBytes("mainmini:2\ncomment:" + std::string(5000, 'x') + "\n");
     },
     "the version manifest has a line longer than the limit"},
    {"ListLineTooLong",
     [](UpdateRunFixture& f) {
         f.PublishLaunchListBytes(UpdateRunFixture::ListText(ReleaseOne().files) +
                                  std::string(5000, 'x') + ":0\n");
     },
     "the list of game files could not be fetched"},
};

INSTANTIATE_TEST_SUITE_P(Answers, HostLimitsTest, ::testing::ValuesIn(kOversized),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
