// Windows only, under Wine with a display: the launcher's windows run the update from
// a resource host on 127.0.0.1; the operator page's game-start address then starts
// stepora.exe from the installation with the text after "&gamedata=" as exactly one
// argument, in the installation folder. The page cannot render under Wine, so its
// navigation is handed to the launcher as the control would report it.
#include "platform/Win32Names.h"

#include "platform/Messages.h"
#include "platform/ui/Windowing.h"
#include "tests/support/HttpServer.h"
#include "tests/support/TempDir.h"
#include "tests/support/ZipBuilder.h"
#include "ui/CBGDialog.h"
#include "ui/PageCommands.h"
#include "update/digests/FileMd5.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

// A hang guard only: a launcher that never gets there has failed.
constexpr auto kPatience = std::chrono::seconds(120);

std::string Utf8(const std::wstring& text) {
    const int size =
        ::WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
    std::string out(size > 0 ? size - 1 : 0, '\0');
    if (size > 1)
        ::WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, out.data(), size, nullptr, nullptr);
    return out;
}

std::string ReadWideFile(const std::wstring& path) {
    std::string content;
    if (FILE* file = _wfopen(path.c_str(), L"rb")) {
        char buffer[4096];
        for (size_t got; (got = std::fread(buffer, 1, sizeof buffer, file)) > 0;)
            content.append(buffer, got);
        std::fclose(file);
    }
    return content;
}

// Delivers the UI thread's messages until done() holds (or patience runs out).
template <typename Done> bool PumpUntil(Done done) {
    const auto deadline = Clock::now() + kPatience;
    while (!done()) {
        if (Clock::now() > deadline)
            return false;
        platform::PumpPendingMessages();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

class GameStart : public ::testing::Test {
protected:
    void SetUp() override {
        int argc = 0;
        char** argv = nullptr;
        ASSERT_TRUE(platform::ui::InitWindowing(argc, argv)) << "no display";
        // The probe game travels inside this program as resource 1.
        HRSRC found = ::FindResourceW(nullptr, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(10));
        HGLOBAL loaded = found ? ::LoadResource(nullptr, found) : nullptr;
        ASSERT_TRUE(loaded);
        m_game.assign(static_cast<const char*>(::LockResource(loaded)),
                      ::SizeofResource(nullptr, found));
        ASSERT_FALSE(m_game.empty());
        testsupport::WriteHostFile(m_site / "stepora.exe", m_game);
        const std::string probeUtf8 = m_site / "stepora.exe";
        const std::wstring probe(probeUtf8.begin(), probeUtf8.end());
        std::wstring md5;
        ComputeFileMd5(probe, md5);
        ASSERT_EQ(md5.size(), 32u);
        // A site like the operator's: manifest, launch list and package.
        testsupport::ZipBuilder package(m_site / "vornet_1.zip");
        package.AddFile("stepora.exe", m_game).AddFile("stepora_Data/Managed/build.txt", "1\n");
        ASSERT_TRUE(package.Close());
        testsupport::WriteHostFile(m_site / "launchmd5.txt", "stepora.exe:" + Utf8(md5) + "\n");
        m_server.ServeFolder(m_site.Path());
        ASSERT_TRUE(m_server.Start());
        testsupport::WriteHostFile(
            m_site / "version.txt",
            "mainmini:1\nmainclient:1\nlaunchmd5:1\nfilesize:1\ncdn:" + m_server.Url() + "\n");
        const std::wstring tag =
            std::to_wstring(::GetCurrentProcessId()) + L"-" + std::to_wstring(::GetTickCount64());
        m_folderName = L"varnoq-gamestart-" + tag;
        m_installDir = L"C:\\" + m_folderName;
        const std::string host = m_server.Url();
        m_config.ResourceHost = std::wstring(host.begin(), host.end());
        m_config.VersionFileName = L"version.txt";
        m_config.Path = m_folderName;
        m_config.ServerListPage = L"about:blank";
        m_config.WebRect = Rect{40, 70, 880, 500};
        m_config.APPID = L"100";
    }

    void TearDown() override {
        ::RegDeleteTreeW(HKEY_CURRENT_USER, (L"Software\\PLOK\\Varnoq\\" + m_folderName).c_str());
        std::error_code ignored;
        std::filesystem::remove_all(std::filesystem::path(m_installDir), ignored);
    }

    // One launcher run: the update, then the page's game start with gamedata.
    std::string StartWith(const std::wstring& gamedata) {
        ::DeleteFileW((m_installDir + L"\\game-run.txt").c_str());
        std::string record;
        {
            CBGDialog background(m_config);
            platform::SetMainWindow(&background);
            EXPECT_TRUE(background.Create(nullptr));
            background.ShowWindow(true);
            CVarnoqDownloaderDlg& launcher = background.LauncherDlg();
            if (!PumpUntil([&] { return launcher.IsDownloadComplete(); })) {
                std::string asked;
                for (const auto& request : m_server.Requests())
                    asked += " " + request.target;
                ADD_FAILURE() << "the update did not complete; requests:" << asked;
                platform::SetMainWindow(nullptr);
                return record;
            }
            platform::ui::Navigation navigation;
            navigation.url = m_origin + L"/zudar.php?user=7&gamedata=" + gamedata;
            navigation.mainFrame = true;
            navigation.sourceOrigin = m_origin;
            bool cancel = false;
            launcher.OnBeforeNavigate2(navigation, cancel);
            EXPECT_TRUE(cancel) << "the page stays where it is";
            EXPECT_TRUE(PumpUntil([&] {
                record = ReadWideFile(m_installDir + L"\\game-run.txt");
                return record.find("cwd=") != std::string::npos;
            })) << "the game did not start";
            platform::SetMainWindow(nullptr);
        }
        // The launcher quit after the start: its quit message is this test's to take.
        ::MSG quit;
        while (::PeekMessageW(&quit, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) {
        }
        return record;
    }

    testsupport::TempDir m_site;
    testsupport::HttpServer m_server;
    LauncherConfig m_config;
    // The origin the page's navigations come from and go to.
    std::wstring m_origin = OperatorWebOrigin();
    std::wstring m_folderName;
    std::wstring m_installDir;
    std::string m_game;
};

TEST_F(GameStart, OneArgumentExactlyInTheInstallFolder) {
    const std::wstring cases[] = {
        L"uid=7,key=abc",        L"two words and\ttab", L"a \"quoted\" part",
        L"trailing backslash\\", L"back\\\\\"slash",    L"\u767b\u5f55 data",
    };
    for (const std::wstring& gamedata : cases) {
        SCOPED_TRACE(Utf8(gamedata));
        const std::string record = StartWith(gamedata);
        EXPECT_EQ(record, "argc=1\narg=" + Utf8(gamedata) + "\ncwd=" + Utf8(m_installDir) + "\n");
        if (HasFailure())
            return;
    }
    // Installed once, byte for byte.
    EXPECT_EQ(ReadWideFile(m_installDir + L"\\stepora.exe"), m_game);
}

TEST_F(GameStart, NoGamedataNoArgument) {
    EXPECT_EQ(StartWith(L""), "argc=0\ncwd=" + Utf8(m_installDir) + "\n");
}

// The operator's page on the origin the configuration names commands the launcher.
TEST_F(GameStart, TheConfiguredOriginCommands) {
    m_config.OperatorWebOrigin = L"HTTP://Games.Example.test:9000/";
    m_origin = L"http://games.example.test:9000";
    EXPECT_EQ(StartWith(L"configured"),
              "argc=1\narg=configured\ncwd=" + Utf8(m_installDir) + "\n");
}

} // namespace
