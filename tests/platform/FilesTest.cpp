/*
 * Checks the Windows-style file calls against real files on the host: attributes, opening,
 * copying, finding, removing, the exclusive log and the current folder. Most tests follow one
 * path: WriteHostFile lays out files behind the drives of a MachineScope, a call is made with a
 * Windows path, and the result is checked through the host path. Names match in any spelling, and
 * a failed call leaves its reason in GetLastError, which has to be read before another call can
 * replace it.
 */
#include "platform/Files.h"
#include "platform/ErrorCodes.h"
#include "tests/platform/MachineScope.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace platform;
using platformtest::MachineScope;
using testsupport::HostExists;
using testsupport::ReadHostFile;
using testsupport::WriteHostFile;

namespace {

// Takes away the write bit for everyone, the owner included. The owner's bit is the one the layer
// reads as the read-only attribute.
void MakeReadOnly(const std::string& host) {
    ASSERT_EQ(chmod(host.c_str(), 0444), 0);
}

std::string ReadStream(std::FILE* f) {
    std::string content;
    char buffer[256];
    size_t n = 0;
    // Stops at the first read that gives nothing, which is the end of the file or an error; a
    // short last piece is still appended.
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0)
        content.append(buffer, n);
    return content;
}

// Counts every entry of whatever type and takes off two for "." and "..". The folder must exist,
// because one that cannot be opened gives -2.
int RegularFilesIn(const std::string& folder) {
    int count = 0;
    DIR* dir = opendir(folder.c_str());
    while (dir && readdir(dir))
        ++count;
    if (dir)
        closedir(dir);
    return count - 2;
}

} // namespace

TEST(Files, AttributesOfFilesFoldersAndMissingPaths) {
    MachineScope machine;
    WriteHostFile(machine.D() + "/tovr/a.txt", "x");
    WriteHostFile(machine.D() + "/tovr/ro.txt", "x");
    MakeReadOnly(machine.D() + "/tovr/ro.txt");
    EXPECT_EQ(GetFileAttributes(L"D:\\tovr\\\\a.txt"), kFileAttributeNormal);
    EXPECT_EQ(GetFileAttributes(L"D:\\TOVR\\RO.TXT"), kFileAttributeReadOnly);
    EXPECT_EQ(GetFileAttributes(L"D:\\tovr\\"), kFileAttributeDirectory);
    // A bare drive letter with no backslash stands for the root of the drive.
    EXPECT_EQ(GetFileAttributes(L"D:"), kFileAttributeDirectory);
    EXPECT_TRUE(IsExistingFolder(L"d:\\Tovr"));
    EXPECT_FALSE(IsExistingFolder(L"D:\\tovr\\a.txt"));

    // Two codes tell the failures apart: file not found when only the last name is missing, path
    // not found when a folder on the way or the drive itself is.
    EXPECT_EQ(GetFileAttributes(L"D:\\tovr\\missing.txt"), kInvalidFileAttributes);
    EXPECT_EQ(GetLastError(), kErrorFileNotFound);
    EXPECT_EQ(GetFileAttributes(L"D:\\nofolder\\missing.txt"), kInvalidFileAttributes);
    EXPECT_EQ(GetLastError(), kErrorPathNotFound);
    EXPECT_EQ(GetFileAttributes(L"Q:\\tovr\\"), kInvalidFileAttributes);
    EXPECT_EQ(GetLastError(), kErrorPathNotFound);

    EXPECT_TRUE(SetFileReadOnly(L"D:\\tovr\\a.txt", true));
    EXPECT_EQ(GetFileAttributes(L"D:\\tovr\\a.txt"), kFileAttributeReadOnly);
    EXPECT_TRUE(SetFileReadOnly(L"D:\\tovr\\a.txt", false));
    EXPECT_EQ(GetFileAttributes(L"D:\\tovr\\a.txt"), kFileAttributeNormal);
}

