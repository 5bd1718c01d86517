// The libcurl the programs link speaks HTTP/2 (nghttp2) and TLS, so a host that offers
// HTTP/2 through ALPN gets it: Debian's build on Linux, the static Schannel build on Windows.
#include <curl/curl.h>

#include <gtest/gtest.h>

TEST(Http2Support, LibcurlSpeaksHttp2OverTls) {
    const curl_version_info_data* info = curl_version_info(CURLVERSION_NOW);
    ASSERT_NE(nullptr, info);
    EXPECT_TRUE(info->features & CURL_VERSION_HTTP2) << info->version;
    EXPECT_TRUE(info->features & CURL_VERSION_SSL) << info->version;
    ASSERT_NE(nullptr, info->nghttp2_version);
    ASSERT_NE(nullptr, info->ssl_version);
}
