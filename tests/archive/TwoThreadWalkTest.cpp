// The extraction reads the archive on a thread of its own and writes on the calling one:
// whatever the archive holds, the reports, the result and the files are those of the
// same walk on one thread, and the watcher hears every file on the calling thread.
#include "archive/ArchiveWalk.h"
#include "platform/Text.h"
#include "tests/archive/UnzipFixture.h"
#include "tests/net/ProcessLog.h"
#include "tests/support/HttpServer.h"
#include "tests/support/Zip64Writer.h"

#include <filesystem>
#include <map>
#include <thread>

using namespace testsupport;
using Lines = std::vector<std::string>;

namespace {

const bool g_processLog = RegisterProcessLog();

// Everything one extraction shows to the outside. Paths in the tree are relative, so runs into
// different folders can be compared directly.
struct Walk {
    Lines lines;
    UnzipOutcome outcome = UnzipOutcome::Extracted;
    std::wstring problem;
    std::map<std::string, std::string> tree; // relative path -> content ("/" for a folder)
};

// A missing or unreadable root gives an empty map instead of an exception, because every step
// reports through the error code. Separators are turned into forward slashes so that keys match
// entry names on each platform.
std::map<std::string, std::string> TreeWithContents(const std::string& root) {
    std::map<std::string, std::string> tree;
    std::error_code ec;
    // The loop is written by hand because a range-based for advances with operator++, which throws
    // on an error.
    for (auto it = std::filesystem::recursive_directory_iterator(root, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        const std::string relative = std::filesystem::relative(it->path(), root).generic_string();
        tree[relative] = it->is_directory() ? "/" : ReadHostFile(it->path().string());
    }
    return tree;
}

using Prepare = void (*)(const std::string& dest);

// Runs one extraction into an emptied folder and collects its result. The order matters: prepare
// comes after the folder is made anew, or its obstacles would be wiped, and the tree is read only
// once the extraction has returned.
Walk UnzipWith(WalkThreads threads, const std::string& zip, const std::string& dest,
               ExtractionWatcher* watcher = nullptr, Prepare prepare = nullptr) {
    std::filesystem::remove_all(dest);
    std::filesystem::create_directories(dest);
    if (prepare)
        prepare(dest);
    Walk walk;
    ::testing::internal::CaptureStdout();
    // GoogleTest redirects the stdout of the whole process, so lines printed by either thread are
    // captured, in the order they were written.
    const UnzipResult result = UnzipToDirectory(platform::FromHostPath(zip),
                                                platform::FromHostPath(dest), watcher, threads);
    std::istringstream printed(::testing::internal::GetCapturedStdout());
    for (std::string line; std::getline(printed, line);)
        walk.lines.push_back(line);
    walk.outcome = result.outcome;
    walk.problem = result.problem;
    walk.tree = TreeWithContents(dest);
    return walk;
}

// The walk on two threads, once checked against the same on one.
Walk ExpectSameWalk(const std::string& zip, const std::string& scratch, Prepare prepare = nullptr) {
    // The walks run one after the other into separate folders, so neither sees files of the other.
    // EXPECT is used because ASSERT cannot return from a function with a value, and it lets one
    // failure show each part that differs.
    const Walk first = UnzipWith(WalkThreads::One, zip, scratch + "/one", nullptr, prepare);
    const Walk second = UnzipWith(WalkThreads::Two, zip, scratch + "/two", nullptr, prepare);
    EXPECT_EQ(first.lines, second.lines);
    EXPECT_EQ(first.outcome, second.outcome);
    EXPECT_EQ(first.problem, second.problem);
    EXPECT_EQ(first.tree, second.tree);
    return second;
}

// Many entries of many sizes (some far beyond one chunk of the reading thread), stored
// and deflated, with folders and names repeated with other content.
void AddManyEntries(ZipBuilder& zip) {
    // Nine sizes and a stored-or-deflated cycle of three move together, so the size fixes the
    // method: 0, 4096 and 131073 come stored, the rest deflated. Changing the number of sizes
    // shifts this and with it which entries the damage cases hit.
    const uint64_t sizes[] = {0, 1, 700, 4096, 65536, 131072, 131073, 200000, 400000};
    for (int i = 0; i < 120; ++i) {
        const std::string folder = "d" + std::to_string(i % 7) + "/";
        // Runs for i = 0, 30, 60 and 90, which gives d0, d2, d4 and d6 entries of their own. The
        // other folders appear only as part of file names and must be created from those.
        if (i % 30 == 0)
            zip.AddFolder(folder);
        const uint64_t size = sizes[i % std::size(sizes)];
        std::string content = GeneratedContent(size);
        // Marks the content with its number, so that files of equal size, such as f7 and f16 with
        // 200000 bytes, differ and data delivered to the wrong file is noticed. The largest i is
        // 119, which fits in a char.
        if (!content.empty())
            content[0] = static_cast<char>(i);
        zip.AddFile(folder + "f" + std::to_string(i), content, i % 3 != 0);
        // At i = 9 this writes d5/f5 again, with the 7 bytes "again 9" over a file of 131072
        // bytes. Nothing of the longer content may remain behind them.
        if (i % 10 == 9) // a name written before, again with other content
            zip.AddFile("d" + std::to_string((i - 4) % 7) + "/f" + std::to_string(i - 4),
                        "again " + std::to_string(i), i % 2 == 0);
    }
}

} // namespace

// The seeds need not be valid archives: no outcome is expected of them except that both walks
// agree.
TEST_F(UnzipTest, FuzzSeedsGiveTheSameWalkOnOneThreadAndOnTwo) {
    const std::filesystem::path seeds = std::filesystem::path(VARNOQ_FUZZ_DIR) / "corpus" / "unzip";
    size_t count = 0;
    for (const auto& seed : std::filesystem::directory_iterator(seeds)) {
        SCOPED_TRACE(seed.path().filename().string());
        ExpectSameWalk(seed.path().string(), dir / ("walk-" + seed.path().filename().string()));
        ++count;
    }
    // Guards against a corpus folder that has been emptied, with which the loop would pass without
    // checking anything.
    EXPECT_GE(count, 10u);
}

TEST_F(UnzipTest, ManyEntriesGiveTheSameWalkOnOneThreadAndOnTwo) {
    struct Case {
        const char* name;
        const char* damaged; // entry whose data byte is flipped, or nullptr
        bool folderInTheWay; // a folder stands where one of the files goes
    };
    // The names follow from AddManyEntries: f51 lies in d2 because 51 % 7 is 2, and is stored
    // because 51 % 3 is 0. f116 lies in d4 and has 400000 bytes because 116 % 9 is 8, the last
    // size. Changing the generator means working these names out again.
    const Case cases[] = {
        {"whole", nullptr, false},
        {"stored entry damaged in the middle", "d2/f51", false},
        {"deflated entry damaged in the middle", "d3/f52", false},
        {"large deflated entry damaged near the end", "d4/f116", false},
        {"a file cannot be created: the walk goes on", nullptr, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        {
            ZipBuilder zip(Zip());
            AddManyEntries(zip);
            ASSERT_TRUE(zip.Close());
        }
        if (c.damaged) {
            ASSERT_TRUE(FlipEntryDataByte(Zip(), c.damaged));
        }
        const std::string scratch = dir / "walks";
        std::filesystem::remove_all(scratch);
        // f9 belongs in d2, since 9 % 7 is 2, and finds a folder under its own name. The folder
        // inside keeps it from being empty, so it cannot simply be removed as an empty directory.
        const auto folderInTheWay = [](const std::string& dest) {
            std::filesystem::create_directories(dest + "/d2/f9/in the way");
        };
        // The unary plus turns the lambda into a function pointer, without which the conditional
        // has no common type with nullptr. It works only while the lambda captures nothing.
        const Walk walk =
            ExpectSameWalk(Zip(), scratch, c.folderInTheWay ? +folderInTheWay : nullptr);
        // Unlike damage, a file that cannot be created does not end the walk, though the outcome
        // still reports the failure.
        if (c.folderInTheWay) {
            EXPECT_EQ(walk.outcome, UnzipOutcome::WriteFailed);
            EXPECT_EQ(walk.tree.at("d4/f116").size(), 400000u); // after it
        }
        if (c.damaged) {
            EXPECT_EQ(walk.outcome, UnzipOutcome::Damaged);
            EXPECT_NE(walk.problem.find(platform::FromUtf8(c.damaged)), std::wstring::npos);
        } else if (!c.folderInTheWay) {
            EXPECT_EQ(walk.outcome, UnzipOutcome::Extracted);
            EXPECT_EQ(walk.tree.at("d4/f116").size(), 400000u);
            EXPECT_EQ(walk.tree.at("d5/f5"), "again 9");
        }
    }
}

TEST_F(UnzipTest, Zip64EntriesGiveTheSameWalkOnOneThreadAndOnTwo) {
    // The archive is built anew in each round, so the damaged round starts from whole data.
    for (const bool damage : {false, true}) {
        SCOPED_TRACE(damage);
        {
            Zip64Writer zip(Zip());
            // The sizes run from 1 to 550001 bytes, so no entry is empty and the larger ones need
            // many reads.
            for (int i = 0; i < 12; ++i)
                zip.AddFile("z/" + std::to_string(i), GeneratedContent(50000 * i + 1), i % 2 == 0);
            ASSERT_TRUE(zip.Close());
        }
        if (damage) {
            // The fifth entry's data (stored): change one byte in its middle.
            std::string bytes = ReadHostFile(Zip());
            const std::string content = GeneratedContent(50000 * 5 + 1);
            const size_t at = bytes.find(content.substr(1000, 64));
            ASSERT_NE(at, std::string::npos);
            // XOR with a nonzero value changes the byte whatever it was.
            bytes[at + 10] = static_cast<char>(bytes[at + 10] ^ 0x55);
            WriteHostFile(Zip(), bytes);
        }
        const std::string scratch = dir / "walks";
        std::filesystem::remove_all(scratch);
        // Only the agreement of both walks is checked; the outcome itself is left open.
        ExpectSameWalk(Zip(), scratch);
    }
}

namespace {

// Notes the thread of every call, and what it heard.
class ThreadNotingWatcher : public ExtractionWatcher {
public:
    void FileBegins(const std::wstring& name) override { Note("begins " + platform::ToUtf8(name)); }
    // Passing an empty text notes the thread but adds nothing to heard, because the number of
    // these calls depends on how the data is cut into pieces. The total size does not, so that is
    // summed instead.
    void FileBytes(const void*, size_t size) override { Note(""), bytes += size; }
    void FileWritten(const std::wstring& name) override {
        Note("written " + platform::ToUtf8(name));
    }
    void FileAbandoned(const std::wstring& name) override {
        Note("abandoned " + platform::ToUtf8(name));
    }
    // Holds one id for each call, including those for bytes, so a single call from the wrong
    // thread can be found. There is no lock, as the calls are expected on one thread.
    std::vector<std::thread::id> threads;
    Lines heard;
    uint64_t bytes = 0;

private:
    void Note(const std::string& what) {
        threads.push_back(std::this_thread::get_id());
        if (!what.empty())
            heard.push_back(what);
    }
};

} // namespace

TEST_F(UnzipTest, WatcherHearsEveryFileOnTheCallingThreadInTheArchivesOrder) {
    {
        ZipBuilder zip(Zip());
        zip.AddFile("a", GeneratedContent(400000)).AddFile("b", "bee", false);
        zip.AddFile("a", "second a").AddFile("c", GeneratedContent(3), false);
        ASSERT_TRUE(zip.Close());
    }
    // c is stored, so its damage shows only at the close, after its bytes have been handed on.
    ASSERT_TRUE(FlipEntryDataByte(Zip(), "c", 1));
    ThreadNotingWatcher watcher;
    const Walk walk = UnzipWith(WalkThreads::Two, Zip(), Dest(), &watcher);
    EXPECT_EQ(walk.outcome, UnzipOutcome::Damaged);
    // The repeated name a is announced twice, once for each entry. Every begin is matched by
    // either written or abandoned, and the damaged c gets the latter.
    EXPECT_EQ(watcher.heard, (Lines{"begins a", "written a", "begins b", "written b", "begins a",
                                    "written a", "begins c", "abandoned c"}));
    // The sum is 400000 for the first a, 3 for "bee", 8 for "second a" and 3 for c, whose bytes
    // count although the file is abandoned.
    EXPECT_EQ(watcher.bytes, 400000u + 3u + 8u + 3u);
    for (const std::thread::id id : watcher.threads)
        EXPECT_EQ(id, std::this_thread::get_id());
}
