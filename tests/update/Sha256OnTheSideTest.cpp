// The SHA-256 taken beside a transfer gives the digest of what it was fed, in any
// pieces, and a signed package is judged by it as by the digest taken in turn.
#include "update/signed/Sha256OnTheSide.h"
#include "UpdateRunFixture.h"
#include "update/signed/SignedBodyCheck.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

using testsupport::GeneratedContent;
using updatetest::SignedDigestOf;

namespace {

// Feeds bytes in pieces of growing, uneven sizes (1 byte to about 300 KiB).
template <typename Feed> void FeedInPieces(const std::string& bytes, Feed feed) {
    size_t at = 0;
    for (size_t step = 1; at < bytes.size(); step = step * 7 % 300007 + 1) {
        const size_t size = std::min(step, bytes.size() - at);
        feed(bytes.data() + at, size);
        at += size;
    }
}

TEST(Sha256OnTheSide, DigestsWhatItWasFedWhateverThePieces) {
    for (const size_t size :
         {size_t{0}, size_t{1}, size_t{100000}, Sha256OnTheSide::kQueuedBytes * 3 + 17}) {
        const std::string bytes = GeneratedContent(size);
        Sha256OnTheSide side;
        FeedInPieces(bytes, [&](const char* data, size_t n) { side.Update(data, n); });
        uint8_t digest[platform::kSha256Size];
        ASSERT_TRUE(side.Finish(digest)) << size;
        EXPECT_EQ(0, std::memcmp(digest, SignedDigestOf(bytes).sha256, sizeof digest)) << size;
    }
}

TEST(Sha256OnTheSide, ADigestNeverFinishedEndsItsThread) {
    const std::string bytes = GeneratedContent(Sha256OnTheSide::kQueuedBytes);
    Sha256OnTheSide side;
    FeedInPieces(bytes, [&](const char* data, size_t n) { side.Update(data, n); });
}

TEST(SignedBodyCheck, ALargeBodyIsJudgedByTheDigestTakenBeside) {
    const std::string body = GeneratedContent(SignedBodyCheck::kDigestOnTheSideFrom + 4096);
    const SignedDigest signedDigest = SignedDigestOf(body);
    const auto feed = [](SignedBodyCheck& check, const std::string& bytes) {
        bool accepted = true;
        FeedInPieces(bytes, [&](const char* data, size_t n) {
            accepted = accepted && check.Accept(data, n);
        });
        return accepted;
    };
    {
        SignedBodyCheck check(signedDigest);
        ASSERT_TRUE(feed(check, body));
        EXPECT_TRUE(check.Matches());
    }
    {
        std::string changed = body;
        changed[changed.size() / 2] ^= 1;
        SignedBodyCheck check(signedDigest);
        ASSERT_TRUE(feed(check, changed));
        EXPECT_FALSE(check.Matches());
    }
    {
        // A transfer answered from the start again after half of the body.
        SignedBodyCheck check(signedDigest);
        ASSERT_TRUE(feed(check, body.substr(0, body.size() / 2)));
        ASSERT_TRUE(check.Restart());
        ASSERT_TRUE(feed(check, body));
        EXPECT_TRUE(check.Matches());
    }
    {
        SignedBodyCheck check(signedDigest);
        EXPECT_FALSE(feed(check, body + "more"));
        EXPECT_TRUE(check.Overran());
        EXPECT_FALSE(check.Matches());
    }
}

} // namespace
