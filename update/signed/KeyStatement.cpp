/*
 * Parses the text of a key statement into its fields, and separately tells whether a given key
 * signed those bytes. Neither function calls the other: ParseKeyStatement checks no signature and
 * does not compare the expiry with a clock, so a caller must do both before relying on the keys.
 * Both split their text with LinesOf, so they treat line ends and empty lines alike.
 */
#include "update/signed/KeyStatement.h"

#include "sys/Base64.h"
#include "update/signed/SignedDigest.h"

#include <algorithm>
#include <cstring>
#include <map>

namespace {

// Widens byte by byte, which is right for ASCII only.
std::wstring Widened(const std::string& ascii) {
    return std::wstring(ascii.begin(), ascii.end());
}

// Lines split at '\n' (a '\r' before it dropped), empty lines skipped.
std::vector<std::string> LinesOf(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(start, end - start);
        if (line.ends_with("\r"))
            line.pop_back();
        if (!line.empty())
            lines.push_back(std::move(line));
        start = end + 1;
    }
    return lines;
}

// Zero is refused, which leaves 0 free to mean "none given" in the statement's fields.
bool PositiveNumber(const std::string& text, int64_t& value) {
    uint64_t number = 0;
    if (!ParseByteCount(Widened(text), number) || number == 0)
        return false;
    value = static_cast<int64_t>(number);
    return true;
}

} // namespace

bool SameKey(const ReleasePublicKey& a, const ReleasePublicKey& b) {
    return std::memcmp(a.bytes, b.bytes, sizeof a.bytes) == 0;
}

// Lines may come in any order, and keys not asked for below are ignored unless repeated. After
// false, out may be partly filled and must not be used.
bool ParseKeyStatement(const std::string& bytes, KeyStatement& out, std::wstring& problem) {
    out = KeyStatement();
    std::map<std::string, std::string> lines;
    for (const std::string& line : LinesOf(bytes)) {
        // The split is at the first colon, so a value may contain more of them; a line that starts
        // with one has no key.
        const size_t colon = line.find(':');
        if (colon == std::string::npos || colon == 0) {
            problem = L"a line that is not key:value";
            return false;
        }
        // The publisher writes each key once; a second one would let two readers see two
        // statements in the same bytes.
        if (!lines.emplace(line.substr(0, colon), line.substr(colon + 1)).second) {
            problem = L"a second " + Widened(line.substr(0, colon)) + L" line";
            return false;
        }
    }
    const auto value = [&](const char* key) {
        const auto it = lines.find(key);
        return it == lines.end() ? std::string() : it->second;
    };
    // Tested before the other fields, so an unknown format is reported as such and not as a bad
    // line.
    if (value("varnoq-keys") != "1") {
        problem = L"no varnoq-keys:1 line (not a key statement, or a format this launcher "
                  L"does not know)";
        return false;
    }
    if (!PositiveNumber(value("version"), out.version)) {
        problem = L"no valid version line";
        return false;
    }
    if (!PositiveNumber(value("expires"), out.expires)) {
        problem = L"no valid expires line";
        return false;
    }
    if (!ParseReleaseKey(Widened(value("root")), out.root)) {
        problem = L"no valid root line";
        return false;
    }
    const std::string keys = value("releasekeys");
    for (size_t start = 0; start <= keys.size();) {
        const size_t end = std::min(keys.find(',', start), keys.size());
        ReleasePublicKey key;
        // Eight keys pass and a ninth refuses the whole statement; the list is not cut short.
        if (!ParseReleaseKey(Widened(keys.substr(start, end - start)), key) ||
            out.releaseKeys.size() >= kMaxReleaseKeysPerStatement) {
            problem = L"no valid releasekeys line";
            out.releaseKeys.clear();
            return false;
        }
        out.releaseKeys.push_back(key);
        start = end + 1;
    }
    // A missing line and an empty value both leave the floor at 0, but "releasefloor:0" is an
    // error.
    if (const std::string floor = value("releasefloor");
        !floor.empty() && !PositiveNumber(floor, out.releaseFloor)) {
        problem = L"no valid releasefloor line";
        return false;
    }
    return true;
}

bool SignedByKey(const std::string& bytes, const std::string& signatures,
                 const ReleasePublicKey& key) {
    const std::vector<std::string> lines = LinesOf(signatures);
    // Counts non-empty lines before any is checked, which bounds the signature checks: five lines
    // fail even if one of them is good.
    if (lines.size() > kMaxSignaturesPerStatement)
        return false;
    for (const std::string& line : lines) {
        std::vector<uint8_t> signature;
        // A line that does not decode, or has the wrong length, is passed over so that another
        // line can still match.
        if (!DecodeBase64(line, signature) || signature.size() != platform::kEd25519SignatureSize)
            continue;
        uint8_t raw[platform::kEd25519SignatureSize];
        std::copy(signature.begin(), signature.end(), raw);
        // Verifies the bytes as received, not the parsed lines, so even a changed line ending
        // breaks the signature.
        if (platform::VerifyEd25519Signature(
                key.bytes, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), raw))
            return true;
    }
    return false;
}
