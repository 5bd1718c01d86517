// The pass over a list's files with the look-ups shared between two threads: every entry
// is taken once, in file order, with the answer of its own look-up, whatever the size of
// the list; the check after a fetch decides on a long list what a pass one entry at a
// time decides.
#include "UpdateRunFixture.h"
#include "UpdateWorkflowAccess.h"

#include "platform/Paths.h"
#include "platform/Text.h"
#include "tests/support/TempDir.h"
#include "update/lists/ListFileLookUps.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <set>
#include <thread>

using namespace updatetest;
using testsupport::Md5Hex;

namespace {

class ListFileLookUpsSizes : public ::testing::TestWithParam<size_t> {};

TEST_P(ListFileLookUpsSizes, TakesEveryEntryInFileOrderWithItsOwnAnswer) {
    const size_t count = GetParam();
    testsupport::TempDir dir;
    std::string text;
    for (size_t i = 0; i < count; ++i)
        text += "f" + std::to_string(i) + ":" + std::to_string(i * 3) + "\n";
    testsupport::WriteHostFile(dir / "list.txt", text);
    std::mutex mutex;
    std::condition_variable workerSeen;
    bool workerLooked = false;
    const std::thread::id caller = std::this_thread::get_id();
    std::multiset<std::wstring> lookedAt;
    std::set<std::thread::id> threads;
    size_t taken = 0;
    const HostTextRead read = LookUpListFiles<std::wstring>(
        platform::FromHostPath(dir / "list.txt"), kLaunchListLimits,
        [](const std::wstring& path, const std::wstring&) {
            return std::stoul(path.substr(1)) % 7 != 0;
        },
        [&](const std::wstring& path, const std::wstring& md5) {
            std::unique_lock<std::mutex> lock(mutex);
            lookedAt.insert(path);
            threads.insert(std::this_thread::get_id());
            if (std::this_thread::get_id() != caller) {
                workerLooked = true;
                workerSeen.notify_all();
            } else if (count >= listlookups::kSharedFrom) {
                // A shared batch has a part for each thread: the calling thread holding
                // one does not keep the worker from taking another.
                workerSeen.wait_for(lock, std::chrono::seconds(30), [&] { return workerLooked; });
            }
            return path + L"=" + md5;
        },
        [&](std::wstring&& path, std::wstring&& md5, bool looked, std::wstring&& answer) {
            EXPECT_EQ(path, L"f" + std::to_wstring(taken));
            EXPECT_EQ(md5, std::to_wstring(taken * 3));
            EXPECT_EQ(looked, taken % 7 != 0);
            EXPECT_EQ(answer, looked ? path + L"=" + md5 : L"");
            ++taken;
        });
    EXPECT_EQ(read, HostTextRead::Read);
    EXPECT_EQ(taken, count);
    EXPECT_EQ(lookedAt.size(), count - (count + 6) / 7);
    EXPECT_EQ(std::set<std::wstring>(lookedAt.begin(), lookedAt.end()).size(), lookedAt.size());
    if (count >= listlookups::kSharedFrom) {
        // One worker for the whole pass, and the calling thread where it claimed a part
        // before the worker had taken them all.
        EXPECT_TRUE(workerLooked);
        EXPECT_LE(threads.size(), 2u);
    } else {
        EXPECT_LE(threads.size(), 1u);
    }
}

INSTANTIATE_TEST_SUITE_P(Lists, ListFileLookUpsSizes,
                         ::testing::Values(0, 1, listlookups::kSharedFrom - 1,
                                           listlookups::kSharedFrom, 3001,
                                           listlookups::kBatchEntries,
                                           listlookups::kBatchEntries * 2 + 5));

TEST(ListFileLookUps, EntriesBeforeALimitAreTakenAndTheLimitIsAnswered) {
    testsupport::TempDir dir;
    std::string text;
    for (size_t i = 0; i < 1000; ++i)
        text += "f" + std::to_string(i) + ":1\n";
    testsupport::WriteHostFile(dir / "list.txt", text);
    size_t taken = 0;
    const HostTextRead read = LookUpListFiles<bool>(
        platform::FromHostPath(dir / "list.txt"), HostTextLimits{1 << 20, 64, 600},
        [](const std::wstring&, const std::wstring&) { return true; },
        [](const std::wstring&, const std::wstring&) { return true; },
        [&](std::wstring&&, std::wstring&&, bool looked, bool&& answer) {
            EXPECT_TRUE(looked && answer);
            ++taken;
        });
    EXPECT_EQ(read, HostTextRead::TooManyEntries);
    EXPECT_EQ(taken, 600u);
}

class LongListCheckTest : public UpdateRunFixture {
public:
    LongListCheckTest() : workflow(m_config) {
        std::filesystem::create_directories(InstallHost());
        UpdateWorkflowTest::InstallDir(workflow) = L"D:\\tovr\\";
    }
    UpdateWorkflow workflow;
};

TEST_F(LongListCheckTest, CheckOfAListLongerThanABatchDecidesAsOneEntryAtATime) {
    // Missing files are reported and not deleted, damaged ones are reported and deleted,
    // a later line of a path decides, an unsafe path is skipped: across several batches.
    const size_t count = listlookups::kBatchEntries + 700;
    std::string list;
    std::set<std::string> failing;
    std::set<std::string> deleted;
    for (size_t i = 0; i < count; ++i) {
        const std::string path = "d" + std::to_string(i / 100) + "\\f" + std::to_string(i) + ".bin";
        const std::string content = "c" + std::to_string(i);
        if (i % 3 == 0) {
            failing.insert(path); // never written
        } else if (i % 10 == 1) {
            WriteInstalled(path, "damaged");
            failing.insert(path);
            deleted.insert(path);
        } else {
            WriteInstalled(path, content);
        }
        list += path + ":" + Md5Hex(content) + "\n";
        if (i == count / 2)
            list += "..\\outside.bin:" + Md5Hex("x") + "\n";
    }
    // The first damaged file named again with what it holds: it passes and stays.
    list += "d0\\f1.bin:" + Md5Hex("damaged") + "\n";
    failing.erase("d0\\f1.bin");
    deleted.erase("d0\\f1.bin");
    testsupport::WriteHostFile(m_root / "list.txt", list);
    const std::vector<std::wstring> result =
        workflow.VerifyLaunchFiles(platform::FromUtf8(m_root / "list.txt"));
    std::vector<std::string> got;
    for (const std::wstring& path : result)
        got.push_back(platform::ToUtf8(path));
    std::vector<std::string> wanted(failing.begin(), failing.end());
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, wanted);
    for (size_t i = 1; i < count; i += 10) {
        const std::string path = "d" + std::to_string(i / 100) + "\\f" + std::to_string(i) + ".bin";
        EXPECT_EQ(Installed(path), !deleted.contains(path) && i % 3 != 0) << path;
    }
    EXPECT_TRUE(Installed("d0\\f1.bin"));
    EXPECT_TRUE(Installed("d0\\f2.bin"));
}

} // namespace
