// A drive that fills up: a write that fails ends the extraction as a failure and leaves
// no partial file behind; a package whose files would not fit on the drive is refused
// before anything is written.
#include "tests/archive/UnzipFixture.h"
#include "tests/net/ProcessLog.h"

#include "platform/Text.h"

#include <csignal>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace testsupport;
using Lines = std::vector<std::string>;

namespace {

const bool g_processLog = RegisterProcessLog();

// Extracts in a child process whose files may not grow past limit bytes (writes past it
// fail as on a full disk); the child's outcome and problem text come back.
UnzipResult UnzipWithFileSizeLimit(const std::string& zip, const std::string& dest,
                                   const std::string& reportFile, rlim_t limit) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        const rlimit cap{limit, limit};
        ::setrlimit(RLIMIT_FSIZE, &cap);
        std::signal(SIGXFSZ, SIG_IGN);
        const UnzipResult result =
            UnzipToDirectory(platform::FromHostPath(zip), platform::FromHostPath(dest));
        const std::string problem = platform::ToUtf8(result.problem);
        if (std::FILE* out = std::fopen(reportFile.c_str(), "wb")) {
            std::fwrite(problem.data(), 1, problem.size(), out);
            std::fclose(out);
        }
        ::_exit(static_cast<int>(result.outcome));
    }
    int status = 0;
    UnzipResult result;
    if (pid > 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status)) {
        result.outcome = static_cast<UnzipOutcome>(WEXITSTATUS(status));
        result.problem = platform::FromUtf8(ReadHostFile(reportFile));
    } else {
        result.outcome = UnzipOutcome::NotOpened;
        result.problem = L"the child did not exit normally";
    }
    return result;
}

} // namespace

TEST_F(UnzipTest, WriteFailureEndsTheExtractionAndKeepsTheInstalledFile) {
    {
        ZipBuilder zip(Zip());
        zip.AddFile("small.txt", "small")
            .AddGeneratedFile("big.bin", 512 * 1024)
            .AddFile("after.txt", "after");
        ASSERT_TRUE(zip.Close());
    }
    WriteHostFile(InDest("big.bin"), "the installed copy");
    const UnzipResult got = UnzipWithFileSizeLimit(Zip(), Dest(), dir / "problem.txt", 64 * 1024);
    EXPECT_EQ(UnzipOutcome::WriteFailed, got.outcome);
    EXPECT_EQ(L"cannot write big.bin (is the disk full?)", got.problem);
    EXPECT_EQ("small", ReadHostFile(InDest("small.txt")));
    // The new file was written beside the installed one, which stays as it was: never cut
    // short, never missing.
    EXPECT_EQ("the installed copy", ReadHostFile(InDest("big.bin")));
    EXPECT_FALSE(HostExists(InDest("big.bin.varnoq-part")));
    EXPECT_FALSE(HostExists(InDest("after.txt")));
}

// The drive's free space comes from the drive table; the destination is that drive's root.
TEST_F(UnzipTest, PackageThatDoesNotFitTheDriveIsRefusedBeforeWriting) {
    struct Case {
        const char* name;
        uint64_t installedBigSize; // 0: no installed copy to replace
        UnzipOutcome outcome;
        Lines lines;
    };
    const Case cases[] = {
        {"nothing to replace",
         0,
         UnzipOutcome::DoesNotFit,
         {"not enough room on drive D: (200.0 KiB more needed: 300.0 KiB to write, 100.0 KiB "
          "free)"}},
        // The new file is written beside the one it replaces, which goes only once the new
        // one is whole: the growth and the new file's size beside the old must fit.
        {"replaces most of it",
         250 * 1024,
         UnzipOutcome::DoesNotFit,
         {"not enough room on drive D: (200.0 KiB more needed: 300.0 KiB to write, 100.0 KiB "
          "free)"}},
        {"replaces a file of the same size",
         300 * 1024,
         UnzipOutcome::DoesNotFit,
         {"not enough room on drive D: (200.0 KiB more needed: 300.0 KiB to write, 100.0 KiB "
          "free)"}},
    };
    const EnvScope drives("VARNOQ_DRIVES", "D=" + Dest() + ":fixed:100K");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        {
            ZipBuilder zip(Zip());
            zip.AddFile("small.txt", "small").AddGeneratedFile("big.bin", 300 * 1024);
            ASSERT_TRUE(zip.Close());
        }
        if (c.installedBigSize)
            WriteHostFile(InDest("big.bin"), std::string(c.installedBigSize, 'i'));
        ASSERT_EQ(L"D:\\", platform::FromHostPath(Dest()));
        EXPECT_EQ(c.lines, Unzip());
        EXPECT_EQ(c.outcome, result.outcome);
        EXPECT_EQ(c.outcome == UnzipOutcome::Extracted, HostExists(InDest("small.txt")));
        EXPECT_EQ(c.outcome == UnzipOutcome::Extracted ? 300 * 1024 : c.installedBigSize,
                  HostFileSize(InDest("big.bin")));
        if (c.outcome != UnzipOutcome::Extracted) {
            EXPECT_EQ(platform::FromUtf8(c.lines.front()), result.problem);
        }
        std::filesystem::remove_all(Dest());
        std::filesystem::create_directories(Dest());
    }
}
