#include "tests/robust/FuzzEntries.h"

#include "update/signed/KeyStatement.h"

namespace fuzzentry {

std::string KeyStatementReader(const uint8_t* data, size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    KeyStatement statement;
    std::wstring problem;
    const bool read = ParseKeyStatement(bytes, statement, problem);
    if (!read && problem.empty())
        return "a refused statement names no problem";
    if (read && (statement.version <= 0 || statement.expires <= 0 || statement.releaseFloor < 0 ||
                 statement.releaseKeys.empty() ||
                 statement.releaseKeys.size() > kMaxReleaseKeysPerStatement))
        return "a statement was read with values its format does not allow";
    // The bytes as signature lines too: whatever they hold, they sign nothing of theirs
    // under the statement's own root (a forgery would take a broken verifier).
    if (read && SignedByKey(bytes, bytes, statement.root))
        return "the statement's bytes verify as their own signature";
    return "";
}

} // namespace fuzzentry
