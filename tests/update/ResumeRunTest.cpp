// Whole runs that meet a cut package download: the run that was cut keeps what arrived,
// the next start fetches only the rest when the host still offers the same package, and
// every install ends exactly as published. Queued files share two kept connections.
#include "UpdateRunFixture.h"
#include "update/UpdateWorkflow.h"
#include "update/digests/FileMd5.h"

#include "platform/Text.h"
#include "tests/support/ResumeHost.h"

#include <filesystem>

using namespace updatetest;
using namespace testsupport;

namespace {

GameRelease Release(const std::string& tag, int files) {
    GameRelease release;
    for (int i = 0; i < files; ++i) {
        // Varied content that deflate cannot shrink much, so the package has some size.
        release.files["stepora_Data\\f" + std::to_string(i) + ".bin"] =
            tag + GeneratedContent(20000 + 1000 * i).substr(tag.size());
    }
    release.files["stepora.exe"] = "game " + tag;
    release.launchmd5 = tag;
    return release;
}

TEST_F(UpdateRunFixture, PerFileUpdateOfManyFilesKeepsItsConnectionsAndReadsNothingTwice) {
    GameRelease release;
    for (int i = 0; i < 60; ++i)
        release.files["stepora_Data\\s" + std::to_string(i) + ".txt"] = "old " + std::to_string(i);
    InstallFromScratch(release);
    for (auto& [path, content] : release.files)
        content = "new" + content + std::string(2048, 'n');
    release.launchmd5 = "2";
    Publish(release);

    const uint64_t readBefore = FileMd5BytesRead();
    const RunRecord record = RunUpdate();
    // Every file (2 KiB each, 120 KiB in all) was digested while it was written: the
    // check after the fetches read none of them again, only the manifest and the list.
    EXPECT_LT(FileMd5BytesRead() - readBefore, 8192u);
    EXPECT_TRUE(InstallComplete());
    EXPECT_TRUE(record.boxes.empty());
    EXPECT_EQ(1u, ResRequests("stepora_Data\\s7.txt"));
    // The manifest, the list and 60 files, each asked once: on at most as many kept
    // connections as transfers run at once (8 by default), never one per file.
    EXPECT_EQ(m_server.Requests().size(), 62u);
    EXPECT_GE(m_server.Connections(), 1u);
    EXPECT_LE(m_server.Connections(), 8u) << "requests: " << m_server.Requests().size();
}

// A part an earlier run fetched whole but could not put in place (its file was in use)
// is put in place by the next run without fetching it again; one of other bytes, or with
// the record of a cut transfer, is not taken for the file.
TEST_F(UpdateRunFixture, AWholePartKeptByAnEarlierRunIsPutInPlaceWithoutAFetch) {
    GameRelease release;
    release.files["stepora.exe"] = "game";
    release.files["stepora_Data\\kept.txt"] = "old kept";
    release.files["stepora_Data\\other.txt"] = "old other";
    InstallFromScratch(release);
    release.files["stepora_Data\\kept.txt"] = "new kept";
    release.files["stepora_Data\\other.txt"] = "new other";
    release.launchmd5 = "2";
    Publish(release);
    WriteInstalled("stepora_Data/kept.txt.varnoq-part", "new kept");
    WriteInstalled("stepora_Data/other.txt.varnoq-part", "something else");

    RunUpdate();

    EXPECT_TRUE(InstallComplete());
    EXPECT_EQ(InstalledFile("stepora_Data/kept.txt"), "new kept");
    EXPECT_EQ(InstalledFile("stepora_Data/other.txt"), "new other");
    EXPECT_EQ(0u, ResRequests("stepora_Data\\kept.txt"));
    EXPECT_EQ(1u, ResRequests("stepora_Data\\other.txt"));
    EXPECT_FALSE(std::filesystem::exists(InstallHost("stepora_Data/kept.txt.varnoq-part")));
}

enum class Between { Nothing, RangeIgnored, PackageChanged, EtagChangedRangeSent };

struct PackageCase {
    const char* name;
    Between between;
};

class PackageResume : public UpdateRunFixture, public ::testing::WithParamInterface<PackageCase> {
protected:
    void SetUp() override { ASSERT_TRUE(host.Start()); }

