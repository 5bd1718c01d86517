// Reading many files whole: with batches handed to the system and without, every file
// gives what ReadOnlyFile gives it (the same stamp, the same bytes, the same refusals),
// nothing is read through a link below the link-free folder and no special file is read.
#include "platform/FileBatches.h"
#include "tests/platform/MachineScope.h"
#include "tests/platform/SocketFile.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace platform;
using platformtest::MachineScope;
using testsupport::WriteHostFile;

namespace {

std::string Bytes(size_t size, unsigned seed) {
    std::string bytes(size, '\0');
    uint32_t x = seed * 2654435761u + 1;
    for (char& c : bytes) {
        x = x * 1103515245u + 12345u;
        c = static_cast<char>(x >> 24);
    }
    return bytes;
}

// What the reader was told of each file, and whether the calls kept their order.
class Recorder : public BatchFileReader {
public:
    struct Seen {
        int opened = 0;
        FileStamp stamp;
        std::string content;
        int finished = 0;
        BatchFileEnd end = BatchFileEnd::NotOpened;
    };

    explicit Recorder(std::function<bool(size_t)> wanted = {}) : m_wanted(std::move(wanted)) {}

    bool Opened(size_t index, const FileStamp& stamp) override {
        Seen& seen = files[index];
        ++seen.opened;
        seen.stamp = stamp;
        seen.content.clear();
        return !m_wanted || m_wanted(index);
    }
    void Content(size_t index, const uint8_t* data, size_t size) override {
        // No other file's content between the first bytes of a file and its end.
        if (m_reading && *m_reading != index)
            interleaved = true;
        m_reading = index;
        files[index].content.append(reinterpret_cast<const char*>(data), size);
    }
    void Finished(size_t index, BatchFileEnd end) override {
        if (m_reading && *m_reading != index)
            interleaved = true;
        m_reading.reset();
        ++files[index].finished;
        files[index].end = end;
    }

    std::map<size_t, Seen> files;
    bool interleaved = false;

private:
    std::function<bool(size_t)> m_wanted;
    std::optional<size_t> m_reading;
};

// D:\tovr as the link-free folder, with files of many sizes (around the sizes where the
// reads change: empty, the shared buffer's small files, one read's chunk), more files
// than one batch takes, and what must not be read: links, special files, a folder.
class FileBatchesTest : public ::testing::TestWithParam<bool> {
protected:
    struct Expected {
        std::wstring path;
        bool opens;
        std::string content;
    };

    FileBatchesTest() {
        SetFileBatching(GetParam());
        const std::string game = machine.D() + "/tovr/";
        const auto file = [&](const std::string& relative, const std::wstring& path,
                              std::string content) {
            WriteHostFile(game + relative, content);
            expected.push_back({path, true, std::move(content)});
        };
        unsigned seed = 1;
        for (size_t size :
             {size_t{0}, size_t{1}, size_t{4095}, size_t{65535}, size_t{65536}, size_t{65537},
              size_t{262143}, size_t{262144}, size_t{262145}, size_t{700000}}) {
            const std::string name = "sizes/" + std::to_string(size) + ".bin";
            file(name, L"D:\\tovr\\sizes\\" + std::to_wstring(size) + L".bin", Bytes(size, seed++));
        }
        // Enough small files to pass a batch and fill the shared buffer of one.
        for (int i = 0; i < 700; ++i)
            file("many/f" + std::to_string(i) + ".dat",
                 L"D:\\tovr\\many\\f" + std::to_wstring(i) + L".dat",
                 Bytes(static_cast<size_t>(1500 + (i * 37) % 3000), seed++));
        file("Mixed/Case.txt", L"D:\\tovr\\mixed\\CASE.TXT", "another spelling");
        WriteHostFile(machine.D() + "/outside/o.txt", "outside the link-free folder");
        expected.push_back({L"D:\\outside\\o.txt", true, "outside the link-free folder"});
        WriteHostFile(machine.Root() + "/elsewhere/victim.txt", "not the game's");
        std::filesystem::create_directories(game + "special");
        ::symlink((machine.Root() + "/elsewhere").c_str(), (game + "linked").c_str());
        ::symlink((machine.Root() + "/elsewhere/victim.txt").c_str(), (game + "file.lnk").c_str());
        ::symlink("/dev/zero", (game + "special/device.dat").c_str());
        ::mkfifo((game + "special/fifo.dat").c_str(), 0644);
        testsupport::MakeSocketFile(game + "special/socket.dat");
        for (const wchar_t* refused :
             {L"D:\\tovr\\linked\\victim.txt", L"D:\\tovr\\LINKED\\victim.txt",
              L"D:\\tovr\\file.lnk", L"D:\\tovr\\special\\device.dat",
              L"D:\\tovr\\special\\fifo.dat", L"D:\\tovr\\special\\socket.dat",
              L"D:\\tovr\\special", L"D:\\tovr\\missing.bin", L"D:\\tovr\\nofolder\\missing.bin",
              L"Q:\\no\\drive.bin"})
            expected.push_back({refused, false, ""});
        // Refused entries among the others, not only at the end.
        std::swap(expected[3], expected[expected.size() - 1]);
        std::swap(expected[300], expected[expected.size() - 4]);
        for (const Expected& e : expected)
            paths.push_back(e.path);
        SetLinkFreeFolder(L"D:\\tovr\\");
    }
    ~FileBatchesTest() override {
        SetLinkFreeFolder(L"");
        SetFileBatching(true);
    }

    MachineScope machine;
    std::vector<Expected> expected;
    std::vector<std::wstring> paths;
};

} // namespace

