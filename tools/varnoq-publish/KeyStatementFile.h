#pragma once
// The site's key statement, as the publisher reads and writes it: "varnoq-keys.txt" at
// the site's top with its signatures "varnoq-keys.txt.sig" (one base64 line per
// signing key), and every version N kept as "varnoq-keys/N.txt" and its ".sig", which
// never change, so a launcher that missed a change of root walks the chain from the
// root it holds. The format is the launcher's (update/signed/KeyStatement.h).
#include "Outcome.h"

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

namespace publish {

inline constexpr const char* kKeyStatementName = "varnoq-keys.txt";
inline constexpr const char* kKeyStatementFolder = "varnoq-keys";

struct SiteKeyStatement {
    bool present = false;
    long long version = 0;
    long long expires = 0;
    std::string root;                     // base64, as written
    std::vector<std::string> releaseKeys; // base64, as written
    long long releaseFloor = 0;
};

// Reads the site's statement; a file that is there but not a statement is refused
// (nothing is made on top of a statement the publisher cannot read).
Outcome ReadSiteKeyStatement(const std::filesystem::path& siteDir, SiteKeyStatement& statement);

// Warns on notes when the statement has expired (launchers then refuse every release)
// or expires within 30 days.
void NoteKeyStatementExpiry(const SiteKeyStatement& statement, std::ostream& notes);

// The statement's exact text.
std::string KeyStatementText(const SiteKeyStatement& statement);

// Writes text and its signatures as version's own copy, then beside the site's top
// (signatures first: a launcher that reads the old statement with the new signatures
// finds the old statement's own copy).
Outcome WriteKeyStatement(const std::filesystem::path& siteDir, long long version,
                          const std::string& text, const std::string& signatures);

} // namespace publish