    // Publishes release with the package and list on the resume host; answers the
    // package's requests as file says, with the package's bytes.
    std::string PublishOnHost(const GameRelease& release, const std::string& etag,
                              RangeHandling range) {
        Publish(release);
        PublishManifestBytes(ManifestText(release, host.Url() + "res/"));
        const std::string package = ReadHostFile(ResourceHost("vornet_1.zip"));
        host.SetFile("/res/vornet_1.zip", ResumeFile{package, etag, "", range});
        host.SetFile("/res/launchmd5.txt", ResumeFile{ListText(release.files), "", "", {}});
        return package;
    }

    bool RunSucceeds() {
        UpdateWorkflow workflow(m_config);
        RunUpdate(workflow);
        return workflow.Succeeded();
    }

    EnvScope quickRetries{"VARNOQ_RETRY_PAUSE_MS", "0"};
    ResumeHost host;
};

TEST_P(PackageResume, NextStartEndsExactFetchingOnlyWhatItMust) {
    const PackageCase& c = GetParam();
    const GameRelease first = Release("one", 12);
    const std::string package = PublishOnHost(first, "\"p1\"", RangeHandling::Honour);
    const uint64_t tenth = package.size() / 10;
    // Every attempt of the first run is cut after a tenth: half the package arrives.
    host.CutAnswers("/res/vornet_1.zip", std::vector<AnswerCut>(5, AnswerCut{tenth, 0}));
    EXPECT_FALSE(RunSucceeds());
    EXPECT_EQ(5 * tenth, std::filesystem::file_size(InstallHost("vornet.zip.varnoq-part")));
    EXPECT_FALSE(Installed("stepora.exe"));
    const uint64_t sentBefore = host.BodyBytesSent("/res/vornet_1.zip");
    EXPECT_EQ(5 * tenth, sentBefore);

    GameRelease final = first;
    std::string finalPackage = package;
    switch (c.between) {
    case Between::Nothing:
        break;
    case Between::RangeIgnored:
        PublishOnHost(first, "\"p1\"", RangeHandling::Ignore);
        break;
    case Between::PackageChanged:
        final = Release("two", 14);
        finalPackage = PublishOnHost(final, "\"p2\"", RangeHandling::Honour);
        break;
    case Between::EtagChangedRangeSent:
        final = Release("three", 11);
        finalPackage = PublishOnHost(final, "\"p3\"", RangeHandling::IgnoreValidator);
        break;
    }
    EXPECT_TRUE(RunSucceeds());
    EXPECT_TRUE(InstallComplete());
    for (const auto& [path, content] : final.files)
        EXPECT_TRUE(InstalledFile(path) == content) << path;
    EXPECT_FALSE(Installed("vornet.zip.varnoq-part"));
    EXPECT_FALSE(Installed("vornet.zip.varnoq-part.resume"));
    EXPECT_FALSE(Installed("vornet_1.zip"));

    const uint64_t fetched = host.BodyBytesSent("/res/vornet_1.zip") - sentBefore;
    switch (c.between) {
    case Between::Nothing:
        EXPECT_EQ(package.size() - 5 * tenth, fetched);
        break;
    case Between::RangeIgnored:
    case Between::PackageChanged:
        EXPECT_EQ(finalPackage.size(), fetched);
        break;
    case Between::EtagChangedRangeSent:
        // The range of the other package is refused at its first bytes.
        EXPECT_GE(fetched, finalPackage.size());
        EXPECT_LE(fetched, finalPackage.size() + finalPackage.size() - 5 * tenth);
        break;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Resume, PackageResume,
    ::testing::Values(PackageCase{"SamePackage", Between::Nothing},
                      PackageCase{"RangeIgnored", Between::RangeIgnored},
                      PackageCase{"PackageChanged", Between::PackageChanged},
                      PackageCase{"EtagChangedRangeSent", Between::EtagChangedRangeSent}),
    [](const ::testing::TestParamInfo<PackageCase>& info) { return std::string(info.param.name); });

} // namespace
