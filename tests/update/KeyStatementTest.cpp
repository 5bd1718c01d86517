// The key statement's reader: a statement as the publisher writes it is read whole;
// anything else (garbage, a line missing or doubled, a key that is no key) is refused by
// name, never read as a default.
#include "update/signed/KeyStatement.h"

#include "BuildSettings.h"

#include <gtest/gtest.h>

#include <random>

namespace {

const std::string kKeyA = "AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8="; // bytes 0..31
// 42 digits carry 252 bits and the A gives the last 4 of a 32-byte key, its two spare bits being
// zero.
const std::string kKeyB = std::string(42, 'B') + "A=";

// Builds a valid statement, then swaps the line that starts at the first match of "replaced", its
// line end included. The new text must therefore bring its own line end, and an empty one removes
// the line: Statement("version:", "") has no version at all. A text that is not found makes
// std::string::replace throw, so a mistyped name cannot pass unnoticed.
std::string Statement(const std::string& replaced = "", const std::string& with = "") {
    std::string text = "varnoq-keys:1\nversion:3\nexpires:1800000000\nroot:" + kKeyA +
                       "\nreleasekeys:" + kKeyB + "," + kKeyA + "\nreleasefloor:12\n";
    if (!replaced.empty()) {
        const size_t at = text.find(replaced);
        text.replace(at, text.find('\n', at) - at + 1, with);
    }
    return text;
}

TEST(KeyStatement, StatementAsPublishedIsRead) {
    KeyStatement statement;
    std::wstring problem;
    ASSERT_TRUE(ParseKeyStatement(Statement(), statement, problem)) << problem;
    EXPECT_EQ(statement.version, 3);
    EXPECT_EQ(statement.expires, 1800000000);
    // kKeyA holds the bytes 0 to 31, so the last one proves that the key was decoded to its full
    // length.
    EXPECT_EQ(statement.root.bytes[31], 31);
    ASSERT_EQ(statement.releaseKeys.size(), 2u);
    // The keys keep the order of the line, kKeyB before kKeyA, and the root may be a release key
    // as well.
    EXPECT_TRUE(SameKey(statement.releaseKeys[1], statement.root));
    EXPECT_FALSE(SameKey(statement.releaseKeys[0], statement.root));
    EXPECT_EQ(statement.releaseFloor, 12);
    // CR LF line ends and a statement without a floor.
    std::string crlf;
    for (char c : Statement("releasefloor:", ""))
        crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    ASSERT_TRUE(ParseKeyStatement(crlf, statement, problem)) << problem;
    // The same object still held the floor 12 from the first parse, so 0 shows that a missing
    // floor line resets it instead of leaving the old value.
    EXPECT_EQ(statement.releaseFloor, 0);
}

TEST(KeyStatement, MalformedStatementIsRefusedByName) {
    // Each text breaks one thing in an otherwise valid statement, apart from the empty one. The
    // shortened root loses four base64 digits and decodes to 29 bytes instead of 32. In the key
    // lists, an empty entry after a comma and a space before a key are both refused.
    const struct {
        std::string text;
        const wchar_t* problem;
    } cases[] = {
        {"", L"no varnoq-keys:1 line"},
        {Statement("varnoq-keys:", "varnoq-keys:2\n"), L"no varnoq-keys:1 line"},
        {Statement("version:", ""), L"no valid version line"},
        {Statement("version:", "version:0\n"), L"no valid version line"},
        {Statement("version:", "version:-3\n"), L"no valid version line"},
        {Statement("version:", "version:99999999999999999999\n"), L"no valid version line"},
        {Statement("expires:", "expires:soon\n"), L"no valid expires line"},
        {Statement("root:", "root:" + kKeyA.substr(4) + "\n"), L"no valid root line"},
        {Statement("releasekeys:", ""), L"no valid releasekeys line"},
        {Statement("releasekeys:", "releasekeys:" + kKeyA + ",\n"), L"no valid releasekeys line"},
        {Statement("releasekeys:", "releasekeys:" + kKeyA + ", " + kKeyB + "\n"),
         L"no valid releasekeys line"},
        {Statement("releasefloor:", "releasefloor:x\n"), L"no valid releasefloor line"},
        {Statement() + "version:4\n", L"a second version line"},
        {Statement() + "<html>\n", L"a line that is not key:value"},
    };
    for (const auto& c : cases) {
        KeyStatement statement;
        std::wstring problem;
        EXPECT_FALSE(ParseKeyStatement(c.text, statement, problem)) << c.text;
        // A search, not a comparison, so the message may say more around the expected words.
        EXPECT_NE(problem.find(c.problem), std::wstring::npos) << c.text;
    }
    // One key plus kMaxReleaseKeysPerStatement more makes the list one longer than allowed.
    std::string many = "releasekeys:" + kKeyA;
    for (int i = 0; i < kMaxReleaseKeysPerStatement; ++i)
        many += "," + kKeyA;
    KeyStatement statement;
    std::wstring problem;
    EXPECT_FALSE(ParseKeyStatement(Statement("releasekeys:", many + "\n"), statement, problem));
}

TEST(KeyStatement, GarbageIsRefusedWithoutHarm) {
    // A fixed seed gives the same 2000 texts on each run, so a failure can be repeated.
    std::mt19937 random(34);
    for (int round = 0; round < 2000; ++round) {
        std::string text = Statement();
        const size_t flips = 1 + random() % 8;
        for (size_t i = 0; i < flips; ++i)
            text[random() % text.size()] = static_cast<char>(random() % 256);
        KeyStatement statement;
        std::wstring problem;
        // Acceptance is no failure here: a changed byte may get its old value back or turn one
        // digit into another. Only a refusal without a reason is wrong.
        if (!ParseKeyStatement(text, statement, problem)) {
            EXPECT_FALSE(problem.empty());
        }
        // Checked after a refused parse too, with whatever root the statement then holds, and the
        // garbage serves as both text and signatures.
        EXPECT_FALSE(SignedByKey(text, text, statement.root));
    }
}

TEST(KeyStatement, SignaturesThatAreNoSignaturesVerifyNothing) {
    ReleasePublicKey key;
    ASSERT_TRUE(ParseReleaseKey(std::wstring(kKeyA.begin(), kKeyA.end()), key));
    // Nothing, blank lines, 88 base64 characters that decode to 64 zero bytes, the same after five
    // blank lines, and a long run that is not a signature line.
    for (const std::string& signatures :
         {std::string(), std::string("\n\n"), std::string(86, 'A') + "==\n",
          std::string(5, '\n') + std::string(86, 'A') + "==", std::string(10000, 'x')})
        EXPECT_FALSE(SignedByKey("text", signatures, key));
}

TEST(RootKeyChoice, ConfiguredRootWinsOverTheConfiguredReleaseKey) {
    const ChosenRootKey root = ChooseRootKeyText(L"ROOT", L"RELEASE");
    EXPECT_EQ(root.text, L"ROOT");
    EXPECT_EQ(std::wstring(root.setting), L"ReleaseRootKey");
    const ChosenRootKey release = ChooseRootKeyText(L"", L"RELEASE");
    EXPECT_EQ(release.text, L"RELEASE");
    EXPECT_EQ(std::wstring(release.setting), L"ReleaseKey");
    // Without either setting, the build's keys, the root first.
    const std::wstring builtRoot = VARNOQ_RELEASE_ROOT_KEY;
    // The expectation follows the build's own settings, so the test holds whether or not a root
    // key was built in.
    EXPECT_EQ(ChooseRootKeyText(L"", L"").text,
              builtRoot.empty() ? std::wstring(VARNOQ_RELEASE_KEY) : builtRoot);
}

} // namespace