// CI runs as root; the owner's write bit still decides, as the read-only attribute does.
TEST(Files, ReadOnlyIsHonouredForEveryUser) {
    MachineScope machine;
    const std::string ro = machine.D() + "/ro.txt";
    WriteHostFile(ro, "keep");
    MakeReadOnly(ro);
    // Every mode here could change the file, "r+" included, so each is refused. "w" and "w+" would
    // also empty the file if the check came after the open.
    for (const char* mode : {"w", "wb", "a", "ab", "r+", "w+"}) {
        for (const wchar_t* path : {L"D:\\ro.txt", L"D:\\RO.Txt"}) {
            EXPECT_FALSE(OpenFile(path, mode)) << mode;
            EXPECT_EQ(GetLastError(), kErrorAccessDenied) << mode;
        }
    }
    // A refused write in another spelling must not end up creating a second file beside the first.
    EXPECT_FALSE(HostExists(machine.D() + "/RO.Txt"));
    EXPECT_TRUE(OpenFile(L"D:\\ro.txt", "rb"));
    EXPECT_FALSE(DeleteFile(L"D:\\ro.txt"));
    EXPECT_EQ(GetLastError(), kErrorAccessDenied);
    EXPECT_FALSE(OpenExclusiveLog(L"D:\\ro.txt"));
    EXPECT_EQ(ReadHostFile(ro), "keep");

    const std::string folder = machine.D() + "/locked";
    // The system lets root write into a 0555 folder, so these refusals have to come from the
    // layer's own look at the write bit.
    ASSERT_EQ(mkdir(folder.c_str(), 0555), 0);
    EXPECT_FALSE(OpenFile(L"D:\\locked\\new.txt", "wb"));
    EXPECT_EQ(GetLastError(), kErrorAccessDenied);
    EXPECT_FALSE(CreateDirectory(L"D:\\locked\\sub"));
    EXPECT_EQ(GetLastError(), kErrorAccessDenied);
    // The source is read-only but may still be read; what stops the copy is the locked target
    // folder.
    EXPECT_FALSE(CopyFile(L"D:\\ro.txt", L"D:\\locked\\copy.txt", false));
    EXPECT_EQ(GetLastError(), kErrorAccessDenied);
    EXPECT_FALSE(HostExists(folder + "/new.txt"));
    EXPECT_FALSE(HostExists(folder + "/sub"));
}

TEST(Files, OpenFileReadsWritesAndRefusesFolders) {
    MachineScope machine;
    {
        // The inner block closes the stream, which flushes the line before the file is opened
        // again for appending.
        FileStream out = OpenFile(L"D:\\\\new.txt", "w");
        ASSERT_TRUE(out);
        std::fputs("line\r\n", out.get());
    }
    {
        FileStream append = OpenFile(L"d:\\NEW.TXT", "ab");
        ASSERT_TRUE(append);
        std::fputs("more", append.get());
    }
    // Text mode changes no line ends: "\r\n" is written as two bytes and read back as two.
    EXPECT_EQ(ReadHostFile(machine.D() + "/new.txt"), "line\r\nmore");
    FileStream one = OpenFile(L"D:\\new.txt", "r");
    FileStream two = OpenFile(L"D:\\new.txt", "rb"); // shared
    ASSERT_TRUE(one && two);
    EXPECT_EQ(ReadStream(two.get()), "line\r\nmore");
    // Reading tries the exact spelling first; another spelling still finds the file.
    FileStream other = OpenFile(L"d:\\NEW.Txt", "rb");
    ASSERT_TRUE(other);
    EXPECT_EQ(ReadStream(other.get()), "line\r\nmore");
    EXPECT_FALSE(OpenFile(L"D:\\nofolder\\x.txt", "rb"));
    EXPECT_EQ(GetLastError(), kErrorPathNotFound);
    EXPECT_FALSE(OpenFile(L"Q:\\x.txt", "rb"));
    EXPECT_EQ(GetLastError(), kErrorPathNotFound);

    // Opening a folder gives access denied, not file not found, although the root does exist.
    EXPECT_FALSE(OpenFile(L"D:\\", "rb"));
    EXPECT_EQ(GetLastError(), kErrorAccessDenied);
    EXPECT_FALSE(OpenFile(L"D:\\missing.txt", "rb"));
    EXPECT_EQ(GetLastError(), kErrorFileNotFound);
    // Writing creates the file but never the folders above it.
    EXPECT_FALSE(OpenFile(L"D:\\nofolder\\x.txt", "wb"));
    EXPECT_EQ(GetLastError(), kErrorPathNotFound);
    EXPECT_FALSE(OpenFile(L"D:\\new.txt", "q"));
    two.reset();
    one.reset();
    other.reset();
    // Written anew in another spelling: the file that is there, never a second one.
    {
        FileStream again = OpenFile(L"D:\\New.TXT", "wb");
        ASSERT_TRUE(again);
        std::fputs("again", again.get());
    }
    EXPECT_EQ(ReadHostFile(machine.D() + "/new.txt"), "again");
    EXPECT_FALSE(HostExists(machine.D() + "/New.TXT"));
}

