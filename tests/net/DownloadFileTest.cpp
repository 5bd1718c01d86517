// DownloadFile against a real HTTP server on 127.0.0.1.
#include "tests/net/ProcessLog.h"
#include "tests/net/TransferFixture.h"
#include "tests/support/ZipBuilder.h"

#include "platform/Files.h"

#include <cstdlib>
#include <filesystem>
#include <utility>
#include <vector>

using namespace testsupport;

namespace {

// Registered before main runs the tests; two tests below search the log for their messages.
const bool g_processLog = RegisterProcessLog();

// A route to serve and the exact bytes that the stored file must hold.
struct BodyCase {
    const char* name;
    HttpRoute route;
    std::string expected;
};

HttpRoute Fixed(const std::string& body, const std::string& type = "application/octet-stream") {
    HttpRoute route;
    route.body = body;
    route.contentType = type;
    return route;
}

// The size alone describes the body; the matching expectation comes from GeneratedContent with the
// same size.
HttpRoute Generated(uint64_t size, bool chunked) {
    HttpRoute route;
    route.generatedSize = size;
    route.chunked = chunked;
    return route;
}

std::vector<BodyCase> BodyCases() {
    // 20000 equal characters shrink greatly under compression, so a file that kept the encoded
    // form would differ plainly from this text. The binary case passes its length, 7, because a
    // bare literal would end at the NUL after "a".
    const std::string text(20000, 't');
    return {
        {"empty", Fixed(""), ""},
        {"binary with NUL and CR LF", Fixed(std::string("a\0b\r\nc\xff", 7)),
         std::string("a\0b\r\nc\xff", 7)},
        {"large with length", Generated(3 << 20, false), GeneratedContent(3 << 20)},
        {"large chunked", Generated(1 << 20, true), GeneratedContent(1 << 20)},
        // text/* is compressed by the server when offered; the file holds the plain text.
        {"compressed text", Fixed(text, "text/plain"), text},
    };
}

} // namespace

TEST_F(TransferTest, StoresTheBodyExactlyAsServed) {
    for (const BodyCase& c : BodyCases()) {
        SCOPED_TRACE(c.name);
        // All cases share one route and one destination, so each download also replaces the file
        // of the case before, for instance 3 MiB by 1 MiB.
        server.SetRoute("/body", c.route);
        EXPECT_EQ(0, downloader.DownloadFile(UrlOf("body"), Local("out.bin")));
        // Only the size is printed on a mismatch, as the bodies run to megabytes.
        EXPECT_TRUE(Stored("out.bin") == c.expected) << "size " << Stored("out.bin").size();
    }
    // A successful download must not show any message box.
    EXPECT_TRUE(boxes.Texts().empty());
}

TEST_F(TransferTest, OffersEveryContentEncodingAndSendsPlainGets) {
    Publish("a.txt", "A");
    ASSERT_EQ(0, downloader.DownloadFile(UrlOf("a.txt"), Local("a.txt")));
    const auto requests = server.Requests();
    ASSERT_EQ(1u, requests.size());
    EXPECT_EQ("GET", requests[0].method);
    const std::string offered = requests[0].Header("Accept-Encoding");
    EXPECT_NE(std::string::npos, offered.find("gzip")) << offered;
    EXPECT_NE(std::string::npos, offered.find("deflate")) << offered;
    // The file is asked for whole: no byte range, and no cookie either.
    EXPECT_EQ("", requests[0].Header("Range"));
    EXPECT_EQ("", requests[0].Header("Cookie"));
}

TEST_F(TransferTest, ReplacesAnExistingFile) {
    // 5000 old bytes against 3 new ones: a destination that was not truncated would keep a visible
    // tail.
    WriteHostFile(dir / "dest/f.txt", std::string(5000, 'o'));
    Publish("f.txt", "new");
    EXPECT_EQ(0, downloader.DownloadFile(UrlOf("f.txt"), Local("dest/f.txt")));
    EXPECT_EQ("new", Stored("dest/f.txt"));
}

TEST_F(TransferTest, CreatesMissingFoldersOfTheDestination) {
    Publish("data/map.dat", "map");
    // Folders joined by plain concatenation carry doubled backslashes.
    const std::wstring path = Local("inst") + L"\\\\data\\deep\\map.dat";
    // None of "inst", "data" and "deep" is created by the test, and the doubled backslash must
    // count as a single separator.
    EXPECT_EQ(0, downloader.DownloadFile(UrlOf("data/map.dat"), path));
    EXPECT_EQ("map", Stored("inst/data/deep/map.dat"));
}

#ifndef _WIN32 // the drive table is the Linux stand-in's setting
TEST_F(TransferTest, WorksOnADriveLetterPath) {
    // Maps drive D: to the temporary folder, so D:\tovr\\launchmd5.txt is looked up below as
    // tovr/launchmd5.txt. The mapping has to be in place while the download runs.
    EnvScope drives("VARNOQ_DRIVES", "D=" + dir.Path() + ":fixed");
    Publish("launchmd5.txt", "list");
    EXPECT_EQ(0, downloader.DownloadFile(UrlOf("launchmd5.txt"), L"D:\\tovr\\\\launchmd5.txt"));
    EXPECT_EQ("list", Stored("tovr/launchmd5.txt"));
}
#endif

