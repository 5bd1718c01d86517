/*
 * Rebuilds the state of a site from its files alone. The manifest is read first, since its release
 * and cdn values decide which folder is live; the launch list and the signatures are then read
 * from there. Missing or unreadable files leave their fields empty or zero instead of failing, so
 * callers must treat those values as "not known".
 */
#include "SiteState.h"

#include "FileIo.h"
#include "PathRules.h"
#include "SiteLayout.h"

#include <vector>

namespace fs = std::filesystem;

namespace publish {

namespace {

constexpr std::size_t kMaxManifestLine = 4096;
constexpr std::size_t kMaxManifestBytes = 1 << 20;
constexpr std::size_t kMaxSignatureBytes = 4096;

// Splits the file into lines as the blocks arrive, keeping at most one line in memory, and gathers
// the exact text beside them. The text has its own limit: a manifest over 1 MiB still yields its
// values, but leaves manifestText empty.
void ReadManifest(const fs::path& path, SiteState& state) {
    if (platform::GetHostEntry(path, true).kind != platform::HostEntryKind::File)
        return;
    FileHandle file = FileHandle::OpenRead(path);
    if (!file.IsOpen())
        return;
    state.haveManifest = true;
    std::vector<char> buffer(64 * 1024);
    std::string line;
    bool overlong = false, wholeText = true;
    auto finishLine = [&] {
        if (!overlong) {
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            // Only the first colon separates, so a value may hold more of them: "a:b:c" gives key
            // "a" and value "b:c".
            if (auto colon = line.find(':'); colon != std::string::npos)
                state.manifest[line.substr(0, colon)] = line.substr(colon + 1);
        }
        line.clear();
        overlong = false;
    };
    for (;;) {
        long long got = file.Read(buffer.data(), buffer.size());
        if (got <= 0)
            break;
        // Once a block does not fit, wholeText stays false. A later, shorter block could otherwise
        // still fit and be appended after a gap.
        if (wholeText && state.manifestText.size() + got <= kMaxManifestBytes)
            state.manifestText.append(buffer.data(), static_cast<std::size_t>(got));
        else
            wholeText = false;
        for (long long i = 0; i < got; ++i) {
            char c = buffer[static_cast<std::size_t>(i)];
            if (c == '\n')
                finishLine();
            else if (line.size() < kMaxManifestLine)
                line += c;
            else
                overlong = true;
        }
    }
    // The last line may lack its newline. After a final newline the line is empty, has no colon
    // and adds nothing.
    finishLine();
    if (!wholeText)
        state.manifestText.clear();
}

// Raises highestPackage and never lowers it, so calls for several folders add up to one maximum. A
// folder that cannot be opened sets ec, and the loop does not run.
void NotePackages(const fs::path& folder, SiteState& state) {
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        long long number = 0;
        if (IsPackageName(it->path().filename().string(), &number))
            state.highestPackage = std::max(state.highestPackage, number);
    }
}

// Line ends are stripped because SiteSignedWith compares the result exactly with a freshly made
// signature.
std::string SignatureLine(const fs::path& path) {
    std::string text;
    if (!ReadSmallFile(path, kMaxSignatureBytes, text))
        return {};
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.pop_back();
    return text;
}

} // namespace

// Text after the digits is ignored, and no digits at all give 0: " -12abc" reads as -12. Results
// are held within the signed 32-bit range.
long long ParseManifestNumber(const std::string& text) {
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r')))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    long long value = 0;
    // Digits past the range are skipped without being added, so a number of any length cannot
    // overflow. "99999999999" stops growing at 9999999999 and is then lowered to 2147483647.
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
        if (value <= 0x7fffffffLL)
            value = value * 10 + (text[i] - '0');
    if (value > 0x7fffffffLL)
        value = negative ? 0x80000000LL : 0x7fffffffLL;
    return negative ? -value : value;
}

// A file of exactly limit bytes is accepted. After a false return, text may still hold the part
// read so far.
bool ReadSmallFile(const fs::path& path, std::size_t limit, std::string& text) {
    text.clear();
    if (platform::GetHostEntry(path, true).kind != platform::HostEntryKind::File)
        return false;
    FileHandle file = FileHandle::OpenRead(path);
    if (!file.IsOpen())
        return false;
    std::vector<char> buffer(64 * 1024);
    for (;;) {
        const long long got = file.Read(buffer.data(), buffer.size());
        if (got < 0)
            return false;
        if (got == 0)
            return true;
        // Counts the bytes really read, before they are appended, so text never grows past limit.
        if (text.size() + static_cast<std::size_t>(got) > limit)
            return false;
        text.append(buffer.data(), static_cast<std::size_t>(got));
    }
}

std::map<std::string, std::string> ParseListText(const std::string& text) {
    std::map<std::string, std::string> values;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (const auto colon = line.find(':'); colon != std::string::npos)
            values[line.substr(0, colon)] = line.substr(colon + 1);
        start = end + 1;
    }
    return values;
}

SiteState ReadSiteState(const fs::path& siteDir, const std::string& versionFile) {
    SiteState state;
    ReadManifest(siteDir / versionFile, state);
    // Negative numbers become 0, the same as a missing line.
    if (auto it = state.manifest.find("mainmini"); it != state.manifest.end())
        state.mainMini = std::max(0LL, ParseManifestNumber(it->second));
    if (auto it = state.manifest.find("release"); it != state.manifest.end())
        state.release = std::max(0LL, ParseManifestNumber(it->second));
    NotePackages(siteDir, state);
    std::error_code ec;
    for (fs::directory_iterator it(siteDir / kReleasesFolder, ec), end; !ec && it != end;
         it.increment(ec)) {
        // Staging folders drop out here: their names start with a dot, which reads as 0.
        const long long number = ReleaseNumberOfName(it->path().filename().string());
        if (number > 0 && it->is_directory(ec)) {
            state.releases.insert(number);
            NotePackages(it->path(), state);
        }
    }
    // Releases and packages are gathered before this return, so they are reported even for a site
    // without a manifest.
    if (!state.haveManifest)
        return state;
    // A site published before release folders serves everything from its top.
    state.liveFolder = siteDir;
    // The release folder counts as live only when cdn has the right form, the folder exists and
    // its number is the manifest's release. With release 12, a cdn ending in "/11/" or "/112/"
    // leaves the site's top as the live folder.
    if (auto it = state.manifest.find("cdn");
        it != state.manifest.end() && !SiteBaseOfCdn(it->second).empty() &&
        state.releases.contains(state.release) &&
        it->second.ends_with("/" + std::to_string(state.release) + "/")) {
        state.liveFolder = ReleaseFolder(siteDir, state.release);
        state.liveInReleaseFolder = true;
    }
    std::string list;
    if (ReadSmallFile(state.liveFolder / "launchmd5.txt", kMaxSiteListBytes, list))
        state.liveList = ParseListText(list);
    state.topSignature = SignatureLine(siteDir / (versionFile + ".sig"));
    if (state.liveInReleaseFolder) {
        // A failed read can leave part of the text behind, which must not pass for the whole
        // manifest.
        if (!ReadSmallFile(state.liveFolder / versionFile, kMaxManifestBytes,
                           state.ownManifestText))
            state.ownManifestText.clear();
        state.ownSignature = SignatureLine(state.liveFolder / (versionFile + ".sig"));
    }
    // The release folder's own signature goes first; the one at the top stands in when there is
    // none.
    state.signature = state.ownSignature.empty() ? state.topSignature : state.ownSignature;
    return state;
}

} // namespace publish