TEST_P(FileBatchesTest, EveryFileIsReadAsReadOnlyFileReadsIt) {
    Recorder recorder;
    ReadFilesWhole(paths, recorder);
    EXPECT_FALSE(recorder.interleaved);
    ASSERT_EQ(expected.size(), recorder.files.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(std::string(expected[i].path.begin(), expected[i].path.end()));
        const Recorder::Seen& seen = recorder.files[i];
        EXPECT_EQ(1, seen.finished);
        // The single open is the reference. A name found in another spelling depends on
        // the layer's kept folder listings, which this test does not judge.
        const ReadOnlyFile file = ReadOnlyFile::Open(expected[i].path);
        if (expected[i].path != L"D:\\tovr\\mixed\\CASE.TXT") {
            EXPECT_EQ(expected[i].opens, static_cast<bool>(file));
        }
        if (!file) {
            EXPECT_EQ(BatchFileEnd::NotOpened, seen.end);
            EXPECT_EQ(0, seen.opened);
            continue;
        }
        EXPECT_EQ(BatchFileEnd::Read, seen.end);
        EXPECT_EQ(1, seen.opened);
        EXPECT_TRUE(file.StampAtOpen() == seen.stamp);
        EXPECT_TRUE(seen.content == expected[i].content) << seen.content.size() << " bytes read";
    }
}

TEST_P(FileBatchesTest, FilesNotWantedAreNotRead) {
    Recorder recorder([](size_t index) { return index % 3 != 0; });
    ReadFilesWhole(paths, recorder);
    EXPECT_FALSE(recorder.interleaved);
    for (size_t i = 0; i < expected.size(); ++i) {
        if (!expected[i].opens || expected[i].path == L"D:\\tovr\\mixed\\CASE.TXT")
            continue;
        SCOPED_TRACE(i);
        const Recorder::Seen& seen = recorder.files[i];
        EXPECT_EQ(i % 3 != 0 ? BatchFileEnd::Read : BatchFileEnd::NotRead, seen.end);
        EXPECT_EQ(i % 3 != 0 ? expected[i].content : std::string(), seen.content);
    }
}

TEST_P(FileBatchesTest, AFileChangedBetweenBatchesIsReadAsItIsThen) {
    // Each call looks at the files anew: a file that grew or shrank is read whole.
    Recorder first;
    ReadFilesWhole(paths, first);
    const std::string grown = Bytes(70000, 99);
    WriteHostFile(machine.D() + "/tovr/sizes/0.bin", grown);
    WriteHostFile(machine.D() + "/tovr/sizes/65537.bin", "short now");
    Recorder second;
    ReadFilesWhole(paths, second);
    for (size_t i = 0; i < paths.size(); ++i) {
        if (paths[i] == L"D:\\tovr\\sizes\\0.bin") {
            EXPECT_EQ(grown, second.files[i].content);
        } else if (paths[i] == L"D:\\tovr\\sizes\\65537.bin") {
            EXPECT_EQ("short now", second.files[i].content);
        }
    }
}

TEST_P(FileBatchesTest, LookUpsAnswerAsOneAtATime) {
    // A file its owner may not read: readable for root only, as a single look-up says.
    const std::string locked = machine.D() + "/tovr/locked.bin";
    WriteHostFile(locked, "locked");
    ::chmod(locked.c_str(), 0200);
    paths.insert(paths.begin() + 5, L"D:\\tovr\\locked.bin");
    std::vector<bool> readable;
    LookUpReadableFiles(paths, readable);
    ASSERT_EQ(paths.size(), readable.size());
    size_t found = 0;
    for (size_t i = 0; i < paths.size(); ++i) {
        SCOPED_TRACE(std::string(paths[i].begin(), paths[i].end()));
        FileStamp stamp;
        EXPECT_EQ(LookUpReadableFile(paths[i], stamp), readable[i]);
        found += readable[i] ? 1 : 0;
    }
    size_t opens = 0;
    for (const Expected& e : expected)
        opens += e.opens ? 1 : 0;
    EXPECT_GE(found, opens);
    EXPECT_LE(found, opens + 1);
}

INSTANTIATE_TEST_SUITE_P(BatchedOrInTurn, FileBatchesTest, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "Batched" : "InTurn";
                         });

namespace {

// FDSize of /proc/self/status: the slots of the process's descriptor table.
long DescriptorTableSize() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("FDSize:", 0) == 0)
            return std::stol(line.substr(7));
    return -1;
}

} // namespace

// Two threads reading in rounds hold hundreds of files open at once; a table grown while
// threads share it waits for the kernel's grace period, so it has that room from the start.
TEST(FileBatchesRoom, PassesOnTwoThreadsFindTheDescriptorTableLargeEnough) {
    MachineScope machine;
    std::vector<std::wstring> paths;
    for (int i = 0; i < 600; ++i) {
        WriteHostFile(machine.D() + "/tovr/f" + std::to_string(i) + ".dat", Bytes(100, i));
        paths.push_back(L"D:\\tovr\\f" + std::to_wstring(i) + L".dat");
    }
    SetLinkFreeFolder(L"D:\\tovr\\");
    const long before = DescriptorTableSize();
    EXPECT_GE(before, 1024);
    Recorder first;
    Recorder second;
    std::thread other([&] { ReadFilesWhole(paths, second); });
    ReadFilesWhole(paths, first);
    other.join();
    SetLinkFreeFolder(L"");
    EXPECT_EQ(before, DescriptorTableSize());
    for (const Recorder* recorder : {&first, &second}) {
        ASSERT_EQ(paths.size(), recorder->files.size());
        for (const auto& [index, seen] : recorder->files)
            EXPECT_EQ(BatchFileEnd::Read, seen.end) << index;
    }
}
