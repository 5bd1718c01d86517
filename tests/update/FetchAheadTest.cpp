// The fetch ahead on the second connection: what it takes from a host, what it leaves
// to the file's own download, and when it stops asking.
#include "update/placement/FetchAhead.h"

#include "platform/Text.h"
#include "tests/support/HttpServer.h"

#include <gtest/gtest.h>

#include <ostream>

using namespace testsupport;

namespace {

class FetchAheadTest : public ::testing::Test {
protected:
    // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs against a
    // server that did not start.
    void SetUp() override { ASSERT_TRUE(server.Start()); }
    // The server's address already ends in a slash, so the leading one of path is dropped. The
    // path must not be empty, or substr throws.
    std::wstring UrlOf(const std::string& path) const {
        return platform::FromUtf8(server.Url() + path.substr(1));
    }
    // One fetch ahead of path, taken at once.
    bool FetchAndTake(const std::string& path, HeldBody& body) {
        ahead.Start(UrlOf(path));
        // Called straight after Start, so Take has to wait for the transfer to end before it can
        // answer.
        return ahead.Take(UrlOf(path), body);
    }

    HttpServer server;
    // Declared after the server and therefore destroyed before it, so a transfer still under way
    // ends while its host exists.
    FetchAhead ahead;
};

// One answer of the host, and whether the fetch ahead may keep it. A row with taken set needs a
// route body, because the test compares against it.
struct AnswerCase {
    const char* name;
    HttpRoute route;
    bool taken;
};

void PrintTo(const AnswerCase& c, std::ostream* out) {
    *out << c.name;
}

class FetchAheadAnswer : public FetchAheadTest, public ::testing::WithParamInterface<AnswerCase> {};

TEST_P(FetchAheadAnswer, TakesOnlyASmallWholeBody) {
    const AnswerCase& c = GetParam();
    server.SetRoute("/f.bin", c.route);
    // A real target for the redirected row: if the redirection were followed, the request would
    // succeed and show up in the count below.
    server.SetBody("/target.bin", "the target");
    HeldBody body;
    EXPECT_EQ(c.taken, FetchAndTake("/f.bin", body));
    EXPECT_EQ(c.taken, body.held);
    if (c.taken)
        EXPECT_EQ(*c.route.body, std::string(body.bytes.begin(), body.bytes.end()));
    else
        EXPECT_TRUE(body.bytes.empty());
    // One request whatever the answer, so a failed fetch ahead is not tried again.
    EXPECT_EQ(1u, server.RequestCount("/f.bin"));
    EXPECT_EQ(0u, server.RequestCount("/target.bin")) << "a redirection was followed";
}

// No body and an empty body are different cases: NotFound passes nullopt, while Empty passes an
// empty string and is taken.
HttpRoute Route(int status, std::optional<std::string> body) {
    HttpRoute route;
    route.status = status;
    route.body = std::move(body);
    return route;
}

// Lets a row adjust its route inside the list of values. The route is copied, and shape is a plain
// function pointer, so the lambdas cannot capture anything.
HttpRoute Shaped(HttpRoute route, void (*shape)(HttpRoute&)) {
    shape(route);
    return route;
}

// The size limit is exclusive: a body of kMinResumableSize - 1 bytes is taken, one byte more is
// refused. A chunked answer is refused however small it is, because it announces no length.
INSTANTIATE_TEST_SUITE_P(
    FetchAhead, FetchAheadAnswer,
    ::testing::Values(
        AnswerCase{"Small", Route(200, std::string(3000, 's')), true},
        AnswerCase{"Empty", Route(200, std::string()), true},
        // A host that compresses text for clients that accept it sends it as it is.
        AnswerCase{"TextTheHostWouldCompress",
                   Shaped(Route(200, std::string(5000, 't')),
                          [](HttpRoute& r) { r.contentType = "text/plain"; }),
                   true},
        AnswerCase{"LargestSmall", Route(200, std::string(kMinResumableSize - 1, 'l')), true},
        AnswerCase{"AtTheResumableSize", Route(200, std::string(kMinResumableSize, 'r')), false},
        AnswerCase{"Large", Shaped(HttpRoute{}, [](HttpRoute& r) { r.generatedSize = 900000; }),
                   false},
        AnswerCase{
            "Unannounced",
            Shaped(Route(200, std::string(2000, 'u')), [](HttpRoute& r) { r.chunked = true; }),
            false},
        AnswerCase{
            "CutShort",
            Shaped(Route(200, std::string(20000, 'c')), [](HttpRoute& r) { r.closeAfter = 7000; }),
            false},
        // libcurl takes the announced length and no more, as for the file's own download.
        AnswerCase{
            "MoreThanAnnounced",
            Shaped(Route(200, std::string(20000, 'm')), [](HttpRoute& r) { r.extraBytes = 100; }),
            true},
        AnswerCase{"NotFound", Route(404, std::nullopt), false},
        AnswerCase{"ServerError", Route(500, std::string("oops")), false},
        AnswerCase{"Redirected",
                   Shaped(HttpRoute{}, [](HttpRoute& r) { r.redirectTo = "/target.bin"; }), false}),
    [](const ::testing::TestParamInfo<AnswerCase>& info) { return std::string(info.param.name); });

TEST_F(FetchAheadTest, TwoFailuresInARowEndTheFetchesAhead) {
    server.SetBody("/small.bin", "small");
    server.SetRoute("/large.bin",
                    Shaped(HttpRoute{}, [](HttpRoute& r) { r.generatedSize = 500000; }));
    HeldBody body;
    // A large body is no failure: it only goes by the first connection.
    EXPECT_FALSE(FetchAndTake("/missing1.bin", body));
    EXPECT_FALSE(FetchAndTake("/large.bin", body));
    // Would be the second failure in a row had the large body not reset the count. The count runs
    // 1, 0, 1, then 0 after small.bin, and reaches 2 only with missing3 and missing4.
    EXPECT_FALSE(FetchAndTake("/missing2.bin", body));
    EXPECT_TRUE(FetchAndTake("/small.bin", body));
    EXPECT_FALSE(ahead.GivenUp());
    EXPECT_FALSE(FetchAndTake("/missing3.bin", body));
    EXPECT_FALSE(FetchAndTake("/missing4.bin", body));
    EXPECT_TRUE(ahead.GivenUp());
    const size_t started = ahead.Started();
    EXPECT_FALSE(FetchAndTake("/small.bin", body));
    // After giving up, Start begins no transfer, so this counter stands still and the host sees no
    // second request for small.bin.
    EXPECT_EQ(started, ahead.Started());
    EXPECT_EQ(1u, server.RequestCount("/small.bin"));
}

TEST_F(FetchAheadTest, AFetchOfAnotherFileIsNotTaken) {
    server.SetBody("/a.bin", "a");
    server.SetBody("/b.bin", "b");
    HeldBody body;
    ahead.Start(UrlOf("/a.bin"));
    // Asking for another address fails and also discards the fetch of a.bin, which is why the next
    // Take fails even with the right address.
    EXPECT_FALSE(ahead.Take(UrlOf("/b.bin"), body));
    EXPECT_FALSE(body.held);
    EXPECT_FALSE(ahead.Take(UrlOf("/a.bin"), body)) << "taken once only";
    // The mismatch does not end the fetches ahead: a new Start works as usual.
    EXPECT_TRUE(FetchAndTake("/b.bin", body));
    EXPECT_EQ("b", std::string(body.bytes.begin(), body.bytes.end()));
}

TEST_F(FetchAheadTest, AStalledHostIsLeftWhenTheFetchAheadEnds) {
    HttpRoute slow = Route(200, std::string(100, 'x'));
    slow.delayMs = 60000;
    server.SetRoute("/slow.bin", slow);
    {
        // A local object in its own scope, so that its destructor runs inside the test while the
        // host is still holding back its answer.
        FetchAhead local;
        local.Start(UrlOf("/slow.bin"));
        // The destructor stops the transfer within about a second, not a minute.
    }
    SUCCEED();
}

} // namespace