TEST_F(TransferTest, HttpErrorStatusGives22TheEffectiveUrlAndNoFile) {
    for (int status : {404, 403, 500, 503}) {
        SCOPED_TRACE(status);
        server.SetStatus("/missing.txt", status);
        // Written anew in each pass, because the pass before has removed it.
        WriteHostFile(dir / "old.txt", "stale"); // also an older file of that name goes
        const int code = downloader.DownloadFile(UrlOf("missing.txt"), Local("old.txt"));
        EXPECT_EQ(22, code);
        EXPECT_FALSE(Exists("old.txt"));
    }
    const auto texts = boxes.Texts();
    // Four statuses, four messages. Their texts are equal, since the message carries 22, libcurl's
    // code for an HTTP error, and not the status itself.
    ASSERT_EQ(4u, texts.size());
    for (const auto& text : texts)
        EXPECT_EQ(FailureText(22, NarrowUrl("missing.txt")), text);
    // The text shown in the box must also be in the log, converted to UTF-8.
    EXPECT_NE(std::string::npos, ProcessLogContents().find(
                                     platform::ToUtf8(FailureText(22, NarrowUrl("missing.txt")))));
    EXPECT_FALSE(boxes.Boxes()[0].caption.empty());
}

TEST_F(TransferTest, FollowsRedirectionsAndStoresTheFinalBody) {
    Publish("new/file.bin", "final body");
    // The chain has two hops, /old/file.bin to /hop to /new/file.bin; the first target is a bare
    // path and the second a full address, so both forms of redirection are followed.
    server.SetRedirect("/old/file.bin", "/hop");
    server.SetRedirect("/hop", NarrowUrl("new/file.bin"), 301);
    EXPECT_EQ(0, downloader.DownloadFile(UrlOf("old/file.bin"), Local("file.bin")));
    EXPECT_EQ("final body", Stored("file.bin"));
    EXPECT_EQ(1u, server.RequestCount("/new/file.bin"));
}

TEST_F(TransferTest, FailingRedirectionNamesTheFinalUrl) {
    server.SetRedirect("/moved.txt", "/gone.txt");
    EXPECT_EQ(22, downloader.DownloadFile(UrlOf("moved.txt"), Local("moved.txt")));
    EXPECT_FALSE(Exists("moved.txt"));
    // The message names the address that failed, gone.txt, and not the moved.txt that was asked
    // for.
    EXPECT_EQ(std::vector<std::wstring>{FailureText(22, NarrowUrl("gone.txt"))}, boxes.Texts());
}

TEST_F(TransferTest, RedirectionLoopEndsWithTooManyRedirects) {
    // The route points to itself, so only a limit on redirections ends the transfer; 47 is
    // libcurl's code for exceeding it.
    server.SetRedirect("/loop", "/loop");
    EXPECT_EQ(47, downloader.DownloadFile(UrlOf("loop"), Local("loop.bin")));
    EXPECT_FALSE(Exists("loop.bin"));
    // 31 is the first request plus 30 followed redirections.
    EXPECT_LE(server.RequestCount("/loop"), 31u);
}

TEST_F(TransferTest, OnlyHttpSchemesAreFetched) {
    // The file really exists, so if the file scheme were accepted, copy.txt would appear with its
    // content.
    WriteHostFile(dir / "secret.txt", "local secret");
    // file:///tmp/... here, file:///C:/... on Windows.
    const std::string secret = dir / "secret.txt";
    const std::string fileUrl = "file://" + std::string(secret[0] == '/' ? "" : "/") + secret;
    server.SetRedirect("/to-file", fileUrl);
    // Unsupported protocol; the Windows build's libcurl has no file scheme at all, so
    // there a redirection to one is a malformed address.
#ifdef _WIN32
    const int redirectedCode = 3;
#else
    const int redirectedCode = 1;
#endif
    // The local file is tried in two ways, named directly and reached through a redirection from
    // an HTTP address; both must be refused.
    for (const auto& [url, code] :
         {std::pair{platform::FromUtf8(fileUrl), 1}, std::pair{UrlOf("to-file"), redirectedCode}}) {
        SCOPED_TRACE(platform::ToUtf8(url));
        EXPECT_EQ(code, downloader.DownloadFile(url, Local("copy.txt")));
        EXPECT_FALSE(Exists("copy.txt"));
    }
}

TEST_F(TransferTest, RefusedConnectionGivesItsCodeAndUrl) {
    HttpServer closed;
    ASSERT_TRUE(closed.Start());
    const std::string url = closed.Url() + "x.txt";
    // Starting and then stopping a server yields an address on which that server no longer
    // listens, so the connection is refused and libcurl reports 7.
    closed.Stop();
    EXPECT_EQ(7, downloader.DownloadFile(platform::FromUtf8(url), Local("x.txt")));
    EXPECT_FALSE(Exists("x.txt"));
    EXPECT_EQ(std::vector<std::wstring>{FailureText(7, url)}, boxes.Texts());
}