TEST(Files, FoldersAreCreatedAndRemovedWithWindowsCodes) {
    MachineScope machine;
    EXPECT_TRUE(CreateDirectory(L"D:\\tovr\\"));
    // The other spelling matches the folder made above, so it counts as already there instead of
    // becoming a second folder.
    EXPECT_FALSE(CreateDirectory(L"D:\\TOVR"));
    EXPECT_EQ(GetLastError(), kErrorAlreadyExists);
    // Only the last level is created, so a missing parent is an error.
    EXPECT_FALSE(CreateDirectory(L"D:\\a\\b"));
    EXPECT_EQ(GetLastError(), kErrorPathNotFound);
    // The existing parent is matched as "tovr", while the new folder keeps the spelling it was
    // asked for, "Data".
    EXPECT_TRUE(CreateDirectory(L"D:\\Tovr\\Data"));
    EXPECT_TRUE(HostExists(machine.D() + "/tovr/Data"));

    WriteHostFile(machine.D() + "/tovr/Data/f.txt", "x");
    EXPECT_FALSE(RemoveDirectory(L"D:\\tovr\\data"));
    EXPECT_EQ(GetLastError(), kErrorDirNotEmpty);
    EXPECT_FALSE(RemoveDirectory(L"D:\\tovr\\data\\f.txt"));
    // Each call keeps to its own kind: RemoveDirectory refuses a file and DeleteFile refuses a
    // folder.
    EXPECT_FALSE(DeleteFile(L"D:\\tovr\\data"));
    EXPECT_EQ(GetLastError(), kErrorAccessDenied);
    EXPECT_TRUE(DeleteFile(L"d:\\tovr\\data\\f.txt"));
    EXPECT_FALSE(DeleteFile(L"d:\\tovr\\data\\f.txt"));
    EXPECT_EQ(GetLastError(), kErrorFileNotFound);
    EXPECT_TRUE(RemoveDirectory(L"D:\\tovr\\data"));
    EXPECT_FALSE(HostExists(machine.D() + "/tovr/Data"));
}

TEST(Files, CopyReplacesWholeOrRefusesAnExistingTarget) {
    MachineScope machine;
    WriteHostFile(machine.D() + "/src.txt", "new content");
    WriteHostFile(machine.D() + "/dst.txt", "old");
    // With true as the last argument an existing target is refused, and DST.txt counts as existing
    // because dst.txt is there.
    EXPECT_FALSE(CopyFile(L"D:\\src.txt", L"D:\\DST.txt", true));
    EXPECT_EQ(GetLastError(), kErrorAlreadyExists);
    EXPECT_EQ(ReadHostFile(machine.D() + "/dst.txt"), "old");
    EXPECT_TRUE(CopyFile(L"D:\\src.txt", L"D:\\dst.txt", false));
    EXPECT_EQ(ReadHostFile(machine.D() + "/dst.txt"), "new content");
    // The same flag does no harm when the target is new, and the copy may cross from one drive to
    // another.
    EXPECT_TRUE(CopyFile(L"D:\\src.txt", L"C:\\fresh.txt", true));
    EXPECT_EQ(ReadHostFile(machine.C() + "/fresh.txt"), "new content");

    EXPECT_FALSE(CopyFile(L"D:\\missing.txt", L"D:\\x.txt", false));
    EXPECT_EQ(GetLastError(), kErrorFileNotFound);
    EXPECT_FALSE(CopyFile(L"D:\\", L"D:\\x.txt", false));
    MakeReadOnly(machine.D() + "/dst.txt");
    EXPECT_FALSE(CopyFile(L"D:\\src.txt", L"D:\\dst.txt", false));
    EXPECT_EQ(GetLastError(), kErrorAccessDenied);
    // The count also shows that the failed copies left no x.txt behind.
    EXPECT_EQ(RegularFilesIn(machine.D()), 3); // .keep, src, dst: no temporary left
}

