#pragma once
// A served folder on a real HTTP server, a folder for downloads, recorded message boxes
// and a downloader, for the transfer tests.
#include "net/HttpDownloader.h"
#include "platform/Paths.h"
#include "platform/Text.h"
#include "tests/support/HttpServer.h"
#include "tests/support/TempDir.h"
#include "tests/sys/Sandbox.h"

#include <gtest/gtest.h>

#include <string>

namespace testsupport {

class TransferTest : public ::testing::Test {
protected:
    void SetUp() override {
        server.ServeFolder(dir / "www");
        ASSERT_TRUE(server.Start());
    }

    // Windows form of a host path below the test folder.
    std::wstring Local(const std::string& relative) const {
        return platform::FromHostPath(dir / relative);
    }
    std::wstring UrlOf(const std::string& relative) const {
        return platform::FromUtf8(server.Url() + relative);
    }
    std::string NarrowUrl(const std::string& relative) const { return server.Url() + relative; }
    void Publish(const std::string& relative, const std::string& content) const {
        WriteHostFile(dir / ("www/" + relative), content);
    }
    std::string Stored(const std::string& relative) const { return ReadHostFile(dir / relative); }
    bool Exists(const std::string& relative) const { return HostExists(dir / relative); }

    static std::wstring FailureText(int code, const std::string& url) {
        return L"curl download failed! errorno is " + std::to_wstring(code) + L", error url is " +
               platform::FromUtf8(url);
    }

    TempDir dir;
    HttpServer server;
    MessageBoxRecorder boxes;
    HttpDownloader downloader;
};

} // namespace testsupport
