// The signed facts of a manifest and the SHA-256 list: anything malformed is refused by
// name, never read as a default.
#include "update/signed/SignedManifest.h"
#include "platform/Paths.h"
#include "tests/support/TempDir.h"
#include "update/signed/SignedFileList.h"

#include <gtest/gtest.h>

namespace {

// 64 hex digits make 32 bytes, so each pair "aa" reads as 0xaa.
const std::wstring kSha(64, L'a');
// One digit short of a digest. It lives at file scope because the case table keeps only its
// c_str() pointer.
const std::wstring kShortSha(63, L'a');

// The valid baseline: each refusal case spoils one entry of it, so only that key can be the
// problem. The digests use different digits, so a swapped pair would show, and the capital B needs
// upper-case hex to be accepted.
KeyValueMap CompleteManifest() {
    return {{L"release", L"12"},         {L"launchsize", L"100"},
            {L"launchsha256", kSha},     {L"sha256list", L"launchsha256.txt"},
            {L"sha256listsize", L"200"}, {L"sha256listsha256", std::wstring(64, L'B')},
            {L"packagesize", L"300"},    {L"packagesha256", std::wstring(64, L'0')}};
}

TEST(SignedManifest, CompleteEntriesAreRead) {
    SignedManifest signedManifest;
    std::wstring problem;
    ASSERT_TRUE(ReadSignedManifest(CompleteManifest(), signedManifest, problem)) << problem;
    EXPECT_EQ(signedManifest.release, 12);
    EXPECT_EQ(signedManifest.launchList.size, 100u);
    EXPECT_EQ(signedManifest.launchList.sha256[0], 0xaa);
    EXPECT_EQ(signedManifest.sha256ListName, L"launchsha256.txt");
    // Index 31 is the last byte, so this shows the whole digest was converted.
    EXPECT_EQ(signedManifest.sha256List.sha256[31], 0xbb);
    EXPECT_EQ(signedManifest.package.size, 300u);
}

TEST(SignedManifest, MissingOrMalformedEntryIsNamed) {
    // The launchsize value has 20 digits and exceeds the largest 64-bit number, so overflow is
    // refused too. The sha256list values show that only a plain file name is taken.
    const struct {
        const wchar_t* key;
        const wchar_t* value; // nullptr: the entry is removed
    } cases[] = {
        {L"release", nullptr},
        {L"release", L"-1"},
        {L"release", L" 3"},
        {L"release", L"3x"},
        {L"release", L""},
        {L"launchsize", L"99999999999999999999"},
        {L"launchsha256", L"abc"},
        {L"launchsha256", nullptr},
        {L"sha256list", L"..\\evil.txt"},
        {L"sha256list", L"a/b.txt"},
        {L"sha256list", L".."},
        {L"sha256list", L"x:y"},
        {L"sha256listsize", L"+5"},
        {L"packagesha256", kShortSha.c_str()},
        {L"packagesize", nullptr},
    };
    for (const auto& c : cases) {
        KeyValueMap manifest = CompleteManifest();
        // An empty string stays in the map as a present but empty value, a different case from a
        // removed key.
        if (c.value)
            manifest[c.key] = c.value;
        else
            manifest.erase(c.key);
        SignedManifest signedManifest;
        std::wstring problem;
        EXPECT_FALSE(ReadSignedManifest(manifest, signedManifest, problem)) << c.key;
        EXPECT_EQ(problem, c.key);
    }
}

TEST(SignedFileList, LinesWithoutDigestAndSizeAreRefused) {
    testsupport::TempDir dir;
    const std::string sha(64, 'c');
    // The line without a colon is skipped rather than refused, so one entry remains.
    testsupport::WriteHostFile(dir / "good.txt", "a\\b.dll:" + sha + ":12\nno colon\n");
    SignedFileList list;
    std::wstring problem;
    ASSERT_TRUE(ReadSignedFileList(platform::FromHostPath(dir / "good.txt"), list, problem));
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list.at(L"a\\b.dll").size, 12u);
    // In turn: no size field, an empty size, a digest that is not hex, a field too many, a
    // negative size.
    for (const std::string& line : {"x:" + sha, "x:" + sha + ":", std::string("x:zz:1"),
                                    "x:" + sha + ":1:2", "x:" + sha + ":-1"}) {
        testsupport::WriteHostFile(dir / "bad.txt", line + "\n");
        EXPECT_FALSE(ReadSignedFileList(platform::FromHostPath(dir / "bad.txt"), list, problem))
            << line;
        EXPECT_EQ(problem, L"x");
        // On the first pass the list still holds the good file's entry, so a refused read must
        // also empty it.
        EXPECT_TRUE(list.empty());
    }
}

} // namespace
