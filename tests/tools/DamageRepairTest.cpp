// Damage found and repaired in the same run, with and without a release key: installed
// files cut to zero (what a power cut right after a run leaves), replaced with the same
// size and another time, touched; and the engine's records emptied or garbled, which
// count as damage (the list is fetched and every file checked), never as "nothing to
// check".
#include "PublishFixture.h"

#include <filesystem>
#include <functional>
#include <sys/stat.h>

namespace fs = std::filesystem;

namespace tooltest {
namespace {

const char* const kGameFiles[] = {"stepora.exe", "stepora_Data/Managed/Game.dll",
                                  "stepora_Data/Managed/Engine.dll", "readme.txt"};

struct DamageCase {
    const char* name;
    std::function<void(const std::string& install)> damage;
    // Single game files the repairing run must fetch (the list aside); -1: any number.
    int fetchedFiles;
    bool listFetched;
};

void PrintTo(const DamageCase& c, std::ostream* os) {
    *os << c.name;
}

// A request's path below the release's own folder ("/varnoq-releases/<n>/a" as "/a"):
// what is asked for, wherever the site keeps the release.
std::string WithinRelease(const std::string& path) {
    const std::string releases = "/varnoq-releases/";
    if (path.rfind(releases, 0) != 0)
        return path;
    const size_t slash = path.find('/', releases.size());
    return slash == std::string::npos ? path : path.substr(slash);
}

void SetTime(const std::string& path, int secondsAgo) {
    fs::last_write_time(path, fs::file_time_type::clock::now() - std::chrono::seconds(secondsAgo));
}

const DamageCase kCases[] = {
    {"EveryFileCutToZero",
     [](const std::string& install) {
         for (const char* file : kGameFiles)
             fs::resize_file(install + "/" + file, 0);
     },
     4, true},
    {"SameSizeOtherContentOtherTime",
     [](const std::string& install) {
         const std::string path = install + "/stepora_Data/Managed/Game.dll";
         testsupport::WriteHostFile(path, std::string(20000, 'X'));
         SetTime(path, 3600);
     },
     1, true},
    {"CutShort",
     [](const std::string& install) {
         fs::resize_file(install + "/stepora_Data/Managed/Engine.dll", 1000);
     },
     1, true},
    {"TouchedButRight", [](const std::string& install) { SetTime(install + "/readme.txt", 7200); },
     0, false},
    {"EmptyFileRecord",
     [](const std::string& install) {
         testsupport::WriteHostFile(install + "/varnoq-files.txt", "");
         fs::resize_file(install + "/readme.txt", 0);
     },
     1, true},
    {"GarbageFileRecord",
     [](const std::string& install) {
         testsupport::WriteHostFile(install + "/varnoq-files.txt",
                                    std::string("\0\xff\xfe garbage:1:2\n", 15));
     },
     0, true},
    {"FileRecordDeleted",
     [](const std::string& install) { fs::remove(install + "/varnoq-files.txt"); }, 0, true},
    {"EmptySavedList",
     [](const std::string& install) { testsupport::WriteHostFile(install + "/launchmd5.txt", ""); },
     -1, true},
    {"GarbageSavedList",
     [](const std::string& install) {
         testsupport::WriteHostFile(install + "/launchmd5.txt", std::string("\x01\x02\xff\n\n", 5));
         fs::resize_file(install + "/stepora.exe", 0);
     },
     -1, true},
};

// The default game published with or without a release key, and a launcher configured
// to match.
class KeyedGameFixture : public PublishFixture {
protected:
    void SetUpKeyed(bool withKey) {
        PublishFixture::SetUp();
        m_signed = withKey;
        if (m_signed) {
            const ToolResult made =
                RunTool("varnoq-publish", {"--new-key", m_root / "release.pem"});
            ASSERT_EQ(made.exitCode, 0) << made.err;
            m_key = made.out.substr(0, made.out.find('\n'));
        }
        testsupport::WriteHostFile(m_root / "launcher/config_plok.ini",
                                   "ResourceHost=" + m_server.Url() +
                                       "\nVersionFileName=version.txt\nPath=tovr\n" +
                                       (m_signed ? "ReleaseKey=" + m_key + "\n" : ""));
    }

    bool Signed() const { return m_signed; }

    ToolResult PublishGame() {
        std::vector<std::string> args;
        if (Signed())
            args = {"--sign", m_root / "release.pem"};
        return Publish(args);
    }

    void InstallGame() {
        WriteDefaultGame();
        ASSERT_EQ(PublishGame().exitCode, 0);
        const ToolResult installed = Update();
        ASSERT_EQ(installed.exitCode, 0) << installed.err;
        ASSERT_TRUE(fs::exists(InstallDir() + "/varnoq-files.txt"));
    }

    size_t GameFileRequests() const {
        size_t count = 0;
        for (const std::string& path : RequestedPaths())
            for (const char* file : kGameFiles)
                if (WithinRelease(path) == "/" + std::string(file))
                    ++count;
        return count;
    }

    std::set<std::string> RequestedWithinRelease() const {
        std::set<std::string> paths;
        for (const std::string& path : RequestedPaths())
            paths.insert(WithinRelease(path));
        return paths;
    }

