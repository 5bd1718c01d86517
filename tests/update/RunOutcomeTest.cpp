// What a run tells the window at its end: succeeded (wParam 1) only when every listed
// file is in place and the list and manifest are committed; otherwise failed (wParam 0)
// with a short reason for the player.
#include "UpdateRunFixture.h"

#include "platform/Text.h"
#include "sys/WindowMessages.h"
#include "update/UpdateWorkflow.h"

#include <functional>

using namespace updatetest;

namespace {

GameRelease ReleaseOne() {
    return SmallGame(1);
}

// Differs from release one in level0, so an installation of release one has a single game file to
// fetch.
GameRelease ReleaseTwo() {
    return NextVersion(ReleaseOne(), {"stepora_Data\\level0"});
}

struct OutcomeCase {
    const char* name;
    bool installFirst;
    // Runs after the install or publish and before the workflow is built, so it can change what
    // the host offers to the run under test.
    std::function<void(UpdateRunFixture&)> setup;
    bool succeeded;
    std::string reasonPart; // found in the reason when the run fails
};

// GoogleTest finds this overload by argument type and prints the case's name in failure messages
// instead of its raw bytes.
void PrintTo(const OutcomeCase& c, std::ostream* os) {
    *os << c.name;
}

class RunOutcomeTest : public UpdateRunFixture,
                       public ::testing::WithParamInterface<OutcomeCase> {};

TEST_P(RunOutcomeTest, FinishedCarriesTheOutcome) {
    const OutcomeCase& c = GetParam();
    if (c.installFirst)
        InstallFromScratch(ReleaseOne());
    else
        Publish(ReleaseOne());
    // A case given nullptr holds an empty std::function, and calling that would throw.
    if (c.setup)
        c.setup(*this);

    UpdateWorkflow workflow(m_config);
    const RunRecord record = RunUpdate(workflow);

    // Fatal on purpose: a record without messages would make the back() calls below undefined.
    ASSERT_EQ(record.Count(WM_UPDATE_FINISHED), 1u);
    EXPECT_EQ(record.messages.back().message, WM_UPDATE_FINISHED);
    EXPECT_EQ(record.messages.back().wParam, c.succeeded ? 1u : 0u);
    EXPECT_EQ(workflow.Succeeded(), c.succeeded);
    const std::string reason = platform::ToUtf8(workflow.FailureReason());
    if (c.succeeded) {
        EXPECT_EQ(reason, "");
        EXPECT_TRUE(InstallComplete());
        // Told as succeeded only once everything is committed.
        EXPECT_EQ(record.atPost.back().manifest,
                  testsupport::ReadHostFile(m_root / "host/version.txt"));
    } else {
        EXPECT_NE(reason.find(c.reasonPart), std::string::npos) << reason;
    }
}

// A stopped server and a 404 for the manifest give the player the same reason. PackageNotFound
// starts with nothing installed, as the whole package is fetched for a first install.
const OutcomeCase kOutcomes[] = {
    {"FirstInstall", false, nullptr, true, ""},
    {"NothingChanged", true, nullptr, true, ""},
    {"FilesFetchedSingly", true, [](UpdateRunFixture& f) { f.Publish(ReleaseTwo()); }, true, ""},
    {"HostDown", true, [](UpdateRunFixture& f) { f.m_server.Stop(); }, false,
     "the resource host could not be reached"},
    {"ManifestNotFound", true,
     [](UpdateRunFixture& f) { f.m_server.SetStatus("/version.txt", 404); }, false,
     "the resource host could not be reached"},
    {"PackageNotFound", false,
     [](UpdateRunFixture& f) { f.m_server.SetStatus("/res/vornet_1.zip", 503); }, false,
     "the game package could not be downloaded"},
    {"ListNotFound", true,
     [](UpdateRunFixture& f) {
         f.Publish(ReleaseTwo());
         f.m_server.SetStatus("/res/launchmd5.txt", 404);
     },
     false, "the list of game files could not be fetched"},
    {"FileWithAnotherDigest", true,
     [](UpdateRunFixture& f) {
         f.Publish(ReleaseTwo());
         // The request succeeds but the body does not match the list's digest, so the run fails
         // with a count of one and the path written with a backslash.
         f.m_server.SetBody("/res/stepora_Data/level0", "not what the list says");
     },
     false, "1 game file could not be installed: stepora_Data\\level0"},
};

// The names become part of the test names, so each must be unique and free of spaces and
// punctuation.
INSTANTIATE_TEST_SUITE_P(Runs, RunOutcomeTest, ::testing::ValuesIn(kOutcomes),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