TEST_F(TransferTest, MalformedUrlIsReportedWithItsCode) {
    EXPECT_EQ(3, downloader.DownloadFile(L"", Local("x.txt")));
    EXPECT_FALSE(Exists("x.txt"));
    ASSERT_EQ(1u, boxes.Texts().size());
    // Compares the start of the message only, up to and including the code.
    EXPECT_EQ(0u, boxes.Texts()[0].rfind(L"curl download failed! errorno is 3", 0));
}

TEST_F(TransferTest, UrlIsRequestedWithSlashesAndEscapedSpacesOnly) {
    // Published with plain spaces, although the request line checked below carries them as %20.
    Publish("my folder/file one.txt", "spaced");
    // A host joined to a folder path: backslashes and spaces; a % already escaped stays.
    const std::wstring url = UrlOf("") + L"my folder\\file one.txt?v=1%2B2 3";
    EXPECT_EQ(0, downloader.DownloadFile(url, Local("got.txt")));
    EXPECT_EQ("spaced", Stored("got.txt"));
    const auto requests = server.Requests();
    ASSERT_EQ(1u, requests.size());
    // The backslash has become a slash and each space %20, in the query too. The %2B stays as it
    // was; escaping its percent sign again would give %252B.
    EXPECT_EQ("/my%20folder/file%20one.txt?v=1%2B2%203", requests[0].target);
}

// What was there before is not the answer: the caller would read it as what the host sent.
TEST_F(TransferTest, DestinationThatCannotBeOpenedIsAWriteError) {
    Publish("f.txt", "body");
    WriteHostFile(dir / "locked.txt", "kept");
    ASSERT_TRUE(platform::SetFileReadOnly(Local("locked.txt"), true));
    // A folder at the destination path is the second way in which opening for writing fails; it
    // must still be there afterwards.
    std::filesystem::create_directories(dir / "folder.txt");

    EXPECT_EQ(23, downloader.DownloadFile(UrlOf("f.txt"), Local("locked.txt"))); // write error
    // Unlike a failed transfer to a writable path, this one leaves the existing file with its
    // content.
    EXPECT_EQ("kept", Stored("locked.txt"));
    EXPECT_EQ(23, downloader.DownloadFile(UrlOf("f.txt"), Local("folder.txt")));
    EXPECT_TRUE(std::filesystem::is_directory(dir / "folder.txt"));
    // One message for each of the two failed downloads.
    EXPECT_EQ(2u, boxes.Texts().size());
    const std::string log = ProcessLogContents();
    EXPECT_NE(std::string::npos,
              log.find("write to local file error  : " + platform::ToUtf8(Local("locked.txt"))));
}

#if defined(__SANITIZE_ADDRESS__)
// GCC announces AddressSanitizer with a macro, Clang through __has_feature. The latter is tested
// in a nested #if, because a compiler without it could not parse the call in the same condition.
#define VARNOQ_UNDER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VARNOQ_UNDER_ASAN 1
#endif
#endif
#ifndef VARNOQ_UNDER_ASAN
// Defined as 0 and not left undefined, so the test below can use the name in a plain #if.
#define VARNOQ_UNDER_ASAN 0
#endif

namespace {

// Peak resident memory of this process so far, in KiB (0 when unknown).
long PeakResidentKiB() {
    // VmHWM is the high-water mark that Linux keeps for a process. Where the text is not found the
    // function gives 0, and the growth computed below is then 0 as well.
    const std::string status = ReadHostFile("/proc/self/status");
    const size_t at = status.find("VmHWM:");
    // The 6 skips "VmHWM:"; strtol then passes over the blanks and stops at the unit behind the
    // number.
    return at == std::string::npos ? 0 : std::strtol(status.c_str() + at + 6, nullptr, 10);
}

} // namespace

TEST_F(TransferTest, LargeBodyIsStreamedToDiskNotHeld) {
#if VARNOQ_UNDER_ASAN
    GTEST_SKIP() << "AddressSanitizer keeps freed memory in quarantine";
#endif
    const uint64_t size = 96ull << 20;
    HttpRoute route;
    route.generatedSize = size;
    server.SetRoute("/huge.bin", route);
    // Taken just before the transfer, so that what the process had used up to then is not counted
    // as growth.
    const long before = PeakResidentKiB();
    ASSERT_EQ(0, downloader.DownloadFile(UrlOf("huge.bin"), Local("huge.bin")));
    const long growth = PeakResidentKiB() - before;
    // Asks for the file's size instead of reading its 96 MiB, and does so after the growth has
    // been measured.
    EXPECT_EQ(size, HostFileSize(dir / "huge.bin"));
    // 32 * 1024 KiB is 32 MiB, a third of the body: room for buffers, but not for holding all of
    // it.
    EXPECT_LT(growth, 32 * 1024) << "peak memory grew by " << growth << " KiB";
}