    ToolResult UpdateWith(const std::vector<std::string>& extra) {
        std::vector<std::string> args{"--config", m_root / "launcher/config_plok.ini"};
        args.insert(args.end(), extra.begin(), extra.end());
        return RunTool("varnoq-update", args,
                       {{"HOME", m_root / "home"},
                        {"TMP", m_root / "tmp"},
                        {"VARNOQ_DRIVES", "D=" + (m_root / "d") + ":fixed:100G"},
                        {"VARNOQ_REGISTRY", m_root / "registry"},
                        {"VARNOQ_MESSAGEBOX", "ok"}});
    }

    bool m_signed = false;
    std::string m_key;
};

class DamageRepairTest : public KeyedGameFixture,
                         public ::testing::WithParamInterface<std::tuple<DamageCase, bool>> {
protected:
    void SetUp() override { SetUpKeyed(std::get<1>(GetParam())); }
};

TEST_P(DamageRepairTest, RepairedInOneRun) {
    const DamageCase& c = std::get<0>(GetParam());
    InstallGame();

    c.damage(InstallDir());
    m_server.ClearRequests();
    const ToolResult repaired = Update();

    EXPECT_EQ(repaired.exitCode, 0) << repaired.err;
    ExpectInstalledAsGame();
    const std::set<std::string> requested = RequestedWithinRelease();
    // A signed run fetches its lists anyway.
    EXPECT_EQ(requested.contains("/launchmd5.txt"), c.listFetched || Signed());
    if (c.fetchedFiles >= 0) {
        EXPECT_EQ(GameFileRequests(), static_cast<size_t>(c.fetchedFiles));
        EXPECT_FALSE(requested.contains("/vornet_1.zip"));
    }

    // The record describes the repaired installation again: the next start fetches
    // nothing but the manifest (and its signature and the key statement).
    m_server.ClearRequests();
    const ToolResult after = Update();
    EXPECT_EQ(after.exitCode, 0) << after.err;
    EXPECT_EQ(RequestedWithinRelease(),
              Signed()
                  ? (std::set<std::string>{"/version.txt", "/version.txt.sig", "/varnoq-keys.txt",
                                           "/launchmd5.txt", "/launchsha256.txt"})
                  : (std::set<std::string>{"/version.txt"}));
}

INSTANTIATE_TEST_SUITE_P(Cases, DamageRepairTest,
                         ::testing::Combine(::testing::ValuesIn(kCases), ::testing::Bool()),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name) +
                                    (std::get<1>(info.param) ? "_Signed" : "_Unsigned");
                         });

// A file damaged while its record still vouches for it (here the record rewritten to the
// damaged file's stamp, as a disk that returns other bytes would leave it): a plain run
// trusts the record; --repair hashes every file, fetches the damaged one again in the
// same run and says which.
class RepairOptionTest : public KeyedGameFixture, public ::testing::WithParamInterface<bool> {
protected:
    void SetUp() override { SetUpKeyed(GetParam()); }
};

TEST_P(RepairOptionTest, RepairChecksEveryDigestAndFetchesTheDamagedFile) {
    InstallGame();
    const std::string dll = InstallDir() + "/stepora_Data/Managed/Game.dll";
    testsupport::WriteHostFile(dll, std::string(20000, 'Z'));
    // The damaged file's stamp, as the record writes it.
    struct stat st {};
    ASSERT_EQ(::stat(dll.c_str(), &st), 0);
    const auto ns = [](const timespec& t) {
        return std::to_string(int64_t{t.tv_sec} * 1000000000 + t.tv_nsec);
    };
    const std::string stamp = std::to_string(st.st_size) + ":" + ns(st.st_mtim) + ":" +
                              ns(st.st_ctim) + ":" + std::to_string(st.st_dev) + ":" +
                              std::to_string(st.st_ino);
    std::string record = testsupport::ReadHostFile(InstallDir() + "/varnoq-files.txt");
    const std::string key = "stepora_Data\\Managed\\Game.dll:";
    const size_t line = record.find(key);
    ASSERT_NE(line, std::string::npos) << record;
    const size_t stampAt = line + key.size() + 33;
    record.replace(stampAt, record.find('\n', stampAt) - stampAt, stamp);
    testsupport::WriteHostFile(InstallDir() + "/varnoq-files.txt", record);

    m_server.ClearRequests();
    const ToolResult repaired = UpdateWith({"--repair"});
    EXPECT_EQ(repaired.exitCode, 0) << repaired.err;
    ExpectInstalledAsGame();
    EXPECT_EQ(GameFileRequests(), 1u);
    EXPECT_NE(repaired.err.find("repair: fetched again: stepora_Data\\Managed\\Game.dll"),
              std::string::npos)
        << repaired.err;
    EXPECT_NE(repaired.err.find("repair: 1 file(s) were missing or damaged, all fetched again"),
              std::string::npos)
        << repaired.err;

    // Nothing left to repair.
    const ToolResult again = UpdateWith({"--repair"});
    EXPECT_EQ(again.exitCode, 0) << again.err;
    EXPECT_NE(again.err.find("repair: 0 file(s) were missing or damaged"), std::string::npos)
        << again.err;
}

INSTANTIATE_TEST_SUITE_P(Keys, RepairOptionTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Signed" : "Unsigned"; });

} // namespace
} // namespace tooltest
