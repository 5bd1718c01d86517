#include "ui/WebOrigin.h"

#include <gtest/gtest.h>

namespace {

TEST(WebOrigin, OriginsOfAddresses) {
    const std::pair<std::wstring, std::wstring> cases[] = {
        {L"http://127.0.0.1:8472/page.html?x=1#top", L"http://127.0.0.1:8472"},
        {L"HTTP://Example.COM:80/zudar.php", L"http://example.com"},
        {L"https://a.example:443", L"https://a.example"},
        {L"https://a.example:8443/", L"https://a.example:8443"},
        {L"http://user:secret@host.example:81/x", L"http://host.example:81"},
        {L"http://[::1]:8080/x", L"http://[::1]:8080"},
        {L"http://host.example?q", L"http://host.example"},
        {L"about:blank", L""},
        {L"file:///C:/game/page.html", L""},
        {L"javascript:alert(1)", L""},
        {L"http:///nohost", L""},
        {L"http:no-slashes", L""},
        {L"", L""},
    };
    for (const auto& [url, origin] : cases)
        EXPECT_EQ(WebOriginOf(url), origin) << std::string(url.begin(), url.end());
}

TEST(WebOrigin, WebAddresses) {
    for (const wchar_t* url : {L"http://a", L"HTTPS://a", L"http:x"})
        EXPECT_TRUE(IsWebAddress(url)) << url;
    for (const wchar_t* url : {L"file:///C:/x", L"res://ieframe.dll/x", L"ftp://a", L"httpx://a",
                               L"about:blank", L"/relative", L""})
        EXPECT_FALSE(IsWebAddress(url)) << url;
}

} // namespace
