// varnoq-publish's release key and signed publishing: the key file, the detached
// signature, the digests and sizes in the manifest, the SHA-256 list, and the release
// number that only grows.
#include "PublishFixture.h"

#include "platform/Ed25519.h"
#include "platform/Sha256.h"
#include "sys/Base64.h"

#include <filesystem>
#include <sys/stat.h>

namespace fs = std::filesystem;

namespace tooltest {
namespace {

// Whether signatureText (base64 line) signs message under publicKeyText (base64).
bool SignatureVerifies(const std::string& publicKeyText, const std::string& message,
                       std::string signatureText) {
    if (!signatureText.empty() && signatureText.back() == '\n')
        signatureText.pop_back();
    std::vector<uint8_t> key, signature;
    if (!DecodeBase64(publicKeyText, key) || !DecodeBase64(signatureText, signature) ||
        key.size() != platform::kEd25519PublicKeySize ||
        signature.size() != platform::kEd25519SignatureSize)
        return false;
    uint8_t rawKey[platform::kEd25519PublicKeySize], rawSignature[platform::kEd25519SignatureSize];
    std::copy(key.begin(), key.end(), rawKey);
    std::copy(signature.begin(), signature.end(), rawSignature);
    return platform::VerifyEd25519Signature(
        rawKey, reinterpret_cast<const uint8_t*>(message.data()), message.size(), rawSignature);
}

class PublishSigningTest : public PublishFixture {
protected:
    // A new key in the test's folder; its public half as printed.
    std::string NewKey(const std::string& name = "release.pem") {
        const ToolResult made = RunTool("varnoq-publish", {"--new-key", m_root / name});
        EXPECT_EQ(made.exitCode, 0) << made.err;
        std::string line = made.out;
        if (!line.empty() && line.back() == '\n')
            line.pop_back();
        return line;
    }
    std::string KeyFile(const std::string& name = "release.pem") const { return m_root / name; }
};

TEST_F(PublishSigningTest, NewKeyIsPrivateNeverReplacedAndPrintsItsPublicHalf) {
    const std::string publicKey = NewKey();
    std::vector<uint8_t> raw;
    ASSERT_TRUE(DecodeBase64(publicKey, raw)) << publicKey;
    EXPECT_EQ(raw.size(), 32u);
    struct stat info {};
    ASSERT_EQ(stat(KeyFile().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    const std::string pem = testsupport::ReadHostFile(KeyFile());
    EXPECT_EQ(pem.rfind("-----BEGIN PRIVATE KEY-----", 0), 0u) << pem;

    const ToolResult again = RunTool("varnoq-publish", {"--new-key", KeyFile()});
    EXPECT_EQ(again.exitCode, 2);
    EXPECT_NE(again.err.find("already exists"), std::string::npos) << again.err;
    EXPECT_EQ(testsupport::ReadHostFile(KeyFile()), pem);

    // Two keys differ; --new-key takes no other arguments.
    EXPECT_NE(NewKey("other.pem"), publicKey);
    EXPECT_EQ(RunTool("varnoq-publish", {"--new-key", m_root / "x.pem", GameDir()}).exitCode, 2);
    EXPECT_FALSE(fs::exists(m_root / "x.pem"));
}

TEST_F(PublishSigningTest, SignedManifestPinsListsAndPackageAndCarriesItsSignature) {
    const std::string publicKey = NewKey();
    WriteDefaultGame();
    const ToolResult publish = Publish({"--sign", KeyFile()});
    ASSERT_EQ(publish.exitCode, 0) << publish.err;
    EXPECT_NE(publish.out.find(publicKey), std::string::npos) << publish.out;

    const std::string manifestText = testsupport::ReadHostFile(SitePath("version.txt"));
    const auto manifest = Manifest();
    const std::string list = testsupport::ReadHostFile(ReleasePath("launchmd5.txt"));
    const std::string shaList = testsupport::ReadHostFile(ReleasePath("launchsha256.txt"));
    const std::string package = testsupport::ReadHostFile(ReleasePath("vornet_1.zip"));
    EXPECT_EQ(manifest.at("release"), "1");
    EXPECT_EQ(manifest.at("launchmd5"), testsupport::Md5Hex(list)) << "old keys as before";
    EXPECT_EQ(manifest.at("launchsize"), std::to_string(list.size()));
    EXPECT_EQ(manifest.at("launchsha256"), Sha256Hex(list));
    EXPECT_EQ(manifest.at("sha256list"), "launchsha256.txt");
    EXPECT_EQ(manifest.at("sha256listsize"), std::to_string(shaList.size()));
    EXPECT_EQ(manifest.at("sha256listsha256"), Sha256Hex(shaList));
    EXPECT_EQ(manifest.at("packagesize"), std::to_string(package.size()));
    EXPECT_EQ(manifest.at("packagesha256"), Sha256Hex(package));

    const std::string signature = testsupport::ReadHostFile(SitePath("version.txt.sig"));
    EXPECT_TRUE(SignatureVerifies(publicKey, manifestText, signature)) << signature;
    EXPECT_FALSE(SignatureVerifies(publicKey, manifestText + "x", signature));

    // The second list: one line per file of the launch list, same order.
    const std::string stepora = testsupport::ReadHostFile(GameDir() + "/stepora.exe");
    EXPECT_NE(shaList.find("stepora.exe:" + Sha256Hex(stepora) + ":" +
                           std::to_string(stepora.size()) + "\n"),
              std::string::npos)
        << shaList;
    const std::string dll = testsupport::ReadHostFile(GameDir() + "/stepora_Data/Managed/Game.dll");
    EXPECT_NE(shaList.find("stepora_Data\\Managed\\Game.dll:" + Sha256Hex(dll) + ":20000\n"),
              std::string::npos);
    EXPECT_EQ(std::count(shaList.begin(), shaList.end(), '\n'),
              std::count(list.begin(), list.end(), '\n'));
}

TEST_F(PublishSigningTest, ReleaseGrowsOnEveryChangeAndOnlyThen) {
    NewKey();
    WriteDefaultGame();
    ASSERT_EQ(Publish({"--sign", KeyFile()}).exitCode, 0);
    const std::string first = testsupport::ReadHostFile(SitePath("version.txt"));
    ASSERT_EQ(Publish({"--sign", KeyFile()}).exitCode, 0);
    EXPECT_EQ(testsupport::ReadHostFile(SitePath("version.txt")), first) << "nothing changed";

    WriteGameFile("readme.txt", "changed\n");
    ASSERT_EQ(Publish({"--sign", KeyFile()}).exitCode, 0);
    EXPECT_EQ(Manifest().at("release"), "2");

    // Unsigned in between (when the operator says so): the signature goes, the number
    // is carried and still grows.
    WriteGameFile("readme.txt", "changed again\n");
    ASSERT_EQ(Publish({"--allow-unsigned"}).exitCode, 0);
    EXPECT_FALSE(fs::exists(SitePath("version.txt.sig")));
    EXPECT_EQ(Manifest().at("release"), "3");
    EXPECT_FALSE(Manifest().contains("launchsha256"));
    ASSERT_EQ(Publish({"--sign", KeyFile()}).exitCode, 0);
    EXPECT_EQ(Manifest().at("release"), "4");
}

TEST_F(PublishSigningTest, UnusableKeyIsRefusedBeforeAnythingIsWritten) {
    WriteDefaultGame();
    testsupport::WriteHostFile(m_root / "garbage.pem", "not a key\n");
    for (const std::string& keyFile : {m_root / "missing.pem", m_root / "garbage.pem"}) {
        const ToolResult publish = Publish({"--sign", keyFile});
        EXPECT_EQ(publish.exitCode, 2) << keyFile;
        EXPECT_NE(publish.err.find(keyFile), std::string::npos) << publish.err;
        EXPECT_FALSE(fs::exists(SiteDir()));
    }
}

// A launcher without a key reads a signed site as before: only new keys were added.
TEST_F(PublishSigningTest, LauncherWithoutKeyInstallsAndUpdatesFromSignedSite) {
    NewKey();
    WriteDefaultGame();
    ASSERT_EQ(Publish({"--sign", KeyFile()}).exitCode, 0);
    ToolResult update = Update();
    ASSERT_EQ(update.exitCode, 0) << update.err;
    ExpectInstalledAsGame();
    WriteGameFile("readme.txt", "changed\n");
    ASSERT_EQ(Publish({"--sign", KeyFile()}).exitCode, 0);
    m_server.ClearRequests();
    update = Update();
    ASSERT_EQ(update.exitCode, 0) << update.err;
    ExpectInstalledAsGame();
    EXPECT_EQ(RequestedPathSet(), (std::set<std::string>{"/version.txt", Served("launchmd5.txt"),
                                                         Served("readme.txt")}));
}

} // namespace
} // namespace tooltest
