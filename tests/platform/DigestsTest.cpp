// SHA-256 and Ed25519 through the platform layer, against published test vectors.
#include "platform/Ed25519.h"
#include "platform/Sha256.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Checks SHA-256 and Ed25519 results against vectors written as hex text. FromHex turns keys,
// signatures and messages into bytes for the verifier, and ToHex turns a computed digest back into
// text to compare. The signature tests first take a matching set and spoil one part at a time,
// then try keys that must be refused with every signature and message tried.
std::vector<uint8_t> FromHex(const std::string& hex) {
    std::vector<uint8_t> bytes;
    // Takes two digits at a time, so "72" gives the single byte 0x72 and empty text gives no
    // bytes; an odd last digit would be dropped.
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes.push_back(static_cast<uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return bytes;
}

std::string ToHex(const uint8_t* data, size_t size) {
    static const char kHex[] = "0123456789abcdef";
    std::string hex;
    // The high half of the byte comes first, in lower case like the expected digests: 0xba becomes
    // "ba".
    for (size_t i = 0; i < size; ++i)
        hex += {kHex[data[i] >> 4], kHex[data[i] & 15]};
    return hex;
}

TEST(Sha256Stream, KnownDigestsWhateverThePieces) {
    const struct {
        std::string text;
        const char* digest;
    } cases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {std::string(1000000, 'a'),
         "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    for (const auto& c : cases) {
        // Pieces of 7 bytes do not line up with SHA-256's 64-byte blocks, so the stream has to
        // carry a partial block from one Update to the next.
        for (size_t piece : {size_t(1), size_t(7), size_t(65536)}) {
            if (c.text.size() > 1000 && piece == 1)
                continue;
            platform::Sha256Stream sha;
            // Empty text makes no Update call at all. The last piece may be short: a million bytes
            // in sevens leave 1 byte after 142857 full pieces.
            for (size_t at = 0; at < c.text.size(); at += piece)
                sha.Update(c.text.data() + at, std::min(piece, c.text.size() - at));
            uint8_t digest[platform::kSha256Size];
            ASSERT_TRUE(sha.Finish(digest));
            EXPECT_EQ(ToHex(digest, sizeof digest), c.digest) << piece;
            // A stream gives its digest only once, which is why each piece size starts a new one.
            EXPECT_FALSE(sha.Finish(digest)) << "finished once";
        }
    }
}

// RFC 8032, section 7.1, tests 1 and 2.
TEST(Ed25519, VerifiesTheRfcVectorsAndNothingElse) {
    const struct {
        const char* key;
        const char* message;
        const char* signature;
    } vectors[] = {
        {"d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a", "",
         "e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e06522490155"
         "5fb8821590a33bacc61e39701cf9b46bd25bf5f0595bbe24655141438e7a100b"},
        {"3d4017c3e843895a92b70aa74d1b7ebc9c982ccf2ec4968cc0cd55f12af4660c", "72",
         "92a009a9f0d4cab8720e820b5f642540a2b27b5416503f8fb3762223ebdb69da"
         "085ac1e43e15996e458f3613d0f11d8c387b2eaeb4302aeeb00d291612bb0c00"},
    };
    for (const auto& v : vectors) {
        uint8_t key[platform::kEd25519PublicKeySize], signature[platform::kEd25519SignatureSize];
        const auto keyBytes = FromHex(v.key), signatureBytes = FromHex(v.signature);
        // std::copy does not check the target's size, so each vector must decode to exactly 32 key
        // bytes and 64 signature bytes.
        std::copy(keyBytes.begin(), keyBytes.end(), key);
        std::copy(signatureBytes.begin(), signatureBytes.end(), signature);
        auto message = FromHex(v.message);
        EXPECT_TRUE(
            platform::VerifyEd25519Signature(key, message.data(), message.size(), signature));
        // One extra zero byte must matter, even after the empty message of the first vector.
        message.push_back(0);
        EXPECT_FALSE(
            platform::VerifyEd25519Signature(key, message.data(), message.size(), signature));
        message.pop_back();
        signature[10] ^= 1;
        EXPECT_FALSE(
            platform::VerifyEd25519Signature(key, message.data(), message.size(), signature));
        // Flipping the same bit again restores the signature, so the next refusal is due to the
        // changed key alone.
        signature[10] ^= 1;
        key[0] ^= 1;
        EXPECT_FALSE(
            platform::VerifyEd25519Signature(key, message.data(), message.size(), signature));
    }
}

// A key of small order (the all-zero encoding among them) lets a signature made with no
// private key verify under OpenSSL's check; no key generator makes one, and both builds
// refuse it, so that both verify the same files.
TEST(Ed25519, RefusesKeysOfSmallOrder) {
    const char* const smallOrderKeys[] = {
        "0000000000000000000000000000000000000000000000000000000000000000",
        "0100000000000000000000000000000000000000000000000000000000000000",
        "ecffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f",
    };
    for (const char* hex : smallOrderKeys) {
        uint8_t key[platform::kEd25519PublicKeySize];
        const auto keyBytes = FromHex(hex);
        std::copy(keyBytes.begin(), keyBytes.end(), key);
        // The signature is zero apart from its first byte, so no private key went into it. Three
        // keys, two signatures and two messages make 12 refusals.
        for (const uint8_t fill : {uint8_t(0), uint8_t(1)}) {
            uint8_t signature[platform::kEd25519SignatureSize];
            std::fill(std::begin(signature), std::end(signature), uint8_t(0));
            signature[0] = fill;
            for (const std::string message : {"", "release:2\n"})
                EXPECT_FALSE(platform::VerifyEd25519Signature(
                    key, reinterpret_cast<const uint8_t*>(message.data()), message.size(),
                    signature))
                    << hex;
        }
    }
}

} // namespace
