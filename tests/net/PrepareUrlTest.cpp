// The URL text handed to libcurl.
#include "net/HttpDownloader.h"

#include <gtest/gtest.h>

namespace {

// Checks PrepareUrl alone, without a transfer, by comparing a table of wide URLs with the exact
// bytes expected.
struct UrlCase {
    const wchar_t* url;
    const char* prepared;
};

// Backslashes are replaced one for one and runs are not merged: two in the second case become two
// slashes.
const UrlCase kCases[] = {
    {L"http://h/a.txt", "http://h/a.txt"},
    {L"http://h\\tovr\\\\launchmd5.txt", "http://h/tovr//launchmd5.txt"},
    {L"http://h/my game/a b.txt", "http://h/my%20game/a%20b.txt"},
    {L"http://h/a%20b.txt?v=1%2B2", "http://h/a%20b.txt?v=1%2B2"},           // % not escaped again
    {L"http://h/x.txt?v=1&a=<b>#f", "http://h/x.txt?v=1&a=<b>#f"},           // nothing else escaped
    {L"http://h/\x6587\x4EF6.txt", "http://h/\xE6\x96\x87\xE4\xBB\xB6.txt"}, // UTF-8
    {L"  ", "%20%20"},
    {L"", ""},
};

} // namespace

TEST(PrepareUrl, SlashesEscapedSpacesThenUtf8) {
    for (const UrlCase& c : kCases)
        EXPECT_EQ(c.prepared, HttpDownloader::PrepareUrl(c.url)) << "url index " << (&c - kCases);
}
