/*
 * Turns the site's key statement between its text and a SiteKeyStatement, warns when its time runs
 * out, and puts new text with its signatures on the site. Reading collects "key:value" lines in a
 * map and then checks them, so their order does not matter, while KeyStatementText emits one fixed
 * order. The two must agree on key names and separators. The form of the text is checked here, but
 * no signature is.
 */
#include "KeyStatementFile.h"

#include "PendingFile.h"
#include "SiteState.h"
#include "WholeNumber.h"

#include <ctime>
#include <map>

namespace fs = std::filesystem;

namespace publish {

namespace {

constexpr std::size_t kMaxStatementBytes = 16 * 1024;
// Eighteen nines stay below the long long limit of about 9.22 * 10^18, so a number at this bound
// can still be added to without overflow.
constexpr long long kMost = 999999999999999999LL;

} // namespace

Outcome ReadSiteKeyStatement(const fs::path& siteDir, SiteKeyStatement& statement) {
    statement = SiteKeyStatement();
    const fs::path path = siteDir / kKeyStatementName;
    // A site without a statement is a normal state: the result is success with present false, so a
    // caller has to test present and not only the outcome.
    if (platform::GetHostEntry(path, false).kind == platform::HostEntryKind::Missing)
        return Outcome::Success();
    std::string text;
    const Outcome damaged =
        Outcome::Refused("varnoq-publish: the site's key statement " + path.string() +
                         " is not one varnoq-publish wrote; restore it from the site's " +
                         kKeyStatementFolder + "/ folder (its newest N.txt) before rotating keys");
    if (!ReadSmallFile(path, kMaxStatementBytes, text))
        return damaged;
    std::map<std::string, std::string> lines;
    for (std::size_t start = 0; start < text.size();) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        const std::string line = text.substr(start, end - start);
        // The split is at the first colon, so a value may hold more of them. A line without a
        // colon is passed over, and a repeated key keeps its last value.
        if (const std::size_t colon = line.find(':'); colon != std::string::npos)
            lines[line.substr(0, colon)] = line.substr(colon + 1);
        start = end + 1;
    }
    // operator[] yields an empty string for a key that was not in the file, so a missing root or
    // releasekeys line is refused just like an empty one.
    if (lines["varnoq-keys"] != "1" ||
        !ParsePositiveNumber(lines["version"], kMost, statement.version) ||
        !ParsePositiveNumber(lines["expires"], kMost, statement.expires) || lines["root"].empty() ||
        lines["releasekeys"].empty())
        return damaged;
    // This line is optional, hence contains() first: without it releaseFloor stays 0, the value
    // for which KeyStatementText leaves the line out.
    if (lines.contains("releasefloor") &&
        !ParsePositiveNumber(lines["releasefloor"], kMost, statement.releaseFloor))
        return damaged;
    statement.root = lines["root"];
    const std::string& keys = lines["releasekeys"];
    // For "a,b" the first round takes [0,1) and moves to 2, the second finds no comma and takes up
    // to the size, 3, and start becomes 4, which ends the loop.
    for (std::size_t start = 0; start <= keys.size();) {
        const std::size_t end = std::min(keys.find(',', start), keys.size());
        statement.releaseKeys.push_back(keys.substr(start, end - start));
        start = end + 1;
    }
    // Set last, so a refused statement may have some fields filled but never has present true.
    statement.present = true;
    return Outcome::Success();
}

void NoteKeyStatementExpiry(const SiteKeyStatement& statement, std::ostream& notes) {
    const long long left = statement.expires - static_cast<long long>(std::time(nullptr));
    const char* renew = ": renew it with varnoq-publish SITE_DIR --rotate-key ROOTKEYFILE "
                        "RELEASEKEYFILE (the release key it names now)\n";
    if (left <= 0)
        notes << "varnoq-publish: warning: the site's key statement (version " << statement.version
              << ") has expired, and launchers refuse every release until it is renewed" << renew;
    else if (left < 30LL * 86400)
        notes << "varnoq-publish: warning: the site's key statement (version " << statement.version
              << ") expires in " << (left + 86399) / 86400 << " days" << renew;
}

std::string KeyStatementText(const SiteKeyStatement& statement) {
    std::string keys;
    for (const std::string& key : statement.releaseKeys)
        keys += (keys.empty() ? "" : ",") + key;
    std::string text = "varnoq-keys:1\nversion:" + std::to_string(statement.version) +
                       "\nexpires:" + std::to_string(statement.expires) +
                       "\nroot:" + statement.root + "\nreleasekeys:" + keys + "\n";
    if (statement.releaseFloor > 0)
        text += "releasefloor:" + std::to_string(statement.releaseFloor) + "\n";
    return text;
}

Outcome WriteKeyStatement(const fs::path& siteDir, long long version, const std::string& text,
                          const std::string& signatures) {
    std::error_code ec;
    const fs::path folder = siteDir / kKeyStatementFolder;
    fs::create_directories(folder, ec);
    if (ec)
        return Outcome::Failed("varnoq-publish: cannot create " + folder.string() + ": " +
                               ec.message());
    const std::string own = std::to_string(version) + ".txt";
    std::string errorText;
    // The chain stops at the first write that fails. The top statement comes last, so it is
    // replaced only after the version's own copy and both signature files are in place.
    if (!WriteFileAtomically(folder / own, text, errorText) ||
        !WriteFileAtomically(folder / (own + ".sig"), signatures, errorText) ||
        !WriteFileAtomically(siteDir / (std::string(kKeyStatementName) + ".sig"), signatures,
                             errorText) ||
        !WriteFileAtomically(siteDir / kKeyStatementName, text, errorText))
        return Outcome::Failed("varnoq-publish: " + errorText);
    return Outcome::Success();
}

} // namespace publish
