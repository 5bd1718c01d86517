// A download with a size limit: the body is counted as stored, after content decoding,
// and the transfer ends as soon as the limit is passed, leaving no file behind.
#include "tests/net/TransferFixture.h"

#include "net/BodyCheck.h"

#include <zlib.h>

#include <curl/curl.h>

using namespace testsupport;

namespace {

// 1 MiB of zeros, gzip-compressed: about a kilobyte on the wire.
std::string GzipOfZeros(size_t size) {
    const std::string plain(size, '\0');
    z_stream stream{};
    // Adding 16 to the window bits of 15 makes zlib write a gzip header and trailer instead of its
    // own wrapper, to match the Content-Encoding the answer names.
    EXPECT_EQ(deflateInit2(&stream, 9, Z_DEFLATED, 15 + 16, 9, Z_DEFAULT_STRATEGY), Z_OK);
    // Asked after deflateInit2 because the bound depends on the stream's settings. With this much
    // room a single Z_FINISH call can reach Z_STREAM_END.
    std::string out(deflateBound(&stream, plain.size()), '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(plain.data()));
    stream.avail_in = static_cast<uInt>(plain.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    EXPECT_EQ(deflate(&stream, Z_FINISH), Z_STREAM_END);
    // The bound is only an upper limit. Without the cut, leftover zero bytes would follow the gzip
    // trailer and be counted in Content-Length.
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return out;
}

struct LimitCase {
    const char* name;
    HttpRoute route;
    size_t limit;
    bool refused;
};

// Found by GoogleTest through the argument's namespace, so it must stay in the same one as
// LimitCase.
void PrintTo(const LimitCase& c, std::ostream* os) {
    *os << c.name;
}

// The size is 64 bits wide so that 1ull << 40 keeps its value.
HttpRoute Generated(uint64_t size, bool chunked) {
    HttpRoute route;
    route.generatedSize = size;
    route.chunked = chunked;
    return route;
}

class DownloadLimitTest : public TransferTest, public ::testing::WithParamInterface<LimitCase> {};

TEST_P(DownloadLimitTest, RefusesWhatPassesTheLimit) {
    const LimitCase& c = GetParam();
    server.SetRoute("/body", c.route);
    BodySizeLimit limit(c.limit);
    const int code = downloader.DownloadFile(UrlOf("body"), Local("out/body"), &limit);
    EXPECT_EQ(code, c.refused ? CURLE_WRITE_ERROR : CURLE_OK);
    // A failed write to disk would give the same curl code, so this shows that the limit was the
    // cause.
    EXPECT_EQ(limit.Exceeded(), c.refused);
    EXPECT_EQ(Exists("out/body"), !c.refused);
}

// The limit itself is allowed: 4096 bytes pass a limit of 4096 and 4097 do not. A chunked answer
// announces no length, so there only the arriving bytes can show the excess.
const LimitCase kLimitCases[] = {
    {"AtTheLimit", Generated(4096, false), 4096, false},
    {"Beyond", Generated(4097, false), 4096, true},
    {"ChunkedBeyond", Generated(4097, true), 4096, true},
    // An endless answer: stopped at the limit, not when the host stops.
    {"Endless", Generated(1ull << 40, true), 1 << 20, true},
};

INSTANTIATE_TEST_SUITE_P(Bodies, DownloadLimitTest, ::testing::ValuesIn(kLimitCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(TransferTest, LimitCountsTheDecodedBody) {
    const std::string gzip = GzipOfZeros(1 << 20);
    ASSERT_LT(gzip.size(), 8192u);
    RawServer raw("HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Encoding: gzip\r\n"
                  "Content-Length: " +
                  std::to_string(gzip.size()) + "\r\nConnection: close\r\n\r\n" + gzip);
    ASSERT_TRUE(raw.Start());
    const std::wstring url = platform::FromUtf8(raw.Url() + "manifest.txt");
    // 65536 lies between the compressed size, below 8192, and the decoded 1048576, so only a count
    // of decoded bytes can pass it.
    BodySizeLimit small(64 * 1024);
    EXPECT_EQ(downloader.DownloadFile(url, Local("out/small"), &small), CURLE_WRITE_ERROR);
    EXPECT_TRUE(small.Exceeded());
    EXPECT_FALSE(Exists("out/small"));
    BodySizeLimit large(2 << 20);
    EXPECT_EQ(downloader.DownloadFile(url, Local("out/large"), &large), CURLE_OK);
    EXPECT_EQ(Stored("out/large"), std::string(1 << 20, '\0'));
}

} // namespace
