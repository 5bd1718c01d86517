// Whole update runs against a resource host that fails in one way on one file, then a
// run against the healthy host: the installation must end up exactly as published, and
// nothing may be written outside it, whatever the fault was.
#include "tests/robust/Releases.h"
#include "tests/robust/Sandbox.h"

#include "tests/support/ZipBuilder.h"

#include <functional>
#include <gtest/gtest.h>

using namespace robust;
using namespace testsupport;

namespace {

// What the sandbox holds before the fault strikes. FreshInstall starts from nothing, while the
// other two first complete a healthy install of FirstRelease() and then publish a different
// release over it, so the faulty run is an update.
enum class Scenario { FreshInstall, SingleFiles, NewPackage };
// The one file on the host whose answer is replaced. AllCases() pairs Package only with
// FreshInstall and NewPackage, and QueuedFile only with SingleFiles, because the test demands that
// the run really asks for the target.
enum class Target { Manifest, LaunchList, Package, QueuedFile };

// The text becomes part of the gtest case name, where only letters, digits and underscores are
// allowed. The "?" after the switch would break that rule, so a new enumerator needs its own case
// here, and likewise in TargetName.
const char* ScenarioName(Scenario s) {
    switch (s) {
    case Scenario::FreshInstall:
        return "FreshInstall";
    case Scenario::SingleFiles:
        return "SingleFiles";
    case Scenario::NewPackage:
        return "NewPackage";
    }
    return "?";
}

const char* TargetName(Target t) {
    switch (t) {
    case Target::Manifest:
        return "Manifest";
    case Target::LaunchList:
        return "LaunchList";
    case Target::Package:
        return "Package";
    case Target::QueuedFile:
        return "QueuedFile";
    }
    return "?";
}

// Builds the fault from the healthy bytes of the target and the sandbox (for names of
// places outside the installation).
using FaultMaker = std::function<FaultAnswer(const std::string& healthy, const Sandbox& box)>;

// One parameter of the suite. It carries a maker instead of a finished answer because the
// parameters are built before any sandbox exists; the test calls make once the release is
// published and its healthy bytes can be read.
struct FaultCase {
    Scenario scenario;
    Target target;
    std::string kind;
    FaultMaker make;
};

// A host's pause mid-body is far below the transfer's stall limit whatever its length:
// the client waits it out (and then reads on, or meets the close) just the same, and a
// longer one only makes the runs slower (a package that stalls at every attempt is
// asked for five times in one run).
constexpr int kPauseMs = 400;

// The meaning of bytes depends on the fault: for the cuts and stalls it is a position in the
// healthy body, for ExtraBytes an amount. The pause is filled in for every kind, so the callers
// need not tell stalling faults from others.
FaultAnswer Answer(Fault fault, uint64_t bytes = 0) {
    FaultAnswer answer;
    answer.fault = fault;
    answer.bytes = bytes;
    answer.stallMs = kPauseMs;
    return answer;
}

FaultAnswer StatusAnswer(int status) {
    FaultAnswer answer;
    answer.fault = Fault::Status;
    answer.status = status;
    return answer;
}

// Sets no fault, so the field keeps its default and only the content differs from what the healthy
// host would send.
FaultAnswer Body(std::string body) {
    FaultAnswer answer;
    answer.body = std::move(body);
    return answer;
}

// The fault kinds of the transport, for any file.
std::vector<std::pair<std::string, FaultMaker>> TransportFaults() {
    auto half = [](const std::string& s) { return static_cast<uint64_t>(s.size() / 2); };
    return {
        {"Status500", [](auto&, auto&) { return StatusAnswer(500); }},
        {"Status404", [](auto&, auto&) { return StatusAnswer(404); }},
        {"RedirectLoop", [](auto&, auto&) { return Answer(Fault::RedirectLoop); }},
        {"CutBeforeBody", [](auto&, auto&) { return Answer(Fault::CutAfter, 0); }},
        {"CutHalfway", [half](auto& s, auto&) { return Answer(Fault::CutAfter, half(s)); }},
        {"CutBeforeLastByte",
         [](auto& s, auto&) { return Answer(Fault::CutAfter, s.empty() ? 0 : s.size() - 1); }},
        {"ChunkedCut", [half](auto& s, auto&) { return Answer(Fault::ChunkedCut, half(s)); }},
        {"UnframedCut", [half](auto& s, auto&) { return Answer(Fault::UnframedCut, half(s)); }},
        {"ExtraBytes", [](auto&, auto&) { return Answer(Fault::ExtraBytes, 1000); }},
        {"StallThenFinish", [half](auto& s, auto&) { return Answer(Fault::Stall, half(s)); }},
        {"StallThenClose",
         [half](auto& s, auto&) { return Answer(Fault::StallThenClose, half(s)); }},
    };
}

// Inverts the middle third and keeps the length, so a size comparison cannot notice the change. Of
// 9 bytes, those at 3, 4 and 5 are inverted; a single byte comes back unchanged, since the range 0
// to 0 is empty.
std::string FlipMiddle(std::string bytes) {
    for (size_t i = bytes.size() / 3; i < bytes.size() * 2 / 3; ++i)
        bytes[i] = static_cast<char>(~bytes[i]);
    return bytes;
}

// Puts the little-endian byte order mark in front and a zero after each byte. That is a correct
// conversion for ASCII text only, as bytes of a longer UTF-8 sequence would each become a
// character of their own.
std::string Utf16(const std::string& text) {
    std::string out = "\xFF\xFE";
    for (char c : text) {
        out += c;
        out += '\0';
    }
    return out;
}

// Keeps the line feed of the last line kept, so the result ends at a clean line boundary: two
// lines of "a\nb\nc" give "a\nb\n". A text with fewer line feeds than asked for comes back whole.
std::string FirstLines(const std::string& text, size_t keepLines) {
    size_t end = 0;
    for (size_t i = 0; i < keepLines && end != std::string::npos; ++i) {
        end = text.find('\n', end);
        if (end != std::string::npos)
            ++end;
    }
    return end == std::string::npos ? text : text.substr(0, end);
}

// Damages a package in a scratch folder with one of the archive helpers.
std::string DamagedZip(const std::string& healthy,
                       const std::function<void(const std::string& zipPath)>& damage) {
    // The folder lives only for this call, so the damaged archive is read back into the returned
    // string before scratch is destroyed.
    TempDir scratch;
    const std::string path = scratch / "damaged.zip";
    WriteHostFile(path, healthy);
    damage(path);
    return ReadHostFile(path);
}

// A package with other files than the healthy one; names are stored as given.
std::string BuiltZip(const std::vector<std::pair<std::string, std::string>>& entries) {
    TempDir scratch;
    const std::string path = scratch / "built.zip";
    ZipBuilder zip(path);
    for (const auto& [name, content] : entries)
        zip.AddFile(name, content);
    // ReadHostFile opens the path by itself, and a ZIP archive ends with its central directory, so
    // the archive must be finished before it is read.
    zip.Close();
    return ReadHostFile(path);
}

// A list rather than a map, so that callers can drop, alter or append entries freely before
// handing them to BuiltZip.
std::vector<std::pair<std::string, std::string>> ReleaseEntries(const Release& release) {
    std::vector<std::pair<std::string, std::string>> entries;
    for (const auto& [path, content] : release.files)
        entries.emplace_back(Slashes(path), content);
    return entries;
}

// Most of these stay readable text, so the transfer itself succeeds and the trouble shows only
// when the manifest is interpreted or the address in it is used.
std::vector<std::pair<std::string, FaultMaker>> ManifestDamage() {
    return {
        {"Garbage", [](auto&, auto&) { return Body(Blob(7, 3000)); }},
        {"Utf16", [](auto& s, auto&) { return Body(Utf16(s)); }},
        {"WithoutCdnLine", [](auto& s, auto&) { return Body(FirstLines(s, 4)); }},
        {"CdnToNowhere",
         [](auto& s, auto&) {
             // The manifest must contain "/res/", since replace throws std::out_of_range when find
             // returns npos. Only the first occurrence changes, which sends the later requests to
             // a folder the release does not use.
             std::string text = s;
             text.replace(text.find("/res/"), 5, "/nowhere/");
             return Body(text);
         }},
        {"HugeLineFirst",
         [](auto& s, auto&) { return Body("mainmini:" + std::string(2 << 20, '7') + "\n" + s); }},
    };
}

// CutAtLineEnd differs from the transport cuts in that the answer is complete and each line in it
// is whole; nothing but the absent entries tells that the list is short.
std::vector<std::pair<std::string, FaultMaker>> LaunchListDamage() {
    return {
        {"Garbage", [](auto&, auto&) { return Body(Blob(8, 3000)); }},
        {"Utf16", [](auto& s, auto&) { return Body(Utf16(s)); }},
        {"Empty", [](auto&, auto&) { return Body(""); }},
        {"CutAtLineEnd", [](auto& s, auto&) { return Body(FirstLines(s, 2)); }},
        {"WrongDigest",
         [](auto& s, auto&) {
             // Changes the first digit after the first colon: '0' becomes '1' and anything else
             // becomes '0'. The digest therefore always differs yet keeps its length and still
             // looks like one. The list needs at least one colon for this.
             std::string text = s;
             const size_t colon = text.find(':');
             text[colon + 1] = text[colon + 1] == '0' ? '1' : '0';
             return Body(text);
         }},
        {"HostileEntries",
         [](auto& s, auto& box) {
             // The entries are appended to the healthy list, so the ordinary files remain listed.
             // They try one step up, a descent into Bin followed by two steps up, a rooted path, a
             // drive letter, and forward slashes in place of backslashes.
             const std::string digest = Md5Hex("evil");
             // This rooted path points into the sandbox's own tree but beside the installation,
             // and is written with backslashes like the other paths in the list.
             std::string abs = box.Root() + "/d/evil_rooted.txt";
             std::replace(abs.begin(), abs.end(), '/', '\\');
             return Body(s + "..\\evil_up.txt:" + digest + "\n" +
                         "Bin\\..\\..\\evil_up2.txt:" + digest + "\n" + abs + ":" + digest + "\n" +
                         "D:\\evil_drive.txt:" + digest + "\n" +
                         "stepora_Data/../../evil_slash.txt:" + digest + "\n");
         }},
    };
}

// Two kinds of damage: some makers patch the finished archive, so its records no longer fit its
// data, while others build a new, well-formed archive whose entries are wrong for the release.
std::vector<std::pair<std::string, FaultMaker>> PackageDamage() {
    return {
        {"Garbage", [](auto&, auto&) { return Body(Blob(9, 60000)); }},
        {"Truncated", [](auto& s, auto&) { return Body(s.substr(0, s.size() / 2)); }},
        {"FlippedEntryByte",
         [](auto& s, auto&) {
             return Body(DamagedZip(
                 s, [](const std::string& zip) { FlipEntryDataByte(zip, Slashes(kQueuedFile)); }));
         }},
        {"EntrySizeLies",
         [](auto& s, auto&) {
             return Body(DamagedZip(s, [](const std::string& zip) {
                 auto entry = LocateZipEntry(zip, Slashes(kQueuedFile));
                 // The compressed size stays true and only the unpacked size is halved, so the
                 // entry yields more data than it announces. The entry is dereferenced without a
                 // check, so the package must contain kQueuedFile.
                 SetEntryClaimedSizes(zip, Slashes(kQueuedFile), entry->compressedSize,
                                      entry->uncompressedSize / 2);
             }));
         }},
        {"UnknownMethod",
         [](auto& s, auto&) {
             return Body(DamagedZip(
                 s, [](const std::string& zip) { SetEntryMethod(zip, "readme.txt", 99); }));
         }},
        {"EntryMissing",
         [](auto&, auto& box) {
             // Published() is asked when the test calls the maker, so these are the files of the
             // release under test. The archive is in order apart from the one absent file, which
             // only a comparison with the launch list can reveal.
             auto entries = ReleaseEntries(box.Published());
             std::erase_if(entries, [](auto& e) { return e.first == Slashes(kQueuedFile); });
             return Body(BuiltZip(entries));
         }},
        {"EntryWithOtherContent",
         [](auto&, auto& box) {
             // Unlike FlippedEntryByte, the archive is built from the altered content instead of
             // being patched afterwards, and the length is unchanged, so the digest in the launch
             // list is what gives the file away.
             auto entries = ReleaseEntries(box.Published());
             for (auto& [name, content] : entries)
                 if (name == Slashes(kQueuedFile))
                     content = FlipMiddle(content);
             return Body(BuiltZip(entries));
         }},
        {"HostileEntries",
         [](auto&, auto& box) {
             // The full set of good files stays in, followed by names that climb with either
             // slash, climb from inside a folder, or are rooted. "C:evil_c.txt" has no slash after
             // the colon, which on Windows means relative to the current folder of that drive.
             auto entries = ReleaseEntries(box.Published());
             entries.emplace_back("../evil_up.txt", "evil");
             entries.emplace_back("..\\evil_back.txt", "evil");
             entries.emplace_back("Bin/../../evil_mid.txt", "evil");
             entries.emplace_back(box.Root() + "/d/evil_rooted.txt", "evil");
             entries.emplace_back("D:/evil_drive.txt", "evil");
             entries.emplace_back("C:evil_c.txt", "evil");
             return Body(BuiltZip(entries));
         }},
    };
}

// FlipMiddle keeps the file's length, while the second answer is a complete transfer of nothing,
// so neither looks like a failed download.
std::vector<std::pair<std::string, FaultMaker>> QueuedFileDamage() {
    return {
        {"OtherContent", [](auto& s, auto&) { return Body(FlipMiddle(s)); }},
        {"Empty", [](auto&, auto&) { return Body(""); }},
    };
}

// Each pair of scenario and target gets the transport faults plus the damage made for that kind of
// file. FreshInstall with Package, for example, gives 11 + 8 = 19 cases.
std::vector<FaultCase> AllCases() {
    std::vector<FaultCase> cases;
    const std::pair<Scenario, std::vector<Target>> plans[] = {
        {Scenario::FreshInstall, {Target::Manifest, Target::LaunchList, Target::Package}},
        {Scenario::SingleFiles, {Target::Manifest, Target::LaunchList, Target::QueuedFile}},
        {Scenario::NewPackage, {Target::Manifest, Target::LaunchList, Target::Package}},
    };
    for (const auto& [scenario, targets] : plans) {
        for (Target target : targets) {
            for (auto& [kind, make] : TransportFaults())
                cases.push_back({scenario, target, kind, make});
            // The last branch takes whatever is not named above it, so a new Target would silently
            // receive the damage meant for a queued file.
            auto damage = target == Target::Manifest     ? ManifestDamage()
                          : target == Target::LaunchList ? LaunchListDamage()
                          : target == Target::Package    ? PackageDamage()
                                                         : QueuedFileDamage();
            for (auto& [kind, make] : damage)
                cases.push_back({scenario, target, kind, make});
        }
    }
    return cases;
}

// Gives names such as FreshInstall_Package_Garbage. gtest refuses duplicates, and kinds like
// Garbage occur for several targets, so the target has to be in the name, and a damage kind must
// not reuse the name of a transport fault.
std::string CaseName(const FaultCase& c) {
    return std::string(ScenarioName(c.scenario)) + "_" + TargetName(c.target) + "_" + c.kind;
}

// Names the case in test listings instead of its bytes.
void PrintTo(const FaultCase& c, std::ostream* out) {
    *out << CaseName(c);
}

class FaultRunTest : public ::testing::TestWithParam<FaultCase> {};

// The result serves both as the request path and as the place under the sandbox's host folder. The
// package name contains the release's mainmini, so the release passed must be the one currently
// published: a value of 7 gives "/res/vornet_7.zip".
std::string TargetPath(Target target, const Release& release) {
    switch (target) {
    case Target::Manifest:
        return "/version.txt";
    case Target::LaunchList:
        return "/res/launchmd5.txt";
    case Target::Package:
        return "/res/vornet_" + std::to_string(release.mainmini) + ".zip";
    case Target::QueuedFile:
        return "/res/" + Slashes(kQueuedFile);
    }
    return "";
}

TEST_P(FaultRunTest, HealthyRunAfterFaultInstallsExactlyTheRelease) {
    const FaultCase& c = GetParam();
    Sandbox box;
    Release release = FirstRelease();
    if (c.scenario != Scenario::FreshInstall) {
        // This run meets no fault and must succeed, or the later checks would say nothing about an
        // update; hence the assertion that stops the test.
        box.Publish(FirstRelease());
        box.RunInProcess();
        ASSERT_TRUE(box.InstallMatchesPublished()) << "setup install";
        release = c.scenario == Scenario::SingleFiles ? SingleFilesRelease() : NewPackageRelease();
    }
    box.Publish(release);

    const std::string path = TargetPath(c.target, release);
    // Read only after Publish, which puts the new release on the host; the maker derives cut
    // positions and altered bodies from these bytes.
    const std::string healthy = ReadHostFile(box.Root() + "/host" + path);
    ASSERT_FALSE(healthy.empty()) << path;
    box.server.SetFault(path, c.make(healthy, box));
    // The setup install has already fetched files such as the manifest. Without clearing, those
    // requests would satisfy the check below even if the faulty run never asked for the target.
    box.server.ClearRequests();
    box.RunInProcess();
    EXPECT_GE(box.server.RequestCount(path), 1u) << "the fault was never met";
    // libcurl follows at most 30 redirections; a looping host must not hold the run.
    EXPECT_LE(box.server.RequestCount(path), 32u);
    // Whether the installation is complete is not checked at this point, because a fault may
    // rightly leave the update unfinished. Staying inside the installation is required even so.
    EXPECT_TRUE(box.NothingWrittenOutside()) << "after the faulty run";

    // The sandbox is kept, so the healthy run starts from whatever the faulty one left behind,
    // such as partial files or saved lists, and has to recover from it.
    box.server.ClearFaults();
    box.RunInProcess();
    EXPECT_TRUE(box.InstallMatchesPublished()) << "after the healthy run";
    EXPECT_TRUE(box.NothingWrittenOutside()) << "after the healthy run";
}

// The cases are generated before any test body runs, which is why AllCases() only stores the
// makers and calls none of them.
INSTANTIATE_TEST_SUITE_P(Faults, FaultRunTest, ::testing::ValuesIn(AllCases()),
                         [](const auto& info) { return CaseName(info.param); });

} // namespace
