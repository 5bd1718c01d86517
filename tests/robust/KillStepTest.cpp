// Power loss at every step: varnoq-update is stopped with SIGKILL (TerminateProcess on
// Windows) after each step of its run (watched in its log, which gets one flushed line
// per step) and in the middle of every kind of transfer (the host holds the answer
// mid-body), once or twice in a row. Then one healthy run must leave exactly the
// published release.
#include "tests/robust/Releases.h"
#include "tests/robust/Sandbox.h"
#include "tests/robust/UpdaterProcess.h"
#include "tests/support/ZipBuilder.h"

#include <cstdio>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>

using namespace robust;
using namespace testsupport;

namespace {

// Where one killed run is stopped: once its log holds logText, or once the host holds
// the answer for holdPath after holdFraction of its body.
struct Trigger {
    // Used only when holdPath is empty. It is searched for as plain text in all the logs joined
    // together, so any part of a line will do.
    std::string logText;
    // A path on the resource host, with a leading slash. When set, it decides the trigger and
    // logText is ignored.
    std::string holdPath;
    // Share of the served file's size after which the answer is held: 0 stops before the first
    // body byte, 1 after the last.
    double holdFraction = 0;

    std::string Label() const {
        // Same precedence as in the test: the hold wins. MidAnswer("/version.txt", 0.5) reads
        // "hold /version.txt at 50%".
        if (!holdPath.empty())
            return "hold " + holdPath + " at " + std::to_string(int(holdFraction * 100)) + "%";
        return "log \"" + logText + "\"";
    }
};

Trigger AfterLog(std::string text) {
    return {std::move(text), "", 0};
}

Trigger MidAnswer(std::string path, double fraction) {
    return {"", std::move(path), fraction};
}

using KillPlan = std::vector<Trigger>; // consecutive killed runs

// One starting state and one release to reach. Each plan starts over from that state in its own
// sandbox, so plans don't influence each other.
struct KillScenario {
    const char* name;
    std::function<Release()> installed; // installed by a healthy run first; none: fresh
    // Damages the finished installation before the new release is published. It is called only
    // when installed is set.
    std::function<void(Sandbox&)> afterInstall;
    std::function<Release()> published;
    std::vector<KillPlan> plans;
};

// These texts must match the updater's log exactly. A text that never appears does not fail the
// test: the run ends by itself and is only counted as missed.
const char* const kLaunchFullEnded = "if(ver.launchFull){ ended";
const char* const kLaunchMd5Ended = "if(ver.needLaunchMd5){ ended";
const char* const kWaitEnded = "WaitForSingleObject _removeUpdatedFileThread ended";
const char* const kEnd = "end workflow!";

// A first installation with a package big enough to be caught while it unpacks.
Release BigFirstRelease() {
    // Built once and then copied, because generating over 12 MiB of bytes for each plan would be
    // slow. At 12 MiB, big.bin is above the 1 MiB limit in Sandbox::Publish and is stored without
    // compression, so the package stays at least that large.
    static const Release release = [] {
        Release r = FirstRelease();
        for (int i = 0; i < 30; ++i) {
            char name[64];
            std::snprintf(name, sizeof name, "stepora_Data\\Chunks\\chunk_%02d.bin", i);
            r.files[name] = Blob(100 + i, 16 * 1024);
        }
        r.files["stepora_Data\\big.bin"] = Blob(99, 12 * 1024 * 1024);
        return r;
    }();
    return release;
}

// Only the streamed assets file differs from the first release, and the package number stays 1.
// That changes both the mainclient and the launchmd5 digest in the manifest.
Release AssetsRelease() {
    Release release = FirstRelease();
    release.files["stepora_Data\\StreamingAssets\\assets.bin"] = Blob(40, 120 * 1024);
    return release;
}

// Archive entries are named with slashes, so entry must be given that way, unlike the list paths
// that Downloading and Res take.
std::string Extracting(const std::string& entry) {
    return " extracting: " + entry;
}

// Takes the list path with its backslashes, since the log shows the Windows target path. The
// trailing " from " makes the match cover the whole path and not just a prefix of a longer one.
std::string Downloading(const std::string& listPath) {
    return "Downloading D:\\tovr\\" + listPath + " from ";
}

std::string Res(const std::string& listPath) {
    return "/res/" + Slashes(listPath);
}

// Builds the scenarios in the order a run goes through its steps. Most plans hold one trigger;
// those with two kill a second run that starts from what the first one left behind.
std::vector<KillScenario> Scenarios() {
    const std::string pkg1 = "/res/vornet_1.zip";
    const std::string pkg2 = "/res/vornet_2.zip";
    const std::string list = "/res/launchmd5.txt";
    const std::string manifest = "/version.txt";
    std::vector<KillScenario> scenarios;

    KillScenario fresh{"FreshInstall", nullptr, nullptr, BigFirstRelease, {}};
    // Each trigger becomes a plan of its own, so these ten points give ten separate installations
    // and not ten kills in a row.
    for (const Trigger& t :
         {AfterLog("begin workflow!"), MidAnswer(manifest, 0), MidAnswer(manifest, 0.5),
          AfterLog(kLaunchFullEnded), MidAnswer(list, 0), MidAnswer(list, 0.5), MidAnswer(pkg1, 0),
          MidAnswer(pkg1, 0.25), MidAnswer(pkg1, 0.5), MidAnswer(pkg1, 1)})
        fresh.plans.push_back({t});
    // The second run has to get past the half-received list before it reaches the package, where
    // it is stopped in turn.
    fresh.plans.push_back({MidAnswer(list, 0.5), MidAnswer(pkg1, 0.5)});
    scenarios.push_back(fresh);

    // The same first installation, stopped while it unpacks and after.
    KillScenario unpack{"FreshInstallUnpack", nullptr, nullptr, BigFirstRelease, {}};
    // Publish adds the files in map order, which is byte order of the list paths: "Bin" comes
    // first, then the chunks, big.bin and finally level0. The extraction triggers therefore stop
    // the unpacking near its start, in the middle and at its last entry.
    for (const Trigger& t :
         {AfterLog(Extracting("Bin/Sub Folder/data file.dat")),
          AfterLog(Extracting("stepora_Data/Chunks/chunk_15.bin")),
          AfterLog(Extracting("stepora_Data/big.bin")), AfterLog(Extracting("stepora_Data/level0")),
          AfterLog(kLaunchMd5Ended), AfterLog(kWaitEnded), AfterLog(kEnd)})
        unpack.plans.push_back({t});
    unpack.plans.push_back({MidAnswer(pkg1, 0.5), AfterLog(Extracting("stepora_Data/big.bin"))});
    unpack.plans.push_back(
        {AfterLog(Extracting("stepora_Data/Chunks/chunk_10.bin")), AfterLog(kLaunchMd5Ended)});
    scenarios.push_back(unpack);

    // The package number stays 1 here, so the triggers wait for files fetched one by one and none
    // of them names the package.
    KillScenario single{"SingleFiles", FirstRelease, nullptr, SingleFilesRelease, {}};
    for (const Trigger& t : {AfterLog("begin workflow!"), MidAnswer(manifest, 0.5),
                             AfterLog(kLaunchFullEnded), MidAnswer(list, 0.5)})
        single.plans.push_back({t});
    // These are the three files SingleFilesRelease changes or adds. Each is stopped twice: when
    // its download is logged, and with half of its body sent.
    for (const std::string& path : {std::string(kQueuedFile), std::string("readme.txt"),
                                    std::string("stepora_Data\\New\\added.bin")}) {
        single.plans.push_back({AfterLog(Downloading(path))});
        single.plans.push_back({MidAnswer(Res(path), 0.5)});
    }
    for (const Trigger& t : {AfterLog(kLaunchMd5Ended), AfterLog(kWaitEnded), AfterLog(kEnd)})
        single.plans.push_back({t});
    single.plans.push_back(
        {MidAnswer(Res(kQueuedFile), 0.5), MidAnswer(Res("stepora_Data\\New\\added.bin"), 0.5)});
    scenarios.push_back(single);

    // The package number goes from 1 to 2, so the transfer to interrupt is vornet_2.zip over a
    // complete older installation.
    KillScenario package{"NewPackage", FirstRelease, nullptr, NewPackageRelease, {}};
    for (const Trigger& t :
         {AfterLog(kLaunchFullEnded), MidAnswer(list, 0.5), MidAnswer(pkg2, 0),
          MidAnswer(pkg2, 0.5), MidAnswer(pkg2, 1),
          AfterLog(Extracting("Bin/Sub Folder/data file.dat")),
          AfterLog(Extracting("stepora_Data/level0")), AfterLog(kLaunchMd5Ended), AfterLog(kEnd)})
        package.plans.push_back({t});
    package.plans.push_back({AfterLog(kLaunchFullEnded), MidAnswer(pkg2, 0.5)});
    scenarios.push_back(package);

    const std::string assets = "stepora_Data\\StreamingAssets\\assets.bin";
    scenarios.push_back({"AssetsChanged",
                         FirstRelease,
                         nullptr,
                         AssetsRelease,
                         {{AfterLog(kLaunchFullEnded)},
                          {MidAnswer(Res(assets), 0.5)},
                          {AfterLog(kEnd)},
                          {AfterLog(kLaunchFullEnded), MidAnswer(Res(assets), 0.5)}}});

    // Installed and published releases are the same; the removed file is the only thing left to
    // repair. The triggers expect that repair to go through the whole package, so they watch
    // vornet_1.zip and an extraction. The last plan stops two runs at the very same step.
    scenarios.push_back(
        {"MissingFileRepair",
         FirstRelease,
         [](Sandbox& box) { std::filesystem::remove(box.InstallHost(kQueuedFile)); },
         FirstRelease,
         {{AfterLog(kLaunchFullEnded)},
          {MidAnswer(pkg1, 0.5)},
          {AfterLog(Extracting("stepora.exe"))},
          {AfterLog(kLaunchMd5Ended)},
          {AfterLog(kLaunchFullEnded), AfterLog(kLaunchFullEnded)}}});
    return scenarios;
}

// GoogleTest finds this by argument-dependent lookup and prints the scenario's name; otherwise it
// would dump the bytes of the struct.
void PrintTo(const KillScenario& s, std::ostream* out) {
    *out << s.name;
}

class KillStepTest : public ::testing::TestWithParam<KillScenario> {};

// For each plan: set up the old state, publish the new release, kill one run per trigger, then let
// one run finish and compare. Nothing is repaired between the runs, so damage from one kill is
// carried into the next.
TEST_P(KillStepTest, EveryKillConvergesOnTheNextHealthyRun) {
    const KillScenario& s = GetParam();
    ASSERT_TRUE(std::filesystem::exists(UpdaterPath())) << UpdaterPath();
    TempDir outputs;
    size_t tried = 0;
    size_t missed = 0;
    size_t planNumber = 0;
    for (const KillPlan& plan : s.plans) {
        ++planNumber;
        std::string planLabel;
        for (const Trigger& t : plan)
            planLabel += (planLabel.empty() ? "" : ", then ") + t.Label();
        SCOPED_TRACE("kills: " + planLabel);

        Sandbox box;
        // A kill in the middle of a copy can leave its temporary file behind, and the final
        // comparison must accept that.
        box.m_allowCopyLeftovers = true;
        if (s.installed) {
            // The setup runs inside the test process and undisturbed. If it fails, the kills would
            // prove nothing, hence the ASSERT.
            box.Publish(s.installed());
            box.RunInProcess();
            ASSERT_TRUE(box.InstallMatchesPublished()) << "setup install";
            if (s.afterInstall)
                s.afterInstall(box);
        }
        // Replaces the host's files only after the setup, so the installation is now behind what
        // the host offers.
        box.Publish(s.published());

        size_t runNumber = 0;
        for (const Trigger& t : plan) {
            ++runNumber;
            // Log triggers look through every log in TMP. A line left by the setup or by an
            // earlier killed run would fire at once and stop this run too early.
            RemoveLogs(box.TmpHost());
            if (!t.holdPath.empty()) {
                // The hold is set as a byte count taken from the published file: assets.bin with
                // 120 KiB is 122880 bytes, so 0.5 holds it after 61440. An empty or missing file
                // fails here, since no fraction of it could be mid-body.
                const uint64_t size = HostFileSize(box.Root() + "/host" + t.holdPath);
                ASSERT_GT(size, 0u) << t.holdPath;
                box.server.HoldAt(t.holdPath, static_cast<uint64_t>(size * t.holdFraction));
            }
            const std::string output = outputs / ("plan" + std::to_string(planNumber) + "-run" +
                                                  std::to_string(runNumber) + ".txt");
            UpdaterProcess child(box.ConfigHost(), output);
            ASSERT_TRUE(child.Started());
            // KillWhen calls this again and again, so it must return at once. That is why the wait
            // for the hold gets a timeout of zero.
            const bool killed = child.KillWhen([&] {
                if (!t.holdPath.empty())
                    return box.server.WaitUntilHeld(t.holdPath, std::chrono::milliseconds(0));
                return ReadLogs(box.TmpHost()).find(t.logText) != std::string::npos;
            });
            // Must come before the Wait below: a child that was not killed may still be waiting
            // for the held answer and could not end. It also frees the host for the next run.
            box.server.ReleaseHolds();
            ++tried;
            // A missed kill is counted, not failed, because a fast run can end before the trigger
            // is seen. The child must still be gone before the next run starts in the same
            // folders.
            if (!killed) {
                ++missed;
                child.Wait();
            }
            // Checked after each kill, since the healthy run could tidy up a stray file and hide
            // it.
            EXPECT_TRUE(box.NothingWrittenOutside()) << "after killed run " << runNumber;
        }

        RemoveLogs(box.TmpHost());
        // The run that must put everything right: same configuration, no holds. Its output is
        // shown when the exit code is not 0.
        UpdaterProcess healthy(box.ConfigHost(),
                               outputs / ("plan" + std::to_string(planNumber) + "-healthy.txt"));
        ASSERT_TRUE(healthy.Started());
        EXPECT_EQ(healthy.Wait(), 0) << ReadHostFile(healthy.Output());
        EXPECT_TRUE(box.InstallMatchesPublished());
        EXPECT_TRUE(box.NothingWrittenOutside());
    }
    // Shows how much the passing test really covered: a high missed count means few runs were in
    // fact interrupted.
    std::printf("kill points tried in %s: %zu (the run had already ended at %zu of them)\n", s.name,
                tried, missed);
    RecordProperty("kill_points", static_cast<int>(tried));
    RecordProperty("kill_points_missed", static_cast<int>(missed));
}

// The name becomes part of the test's name, so it must be unique and made of letters and digits
// only.
INSTANTIATE_TEST_SUITE_P(Kills, KillStepTest, ::testing::ValuesIn(Scenarios()),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
