// What a run does not get never costs the player installed files: a manifest, list or
// package that does not arrive deletes nothing, and a single file whose fetch fails
// keeps its installed copy.
#include "UpdateRunFixture.h"

#include "platform/Text.h"
#include "sys/WindowMessages.h"
#include "update/UpdateWorkflow.h"

#include <filesystem>
#include <functional>

using namespace updatetest;
using testsupport::ReadHostFile;

namespace {

// Runs whole updates against a test server that is made to fail, in two parameterised suites
// sharing the small releases built here. The first suite installs a release, removes one file,
// applies a fault and compares the installation before and after the failed run. The second
// installs one release, publishes its successor with two files changed, breaks the fetch of one of
// them, and then starts again with the fault lifted. The first install has to come before the
// fault, since it needs a working server.
GameRelease ReleaseOne() {
    GameRelease release = SmallGame(1);
    release.files["stepora_Data\\StreamingAssets\\a.dat"] = "asset v1";
    release.files["readme.txt"] = "read me";
    return release;
}

GameRelease ReleaseTwo() {
    return NextVersion(ReleaseOne(), {"stepora_Data\\Managed\\Game.dll", "stepora_Data\\level0"});
}

// Maps the path of each regular file to its full content, so comparing two snapshots shows files
// added, removed or altered. Empty directories leave no trace in it.
std::map<std::string, std::string> FilesBelow(const std::string& folder) {
    std::map<std::string, std::string> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
        if (entry.is_regular_file())
            files[entry.path().string()] = ReadHostFile(entry.path().string());
    return files;
}

struct LossCase {
    const char* name;
    std::function<void(UpdateRunFixture&)> fault;
};

// GoogleTest finds this by argument-dependent lookup and prints the name instead of the raw bytes
// of the struct.
void PrintTo(const LossCase& c, std::ostream* os) {
    *os << c.name;
}

class NothingLostTest : public UpdateRunFixture, public ::testing::WithParamInterface<LossCase> {};

// One listed file deleted by the player forces a full reinstall; the reinstall's inputs
// then fail to arrive.
TEST_P(NothingLostTest, MissingFileAndAFaultDeleteNothing) {
    InstallFromScratch(ReleaseOne());
    std::filesystem::remove(InstallHost("stepora_Data/level0"));
    GetParam().fault(*this);
    // The snapshot follows the fault because some faults themselves delete launcher_package.txt
    // from the installation; taken earlier, it would differ from the later one through the test's
    // own doing.
    const auto before = FilesBelow(InstallHost());

    UpdateWorkflow workflow(m_config);
    const RunRecord record = RunUpdate(workflow);

    EXPECT_EQ(record.Count(WM_UPDATE_FINISHED), 1u);
    EXPECT_FALSE(workflow.Succeeded());
    EXPECT_EQ(FilesBelow(InstallHost()), before);
}

const LossCase kLossCases[] = {
    {"HostDown", [](UpdateRunFixture& f) { f.m_server.Stop(); }},
    {"ManifestNotFound", [](UpdateRunFixture& f) { f.m_server.SetStatus("/version.txt", 404); }},
    {"ListNotFound", [](UpdateRunFixture& f) { f.m_server.SetStatus("/res/launchmd5.txt", 500); }},
    // An installation from before the package record: the package is fetched again.
    {"PackageNotFound",
     [](UpdateRunFixture& f) {
         std::filesystem::remove(f.InstallHost("launcher_package.txt"));
         f.m_server.SetStatus("/res/vornet_1.zip", 404);
     }},
    {"PackageCutShort",
     [](UpdateRunFixture& f) {
         std::filesystem::remove(f.InstallHost("launcher_package.txt"));
         testsupport::HttpRoute cut;
         cut.closeAfter = 100; // announces the whole archive, sends 100 bytes, hangs up
         cut.body = ReadHostFile(f.ResourceHost("vornet_1.zip"));
         f.m_server.SetRoute("/res/vornet_1.zip", cut);
     }},
    {"NewPackageNotFound",
     [](UpdateRunFixture& f) {
         // Only mainmini changes, so the package asked for becomes vornet_2.zip while vornet_1.zip
         // is still the one installed.
         GameRelease next = ReleaseOne();
         next.mainmini = "2";
         f.Publish(next);
         f.m_server.SetStatus("/res/vornet_2.zip", 404);
     }},
};

// The name becomes part of the test name, so it must be unique in the table and hold only letters
// and digits.
INSTANTIATE_TEST_SUITE_P(Faults, NothingLostTest, ::testing::ValuesIn(kLossCases),
                         [](const auto& info) { return std::string(info.param.name); });

struct FetchFault {
    const char* name;
    std::function<void(testsupport::HttpServer&, const std::string& path)> apply;
};

void PrintTo(const FetchFault& c, std::ostream* os) {
    *os << c.name;
}

class FailedSingleFetchTest : public UpdateRunFixture,
                              public ::testing::WithParamInterface<FetchFault> {};

TEST_P(FailedSingleFetchTest, KeepsTheInstalledCopyAndTheNextStartFetchesItAlone) {
    InstallFromScratch(ReleaseOne());
    const std::string oldManifest = InstalledFile("version.txt");
    Publish(ReleaseTwo());
    // Of the two files that ReleaseTwo changes only level0 fails; Game.dll can still be fetched,
    // which lets the test tell one failed file from a failed run.
    GetParam().apply(m_server, "/res/stepora_Data/level0");

    UpdateWorkflow workflow(m_config);
    const RunRecord failed = RunUpdate(workflow);

    EXPECT_EQ(failed.Count(WM_UPDATE_FINISHED), 1u);
    EXPECT_EQ(failed.messages.back().wParam, 0u);
    EXPECT_NE(platform::ToUtf8(workflow.FailureReason()).find("stepora_Data\\level0"),
              std::string::npos)
        << platform::ToUtf8(workflow.FailureReason());
    // The good copy is still there, nothing half-written beside it.
    EXPECT_EQ(InstalledFile("stepora_Data/level0"), "level v1");
    EXPECT_FALSE(Installed(std::string("stepora_Data/level0") + ".varnoq-part"));
    EXPECT_EQ(InstalledFile("stepora_Data/Managed/Game.dll"), "dll v2");
    // Game.dll is already at v2 here, yet the manifest stays the old one: it must not name the new
    // release while level0 is still at v1.
    EXPECT_EQ(InstalledFile("version.txt"), oldManifest);

    m_server.ClearRoute("/res/stepora_Data/level0");
    // Emptying the request log makes the counts below cover the second start alone.
    m_server.ClearRequests();
    UpdateWorkflow again(m_config);
    RunUpdate(again);
    EXPECT_TRUE(again.Succeeded()) << platform::ToUtf8(again.FailureReason());
    EXPECT_EQ(ResRequests("stepora_Data/level0"), 1u);
    // No request, because the failed run already left the v2 content in place.
    EXPECT_EQ(ResRequests("stepora_Data/Managed/Game.dll"), 0u);
    EXPECT_EQ(ResRequests("vornet_1.zip"), 0u);
    EXPECT_EQ(InstalledFile("stepora_Data/level0"), "level v2");
    EXPECT_TRUE(InstallComplete());
}

// The faults differ in where they show: in the status, in the length of the body, or, for a body
// that arrives whole, only in its digest.
const FetchFault kFetchFaults[] = {
    {"ServerError", [](testsupport::HttpServer& s, const std::string& p) { s.SetStatus(p, 500); }},
    {"CutShort",
     [](testsupport::HttpServer& s, const std::string& p) {
         testsupport::HttpRoute cut;
         // The body has 8 bytes, so the connection closes after "lev".
         cut.closeAfter = 3;
         cut.body = "level v2";
         s.SetRoute(p, cut);
     }},
    {"AnotherDigest",
     [](testsupport::HttpServer& s, const std::string& p) { s.SetBody(p, "not level v2"); }},
};

INSTANTIATE_TEST_SUITE_P(Faults, FailedSingleFetchTest, ::testing::ValuesIn(kFetchFaults),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
