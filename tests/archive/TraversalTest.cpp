// Entry names that would reach outside the destination are never written anywhere.
#include "tests/archive/UnzipFixture.h"
#include "tests/net/ProcessLog.h"

using namespace testsupport;
using Lines = std::vector<std::string>;

namespace {

const bool g_processLog = RegisterProcessLog();

} // namespace

TEST_F(UnzipTest, TraversalNamesAreNeverWritten) {
    // The destination lies three levels down, so that ../ and ../../ stay inside the test
    // folder where they can be looked for; drive C: is a folder of the test too.
    const std::string dest = dir / "l1/l2/dest";
    const std::string home = dir / "home";
    std::filesystem::create_directories(dest);
    std::filesystem::create_directories(home);
#ifndef _WIN32 // the Linux stand-in's drives C: and D: are folders of the test
    EnvScope homeScope("HOME", home);
    EnvScope drives("VARNOQ_DRIVES", "D=" + (dir / "d") + ":fixed");
#endif
    std::filesystem::create_directories(dir / "d");

    const std::string absolute = dir / "abs.txt";
    const std::vector<std::string> names = {
        "../x.dll",
        "..\\x.dll",
        "a/../../x.dll",
        "a\\..\\..\\x.dll",
        "a/..\\../x.dll",
        "../../../x.dll",
        "..",
        "../",
        "a/..",
        "/x.dll",
        "\\x.dll",
        absolute,
        "C:\\x.dll",
        "c:x.dll",
        "D:/x.dll",
        "C:/",
        "x:y.dll",
        "sub/c:x.dll",
        "../l2/dest/in.dll",
        // A long name that looks harmless in its first 255 bytes.
        std::string(300, 'n') + "/../../../x.dll",
    };
    {
        ZipBuilder zip(Zip());
        for (const std::string& name : names)
            zip.AddFile(name, "evil").AddFile("ok.txt", "ok");
        ASSERT_TRUE(zip.Close());
    }
    const Lines lines = Unzip(Zip(), dest);
    // Only the safe entries were extracted: each unsafe one was passed over quietly.
    EXPECT_EQ(Lines(names.size(), " extracting: ok.txt"), lines);
    EXPECT_EQ((std::vector<std::string>{"ok.txt"}), Tree(dest));
    EXPECT_TRUE(Tree(home).empty());
    EXPECT_TRUE(Tree(dir / "d").empty());
#ifdef _WIN32 // the system's own drive
    EXPECT_FALSE(HostExists("C:/x.dll"));
#endif
    EXPECT_EQ((std::vector<std::string>{"d", "dest", "home", "l1", "l1/l2", "l1/l2/dest",
                                        "l1/l2/dest/ok.txt", "package.zip"}),
              Tree(dir.Path()));
}

TEST_F(UnzipTest, NamesThatOnlyLookLikeTraversalAreExtracted) {
#ifdef _WIN32
    // Windows drops the dots at the end of a name, so "a.." or "..." cannot be made there.
    const std::vector<std::string> names = {"..data/x.txt", "./c.txt", "d/./e.txt"};
#else
    const std::vector<std::string> names = {"..data/x.txt", "a../b.txt", "...",
                                            "a/.../b.txt",  "./c.txt",   "d/./e.txt"};
#endif
    {
        ZipBuilder zip(Zip());
        for (const std::string& name : names)
            zip.AddFile(name, name);
        ASSERT_TRUE(zip.Close());
    }
    Unzip();
    for (const std::string& name : names)
        EXPECT_EQ(name, ReadHostFile(InDest(name))) << name;
}