TEST(Files, FindFilesListsDotEntriesFirstThenNames) {
    MachineScope machine;
    WriteHostFile(machine.D() + "/tovr/b.txt", "");
    WriteHostFile(machine.D() + "/tovr/A.dat", "");
    WriteHostFile(machine.D() + "/tovr/sub/x", "");
    // "*.*" has to match "sub", which has no dot, just as "*" does. The second pattern ends in a
    // forward slash before the wildcard.
    for (const std::wstring pattern : {L"D:\\tovr\\*.*", L"D:\\tovr/*.*", L"D:\\TOVR\\*"}) {
        std::vector<FindEntry> entries;
        ASSERT_TRUE(FindFiles(pattern, entries));
        std::vector<std::wstring> names;
        for (const FindEntry& entry : entries)
            names.push_back(entry.name);
        EXPECT_EQ(names, (std::vector<std::wstring>{L".", L"..", L"A.dat", L"b.txt", L"sub"}));
        // The dot entry is tested by its folder bit alone, so other bits may be set beside it;
        // "sub" must have exactly the folder attribute.
        EXPECT_EQ(entries[0].attributes & kFileAttributeDirectory, kFileAttributeDirectory);
        EXPECT_EQ(entries[4].attributes, kFileAttributeDirectory);
        EXPECT_EQ(entries[3].attributes, kFileAttributeNormal);
    }
    std::vector<FindEntry> entries;
    ASSERT_TRUE(FindFiles(L"D:\\tovr\\*.TXT", entries));
    // The three are ".", ".." and "b.txt": the dot entries are listed even though "*.TXT" does not
    // match them.
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[2].name, L"b.txt");
    EXPECT_FALSE(FindFiles(L"D:\\missing\\*.*", entries));
    // The list still held three entries from the call before, so a failed search has to empty it.
    EXPECT_TRUE(entries.empty());
}

TEST(Files, ExclusiveLogHasOneHolderAndIsEmptiedOnlyOnceHeld) {
    MachineScope machine;
    const std::string log = machine.D() + "/tovr_log.txt";
    WriteHostFile(log, "old run");
    FileStream first = OpenExclusiveLog(L"D:\\tovr_log.txt");
    ASSERT_TRUE(first);
    EXPECT_EQ(ReadHostFile(log), "");
    std::fputs("held", first.get());
    // Without the flush "held" could still sit in the stream's buffer, and the read below would
    // find an empty file.
    std::fflush(first.get());

    // The second try comes from the same process and is refused all the same, so the hold belongs
    // to the open stream and not to the process.
    EXPECT_FALSE(OpenExclusiveLog(L"D:\\tovr_log.txt"));
    EXPECT_EQ(GetLastError(), kErrorSharingViolation);
    EXPECT_EQ(ReadHostFile(log), "held"); // the failed open emptied nothing
    // Closing the stream is what gives up the hold; the next open then succeeds.
    first.reset();
    EXPECT_TRUE(OpenExclusiveLog(L"D:\\tovr_log.txt"));

    // The link leads to a log that nobody holds any more, so it is refused for being a link.
    ASSERT_EQ(symlink(log.c_str(), (machine.D() + "/link.txt").c_str()), 0);
    EXPECT_FALSE(OpenExclusiveLog(L"D:\\link.txt"));
    EXPECT_FALSE(OpenExclusiveLog(L"D:\\"));
}

