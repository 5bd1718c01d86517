// What varnoq-publish writes into the site: list, manifest, single files and package,
// and how it continues a site that an earlier publish (or something else) left.
#include "PublishFixture.h"

#include <algorithm>
#include <filesystem>
#include <minizip/unzip.h>
#include <minizip/zip.h>

namespace fs = std::filesystem;

namespace tooltest {
namespace {

// Runs varnoq-publish as a whole program on a small game folder and compares what lands in the
// site with that game. A test writes game files through the fixture, publishes, then reads back
// the manifest, the list, the single files or the package. ReadPackage turns a package into a map
// from entry name to PackageEntry, so content and compression method can both be checked. Several
// tests publish twice or plant damage between two publishes: ReleasePath without a number then
// means the live release, and with a number that release.
struct PackageEntry {
    std::string content;
    int method = -1;
};

// Returns an empty map when the package cannot be opened, so a caller's at() throws and the test
// fails there. Folder entries would show up as entries too, which lets callers compare counts.
std::map<std::string, PackageEntry> ReadPackage(const std::string& path) {
    std::map<std::string, PackageEntry> entries;
    unzFile zip = unzOpen64(path.c_str());
    if (!zip)
        return entries;
    for (int status = unzGoToFirstFile(zip); status == UNZ_OK; status = unzGoToNextFile(zip)) {
        char name[512];
        unz_file_info64 info{};
        unzGetCurrentFileInfo64(zip, &info, name, sizeof name, nullptr, 0, nullptr, 0);
        PackageEntry entry;
        entry.method = static_cast<int>(info.compression_method);
        if (unzOpenCurrentFile(zip) == UNZ_OK) {
            char buffer[65536];
            for (int got; (got = unzReadCurrentFile(zip, buffer, sizeof buffer)) > 0;)
                entry.content.append(buffer, static_cast<std::size_t>(got));
            // minizip compares the CRC only on closing, once the entry was read to its end. The
            // marker replaces the content, so that a comparison with the real bytes fails without
            // a separate flag.
            if (unzCloseCurrentFile(zip) != UNZ_OK)
                entry.content = "<CRC error>";
        }
        entries[name] = entry;
    }
    unzClose(zip);
    return entries;
}

class PublishSiteTest : public PublishFixture {};

TEST_F(PublishSiteTest, LaunchListHasBackslashPathsAndLowerCaseMd5InByteOrder) {
    // The names are picked so that other orders give another list: ignoring case, B.dll would
    // stand beside b.txt instead of first. The empty _under must be listed as well, with the MD5
    // of no bytes.
    const std::map<std::string, std::string> files{{"b.txt", "bee"},    {"B.dll", "upper bee"},
                                                   {"a-b.txt", "dash"}, {"a/z.txt", "in a"},
                                                   {"_under", ""},      {"stepora.exe", "exe"}};
    for (const auto& [path, content] : files)
        WriteGameFile(path, content);
    ToolResult publish = Publish();
    ASSERT_EQ(publish.exitCode, 0) << publish.err;
    // '-' (0x2D) < 'B' (0x42) < '\' (0x5C) < '_' (0x5F) < 'b' (0x62): upper case first.
    const std::vector<std::string> order{"B.dll",    "_under", "a-b.txt",
                                         "a\\z.txt", "b.txt",  "stepora.exe"};
    std::string expected;
    for (const std::string& listPath : order) {
        std::string host = listPath;
        std::replace(host.begin(), host.end(), '\\', '/');
        expected += listPath + ":" + testsupport::Md5Hex(files.at(host)) + "\n";
    }
    EXPECT_EQ(testsupport::ReadHostFile(ReleasePath("launchmd5.txt")), expected);
}

TEST_F(PublishSiteTest, ManifestNamesPackageSizeAndBaseUrl) {
    WriteDefaultGame();
    ToolResult publish = Publish();
    ASSERT_EQ(publish.exitCode, 0) << publish.err;
    const std::string text = testsupport::ReadHostFile(SitePath("version.txt"));
    const auto manifest = Manifest();
    // The six keys are each looked up below, so the count shows that an unsigned manifest holds
    // nothing besides them.
    EXPECT_EQ(manifest.size(), 6u) << text;
    EXPECT_EQ(manifest.at("mainmini"), "1");
    EXPECT_EQ(manifest.at("release"), "1");
    // Every release in a folder of its own.
    EXPECT_EQ(manifest.at("cdn"), m_server.Url() + "varnoq-releases/1/");
    // The launcher checks the fetched list against this digest.
    EXPECT_EQ(manifest.at("launchmd5"),
              testsupport::Md5Hex(testsupport::ReadHostFile(ReleasePath("launchmd5.txt"))));
    EXPECT_EQ(manifest.at("mainclient").size(), 32u);
    const auto packageSize = fs::file_size(ReleasePath("vornet_1.zip"));
    // The size is in KiB, rounded up: 1024 bytes give 2047 / 1024 = 1, and 1025 bytes give 2048 /
    // 1024 = 2.
    EXPECT_EQ(manifest.at("filesize"), std::to_string((packageSize + 1023) / 1024));
    EXPECT_EQ(text.find('\r'), std::string::npos);
    EXPECT_EQ(text.back(), '\n');
}

TEST_F(PublishSiteTest, SiteMirrorsTheGameAndThePackageHoldsItAll) {
    WriteDefaultGame();
    // A file without bytes must still get an entry of its own in the package.
    WriteGameFile("empty.bin", "");
    ToolResult publish = Publish();
    ASSERT_EQ(publish.exitCode, 0) << publish.err;
    const auto package = ReadPackage(ReleasePath("vornet_1.zip"));
    std::size_t gameFiles = 0;
    for (const auto& entry : fs::recursive_directory_iterator(GameDir())) {
        if (!entry.is_regular_file())
            continue;
        // Counted so that the size check after the loop catches entries the game does not have;
        // the loop itself only finds missing or different ones.
        ++gameFiles;
        const std::string relative = fs::relative(entry.path(), GameDir()).string();
        const std::string content = testsupport::ReadHostFile(entry.path().string());
        EXPECT_EQ(testsupport::ReadHostFile(ReleasePath(relative)), content) << relative;
        ASSERT_TRUE(package.count(relative)) << relative << " (entry names use '/')";
        EXPECT_EQ(package.at(relative).content, content) << relative;
    }
    EXPECT_EQ(package.size(), gameFiles) << "no folder entries, nothing else";
    EXPECT_EQ(package.at("stepora_Data/Managed/Game.dll").method, Z_DEFLATED);
    EXPECT_EQ(package.at("stepora_Data/Managed/Engine.dll").method, 0)
        << "data that does not shrink is stored";
}

TEST_F(PublishSiteTest, StoreLevelWritesAPackageWithoutCompression) {
    WriteDefaultGame();
    ASSERT_EQ(Publish({"--level", "0"}).exitCode, 0);
    for (const auto& [name, entry] : ReadPackage(ReleasePath("vornet_1.zip")))
        EXPECT_EQ(entry.method, 0) << name;
}

// One file changes and one is added. The second publish keeps package number 1 but makes a new
// release folder, so the vornet_1.zip read here is the rewritten one from release 2.
TEST_F(PublishSiteTest, IncrementalPublishRewritesTheCurrentPackage) {
    WriteDefaultGame();
    ASSERT_EQ(Publish().exitCode, 0);
    WriteGameFile("readme.txt", "second edition\n");
    WriteGameFile("new/file.txt", "new\n");
    ToolResult publish = Publish();
    ASSERT_EQ(publish.exitCode, 0) << publish.err;
    EXPECT_EQ(Manifest()["mainmini"], "1");
    const auto package = ReadPackage(ReleasePath("vornet_1.zip"));
    EXPECT_EQ(package.at("readme.txt").content, "second edition\n");
    EXPECT_EQ(package.at("new/file.txt").content, "new\n");
    EXPECT_EQ(Manifest()["filesize"],
              std::to_string((fs::file_size(ReleasePath("vornet_1.zip")) + 1023) / 1024));
    // Nothing of the temporary files is left behind.
    for (const auto& entry : fs::recursive_directory_iterator(SiteDir()))
        EXPECT_EQ(entry.path().filename().string().find(".publish-"), std::string::npos)
            << entry.path();
}

// A republish copies the earlier package's entries of unchanged files as they are and
// compresses only the changed and new ones; unzip reads the result whole.
TEST_F(PublishSiteTest, RepublishCopiesUnchangedEntriesAndPacksOnlyChangedOnes) {
    WriteDefaultGame();
    ASSERT_EQ(Publish().exitCode, 0);
    // One changed and one added file. The default game has six files, so five stay unchanged, the
    // number expected in the tool's output.
    WriteGameFile("readme.txt", "second edition, longer than the first\n");
    WriteGameFile("new/file.txt", std::string(5000, 'n'));
    ToolResult publish = Publish();
    ASSERT_EQ(publish.exitCode, 0) << publish.err;
    EXPECT_NE(publish.out.find("5 unchanged files copied over from vornet_1.zip"),
              std::string::npos)
        << publish.out;
    const auto before = ReadPackage(ReleasePath("vornet_1.zip", 1));
    const auto package = ReadPackage(ReleasePath("vornet_1.zip", 2));
    const auto game = GameSnapshot();
    EXPECT_EQ(package.size(), game.size());
    for (const auto& [relative, content] : game) {
        ASSERT_TRUE(package.count(relative)) << relative;
        EXPECT_EQ(package.at(relative).content, content) << relative << " (and its CRC)";
        if (before.count(relative)) {
            EXPECT_EQ(package.at(relative).method, before.at(relative).method) << relative;
        }
    }
    // A second reader besides minizip: -t tests every entry against its CRC, and unzip exits with
    // a nonzero status on an error.
    const std::string command =
        "unzip -tq " + Quoted(ReleasePath("vornet_1.zip", 2)) + " >/dev/null";
    EXPECT_EQ(std::system(command.c_str()), 0) << command;

    // --full packs every file anew, copying nothing.
    WriteGameFile("readme.txt", "third edition\n");
    publish = Publish({"--full"});
    ASSERT_EQ(publish.exitCode, 0) << publish.err;
    EXPECT_EQ(publish.out.find("copied over"), std::string::npos) << publish.out;
    // The snapshot is older than the third edition, but only the content of one file changed
    // since, so its number of files still holds.
    EXPECT_EQ(ReadPackage(ReleasePath("vornet_2.zip")).size(), game.size());
}

// An earlier package entry that does not hold the listed bytes (damaged, or replaced by
// hand under the same comment) is not copied: that file is packed from the game again.
TEST_F(PublishSiteTest, EarlierPackageEntryThatDisagreesIsPackedFromTheGame) {
    WriteDefaultGame();
    ASSERT_EQ(Publish().exitCode, 0);
    const std::string earlier = ReleasePath("vornet_1.zip", 1);
    std::string comment(256, '\0');
    {
        // The comment is kept because the rebuilt package has to pass as the earlier one;
        // otherwise the publish might copy nothing and never reach the check of single entries.
        unzFile zip = unzOpen64(earlier.c_str());
        ASSERT_NE(zip, nullptr);
        comment.resize(static_cast<std::size_t>(
            std::max(0, unzGetGlobalComment(zip, comment.data(), comment.size()))));
        unzClose(zip);
    }
    auto entries = ReadPackage(earlier);
    // Both texts have 8 bytes, and the rebuilt entry gets a CRC that fits its own data, so neither
    // the size nor a test of the package against itself gives it away.
    entries["readme.txt"].content = "read ME\n"; // the size it is listed with, other bytes
    fs::remove(earlier);
    zipFile zip = zipOpen64(earlier.c_str(), APPEND_STATUS_CREATE);
    ASSERT_NE(zip, nullptr);
    // Every entry is deflated here, Engine.dll included, which the publisher had stored. It still
    // counts among the four copied ones, so a copy hangs on the bytes and not on the method.
    for (const auto& [name, entry] : entries) {
        ASSERT_EQ(zipOpenNewFileInZip64(zip, name.c_str(), nullptr, nullptr, 0, nullptr, 0, nullptr,
                                        Z_DEFLATED, 6, 0),
                  ZIP_OK);
        zipWriteInFileInZip(zip, entry.content.data(), static_cast<unsigned>(entry.content.size()));
        zipCloseFileInZip(zip);
    }
    ASSERT_EQ(zipClose(zip, comment.c_str()), ZIP_OK);

    WriteGameFile("stepora_Data/Managed/Game.dll", std::string(30000, 'h'));
    ToolResult publish = Publish();
    ASSERT_EQ(publish.exitCode, 0) << publish.err;
    // Six files less the changed Game.dll and the readme.txt that disagrees leaves four.
    EXPECT_NE(publish.out.find("4 unchanged files copied over"), std::string::npos) << publish.out;
    const auto package = ReadPackage(ReleasePath("vornet_1.zip", 2));
    EXPECT_EQ(package.at("readme.txt").content, "read me\n");
    EXPECT_EQ(package.at("stepora_Data/Managed/Game.dll").content, std::string(30000, 'h'));
}

TEST_F(PublishSiteTest, NewPackageNumberPassesEveryPackageInTheSite) {
    WriteDefaultGame();
    // A package lying in the site's root counts although no manifest names it: the new number is 7
    // + 1 = 8.
    testsupport::WriteHostFile(SitePath("vornet_7.zip"), "someone else's package");
    ToolResult publish = Publish();
    ASSERT_EQ(publish.exitCode, 0) << publish.err;
    EXPECT_EQ(Manifest()["mainmini"], "8");
    EXPECT_EQ(testsupport::ReadHostFile(SitePath("vornet_7.zip")), "someone else's package");
    // The game has not changed since, yet --full makes a new release and takes the next number, 8
    // + 1 = 9.
    ASSERT_EQ(Publish({"--full"}).exitCode, 0);
    EXPECT_EQ(Manifest()["mainmini"], "9");
    // Release and package numbers run apart: release 1 holds package 8.
    EXPECT_TRUE(fs::exists(ReleasePath("vornet_8.zip", 1))) << "in the release before";
}

TEST_F(PublishSiteTest, VersionFileOptionNamesTheManifest) {
    WriteDefaultGame();
    ToolResult publish = Publish({"--version-file", "plok_version.txt"});
    ASSERT_EQ(publish.exitCode, 0) << publish.err;
    EXPECT_EQ(Manifest("plok_version.txt")["mainmini"], "1");
    EXPECT_FALSE(fs::exists(SitePath("version.txt")));
}

// Whatever an earlier manifest holds, the publish reads what it can and writes a good one.
TEST_F(PublishSiteTest, DamagedManifestInTheSiteIsReplaced) {
    // The text mainmini:5 and a newline in UTF-16, low byte first. The zero before the 5 is
    // written with three octal digits, or the 5 would be read as part of the escape.
    static const char kUtf16[] = "m\0a\0i\0n\0m\0i\0n\0i\0:\0005\0\n\0";
    // The length comes from sizeof, less the closing zero, because a constructor that stops at the
    // first zero would keep only the m.
    const std::string utf16(kUtf16, sizeof kUtf16 - 1);
    // None of these yields a usable number: the 50 sits at the end of a line of 3 MiB, and the 5
    // among zero bytes. Numbering therefore starts at 1 each time.
    const std::vector<std::pair<std::string, std::string>> cases{
        {"binary", IncompressibleContent(100000, 7)},
        {"utf16", utf16},
        {"one huge line", std::string(3 << 20, 'x') + "mainmini:50"},
        {"letters", "mainmini:abc\n"},
        {"negative", "mainmini:-4\n"},
    };
    WriteDefaultGame();
    for (const auto& [name, content] : cases) {
        fs::remove_all(SiteDir());
        testsupport::WriteHostFile(SitePath("version.txt"), content);
        ToolResult publish = Publish();
        ASSERT_EQ(publish.exitCode, 0) << name << ": " << publish.err;
        EXPECT_EQ(Manifest()["mainmini"], "1") << name;
        EXPECT_EQ(Manifest().size(), 6u) << name;
    }
}

TEST_F(PublishSiteTest, FolderInPlaceOfTheManifestFailsClearly) {
    WriteDefaultGame();
    fs::create_directories(SitePath("version.txt/inside"));
    ToolResult publish = Publish();
    EXPECT_EQ(publish.exitCode, 1);
    EXPECT_NE(publish.err.find("version.txt"), std::string::npos) << publish.err;
    EXPECT_NE(publish.err.find("folder"), std::string::npos) << publish.err;
    EXPECT_TRUE(fs::exists(SitePath("version.txt/inside")));
}

// A release is written into a folder of its own, so nothing in the live release's
// folder is in the way, and what stands where the new release's folder goes (left by
// an interrupted publish) is removed first.
TEST_F(PublishSiteTest, NothingInTheSiteIsInTheWayOfANewRelease) {
    WriteDefaultGame();
    ASSERT_EQ(Publish().exitCode, 0);
    fs::remove(ReleasePath("readme.txt"));
    // Release 1 now has a folder where the game has a file, while a plain file will stand where
    // the folder of release 2 belongs.
    testsupport::WriteHostFile(ReleasePath("readme.txt/keep"), "a folder where a file was");
    WriteGameFile("readme.txt", "changed\n");
    testsupport::WriteHostFile(SitePath("varnoq-releases/2"), "where release 2 goes");
    ToolResult publish = Publish();
    ASSERT_EQ(publish.exitCode, 0) << publish.err;
    EXPECT_NE(publish.err.find("varnoq-releases/2, a release an interrupted publish never "
                               "finished"),
              std::string::npos)
        << publish.err;
    EXPECT_EQ(LiveRelease(), 2);
    EXPECT_EQ(testsupport::ReadHostFile(ReleasePath("readme.txt")), "changed\n");
    EXPECT_EQ(testsupport::ReadHostFile(ReleasePath("readme.txt/keep", 1)),
              "a folder where a file was");
}

// The live release's own files damaged (garbage for its list and package, a manifest
// copy that is not one): the next release is written whole from the game all the same.
TEST_F(PublishSiteTest, DamagedLiveReleaseDoesNotSpoilTheNextOne) {
    WriteDefaultGame();
    ASSERT_EQ(Publish().exitCode, 0);
    // Only the release's own copies are spoiled. The manifest in the site's root stays whole, so
    // the publish still learns that release 1 is live and writes 2.
    for (const char* name : {"launchmd5.txt", "vornet_1.zip", "version.txt"}) {
        fs::remove(ReleasePath(name));
        testsupport::WriteHostFile(ReleasePath(name), IncompressibleContent(50000, 9));
    }
    WriteGameFile("readme.txt", "changed\n");
    ToolResult publish = Publish();
    ASSERT_EQ(publish.exitCode, 0) << publish.err;
    EXPECT_EQ(LiveRelease(), 2);
    EXPECT_EQ(ReadPackage(ReleasePath("vornet_1.zip")).at("readme.txt").content, "changed\n");
    ASSERT_EQ(UpdateAs("player").exitCode, 0);
    ExpectInstalled("player", GameSnapshot());
}

TEST_F(PublishSiteTest, SymbolicLinksInsideTheGameArePublishedAsTheirTargets) {
    WriteDefaultGame();
    fs::create_symlink("readme.txt", GameDir() + "/readme-link.txt");
    fs::create_directory_symlink("stepora_Data/Managed", GameDir() + "/managed-link");
    ToolResult publish = Publish();
    ASSERT_EQ(publish.exitCode, 0) << publish.err;
    const std::string list = testsupport::ReadHostFile(ReleasePath("launchmd5.txt"));
    // The MD5 is that of the target's content, not of the path the link holds. A linked folder is
    // walked too, its files listed under the link's name.
    EXPECT_NE(list.find("readme-link.txt:" + testsupport::Md5Hex("read me\n")), std::string::npos);
    EXPECT_NE(list.find("managed-link\\Game.dll:"), std::string::npos) << list;
    EXPECT_EQ(testsupport::ReadHostFile(ReleasePath("readme-link.txt")), "read me\n");
}

TEST_F(PublishSiteTest, HelpExplainsTheToolAndSucceeds) {
    ToolResult help = RunTool("varnoq-publish", {"--help"});
    EXPECT_EQ(help.exitCode, 0);
    for (const char* word : {"GAME_DIR", "SITE_DIR", "--cdn", "--version-file", "--full",
                             "launchmd5.txt", "vornet_N.zip"})
        EXPECT_NE(help.out.find(word), std::string::npos) << word;
}

} // namespace
} // namespace tooltest