TEST(Files, RemoveTreeDeletesEverythingButFollowsNoLinks) {
    MachineScope machine;
    WriteHostFile(machine.C() + "/outside/keep.txt", "keep");
    WriteHostFile(machine.C() + "/my profile/vetovr/a/b/c.txt", "x");
    WriteHostFile(machine.C() + "/my profile/vetovr/ro.txt", "x");
    MakeReadOnly(machine.C() + "/my profile/vetovr/ro.txt");
    // c.txt lies in a folder without a write bit, and ro.txt is read-only itself. RemoveTree has
    // to get past both, where DeleteFile would refuse a read-only file.
    ASSERT_EQ(chmod((machine.C() + "/my profile/vetovr/a/b").c_str(), 0555), 0);
    // The link itself goes with the tree, but the folder it leads to must keep its file.
    ASSERT_EQ(symlink((machine.C() + "/outside").c_str(),
                      (machine.C() + "/my profile/vetovr/link").c_str()),
              0);

    EXPECT_TRUE(RemoveTree(L"C:\\My Profile\\vetovr"));
    EXPECT_FALSE(HostExists(machine.C() + "/my profile/vetovr"));
    EXPECT_TRUE(HostExists(machine.C() + "/my profile"));
    EXPECT_EQ(ReadHostFile(machine.C() + "/outside/keep.txt"), "keep");
    // A tree that is already gone is reported as a failure, not as work done.
    EXPECT_FALSE(RemoveTree(L"C:\\my profile\\vetovr"));
    EXPECT_FALSE(RemoveTree(L"Q:\\tovr_Quorvi"));
    // A drive's own folder stands for its root, which is never removed.
    EXPECT_FALSE(RemoveTree(L"D:\\"));
    EXPECT_FALSE(RemoveDirectory(L"D:"));
    EXPECT_TRUE(HostExists(machine.D() + "/.keep"));
}

TEST(Files, CurrentFolderInWindowsForm) {
    MachineScope machine;
    WriteHostFile(machine.D() + "/Work/x.txt", "x");
    // The current folder belongs to the whole process, so the old one is kept here and put back at
    // the end for the tests that follow.
    std::wstring old;
    ASSERT_TRUE(GetCurrentDirectory(old));
    ASSERT_TRUE(SetCurrentDirectory(L"D:\\work\\"));
    std::wstring now;
    ASSERT_TRUE(GetCurrentDirectory(now));
    // The answer has the spelling on disk, "Work", not the "work" that was asked for, and no
    // trailing backslash.
    EXPECT_EQ(now, L"D:\\Work");
    // A name without a drive is looked up in the current folder, again in any spelling.
    EXPECT_TRUE(OpenFile(L"X.TXT", "rb"));
    EXPECT_FALSE(SetCurrentDirectory(L"D:\\missing"));
    ASSERT_TRUE(SetCurrentDirectory(old));
}

TEST(Files, ReadOnlyFileReadsToTheEndWithOpenFileRules) {
    MachineScope machine;
    WriteHostFile(machine.D() + "/Data.bin", "0123456789");
    ReadOnlyFile file = ReadOnlyFile::Open(L"d:\\DATA.BIN");
    ASSERT_TRUE(file);
    EXPECT_EQ(file.SizeAtOpen(), 10u);
    char buffer[4];
    std::string read;
    // The buffer is smaller than the file on purpose: ten bytes arrive in at least three reads,
    // and zero or a negative result ends the loop.
    for (int64_t got; (got = file.Read(buffer, sizeof buffer)) > 0;)
        read.append(buffer, static_cast<size_t>(got));
    EXPECT_EQ(read, "0123456789");
    // Moving hands over the open file, so the source tests false afterwards and only one object is
    // left to close it.
    ReadOnlyFile moved = std::move(file);
    EXPECT_TRUE(moved);
    EXPECT_FALSE(file);

    EXPECT_FALSE(ReadOnlyFile::Open(L"D:\\"));
    EXPECT_EQ(GetLastError(), kErrorAccessDenied);
    EXPECT_FALSE(ReadOnlyFile::Open(L"D:\\missing.bin"));
    EXPECT_EQ(GetLastError(), kErrorFileNotFound);
    EXPECT_FALSE(ReadOnlyFile::Open(L"D:\\nofolder\\x.bin"));
    EXPECT_EQ(GetLastError(), kErrorPathNotFound);
}
