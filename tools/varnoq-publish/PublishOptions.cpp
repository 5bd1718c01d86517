/*
 * Turns the command line into a PublishOptions value, or into a refusal that tells the operator
 * what to change. One pass over the arguments stores values and notes which options were seen. The
 * checks after it decide which kind of run is meant and refuse options that do not belong to it.
 * Key creation and refresh are settled first and return early, so the later checks see only
 * publishes, rollbacks and prunes. Nothing here reads the disk: whether folders and keys exist is
 * left to the code that uses the options.
 */
#include "PublishOptions.h"

#include "PathRules.h"

#include <algorithm>

namespace publish {

namespace {

// Arguments are UTF-8 text; a path made from a plain std::string would be read in the
// system's narrow encoding instead (the ANSI code page on Windows).
std::filesystem::path PathFromUtf8(const std::string& text) {
    // Building the path from char8_t text makes the standard library read the bytes as UTF-8 on
    // every system. The iterator pair copies byte by byte, so nothing is checked or changed on the
    // way.
    return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

// Printed after every usage error and at the top of the help text. It ends without a line break
// because the help's raw string begins with one. A new option has to be added here as well as in
// PublishHelpText, since neither is derived from the parser.
constexpr const char* kUsage =
    "usage: varnoq-publish GAME_DIR SITE_DIR --cdn URL [--cdn-mirror URL]... "
    "[--version-file NAME] [--full] [--level N] [--sign KEYFILE]\n"
    "                      [--expiry-days N] [--release N] [--prune N] [--dry-run] "
    "[--allow-unsigned] "
    "[--allow-new-key]\n"
    "                      [--launcher DIR --launcher-version N]\n"
    "       varnoq-publish SITE_DIR --rollback N [--cdn URL] [--cdn-mirror URL]... "
    "[--sign KEYFILE] [--prune N] [--dry-run] ...\n"
    "       varnoq-publish SITE_DIR --prune N [--version-file NAME] [--dry-run]\n"
    "       varnoq-publish SITE_DIR --refresh KEYFILE [--expiry-days N] [--version-file NAME] "
    "[--dry-run]\n"
    "       varnoq-publish --new-key KEYFILE\n"
    "       varnoq-publish --help";

// For mistakes in how options are combined or written, where seeing the whole syntax helps. Values
// refused by PathRules further down use Outcome::Refused directly, so their reason is not buried
// under the usage lines.
Outcome UsageError(const std::string& text) {
    return Outcome::Refused("varnoq-publish: " + text + "\n" + kUsage);
}

// "--name=value" or "--name value"; false with an error when the value is missing.
bool TakeValue(const std::vector<std::string>& args, std::size_t& i, const std::string& name,
               std::string& value, Outcome& error) {
    // Expects that Is(args[i], name) held, so the argument is either the bare name or the name and
    // '='.
    const std::string& arg = args[i];
    // For "--release=12" the name has 9 characters, arg[9] is '=' and the value is everything from
    // index 10, "12". Later '=' characters stay in the value. "--cdn=" gives an empty value and
    // still returns true, so a caller that cannot use an empty text has to test for it.
    if (arg.size() > name.size() && arg[name.size()] == '=') {
        value = arg.substr(name.size() + 1);
        return true;
    }
    if (i + 1 >= args.size()) {
        error = UsageError(name + " needs a value");
        return false;
    }
    // Advancing the caller's index makes the main loop step over the value instead of reading it
    // as an argument of its own. The next argument is taken whatever it looks like: "--release -5"
    // hands on "-5", which ParseCount then refuses.
    value = args[++i];
    return true;
}

bool Is(const std::string& arg, const std::string& name) {
    // The '=' belongs to the compared prefix, so options that begin alike stay apart:
    // "--cdn-mirror=x" does not match "--cdn", and "--launcher-version" does not match
    // "--launcher". The order of the branches in the main loop therefore does not matter for them.
    return arg == name || arg.rfind(name + "=", 0) == 0;
}

// A whole number from 1 to 2147483647.
bool ParseCount(const std::string& text, long long& value) {
    // Ten digits are enough for 2147483647, and the longest text let through, 9999999999, still
    // fits a long long, so the sum below cannot overflow. Refusing a leading '0' rules out zero
    // itself and forms such as "007".
    if (text.empty() || text.size() > 10 || text[0] == '0')
        return false;
    value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return false;
        // "42" goes 0 -> 4 -> 42. Signs, blanks and a decimal point were refused by the digit test
        // above.
        value = value * 10 + (c - '0');
    }
    // Ten-digit texts above the limit are caught only here: "2147483648" is read in full and then
    // refused. value has been overwritten by then, so callers must not use it after a false
    // result.
    return value <= 0x7fffffffLL;
}

} // namespace

// Fills out while it reads, so after a refusal out may hold some of the options and must not be
// used. The first problem found is the one reported. Options not given keep whatever out held on
// entry, which is how defaults survive.
Outcome ParsePublishOptions(const std::vector<std::string>& args, PublishOptions& out) {
    std::vector<std::string> positional;
    // These record that an option was written, whatever its value. The combination checks need
    // that: "--level" given with the default number is still a "--level" that --new-key has to
    // refuse, and the value alone could not show it.
    bool haveCdn = false, haveVersionFile = false, haveLevel = false, optionsEnded = false;
    bool haveNewKey = false, haveSign = false;
    bool haveRelease = false, haveRollback = false, havePrune = false;
    bool haveExpiry = false, haveRefresh = false;
    bool haveLauncher = false, haveLauncherVersion = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        Outcome error;
        // The test for an empty argument comes before arg[0] is looked at and sends "" to the
        // positional ones, where it gets its own message below. A lone "-" counts as positional
        // too. After "--" everything does, which allows a folder whose name begins with '-'.
        if (optionsEnded || arg.empty() || arg[0] != '-' || arg == "-") {
            positional.push_back(arg);
        } else if (arg == "--") {
            optionsEnded = true;
        } else if (arg == "--help" || arg == "-h") {
            // Returns at once, so neither the remaining arguments nor the combination checks are
            // looked at, and folders may be missing. A mistake written before --help is still
            // reported first. The caller has to test help before using any other member.
            out.help = true;
            return Outcome::Success();
        } else if (arg == "--full") {
            // The plain switches may be repeated, since setting them again changes nothing. They
            // are compared whole, so "--full=1" matches no branch and is refused as an unknown
            // option.
            out.full = true;
        } else if (arg == "--dry-run") {
            out.dryRun = true;
        } else if (arg == "--allow-unsigned") {
            out.allowUnsigned = true;
        } else if (arg == "--allow-new-key") {
            out.allowNewKey = true;
        } else if (Is(arg, "--release") || Is(arg, "--rollback") || Is(arg, "--prune") ||
                   Is(arg, "--expiry-days")) {
            // The four number options share one branch because they differ only in their limit and
            // in where the value goes. The last arm of each choice stands for --expiry-days, so an
            // option added to the condition needs its own arm in all of them.
            const std::string name = Is(arg, "--release")    ? "--release"
                                     : Is(arg, "--rollback") ? "--rollback"
                                     : Is(arg, "--prune")    ? "--prune"
                                                             : "--expiry-days";
            // A reference, so setting seen at the end of the branch sets the flag that belongs to
            // this option.
            bool& seen = name == "--release"    ? haveRelease
                         : name == "--rollback" ? haveRollback
                         : name == "--prune"    ? havePrune
                                                : haveExpiry;
            // ParseCount already holds every value to 2147483647; this limit is narrower for
            // --expiry-days only, and the message below quotes the one that applies. It also makes
            // the cast to int for expiryDays lossless.
            const long long most = name == "--expiry-days" ? kMaxExpiryDays : 0x7fffffffLL;
            std::string text;
            long long value = 0;
            if (seen)
                return UsageError(name + " given twice");
            if (!TakeValue(args, i, name, text, error))
                return error;
            if (!ParseCount(text, value) || value > most)
                return UsageError(name + " takes a whole number from 1 to " + std::to_string(most));
            if (name == "--release")
                out.release = value;
            else if (name == "--rollback")
                out.rollback = value;
            else if (name == "--prune")
                out.prune = static_cast<int>(std::min<long long>(value, 1 << 30));
            else
                out.expiryDays = static_cast<int>(value);
            seen = true;
        } else if (Is(arg, "--launcher")) {
            std::string text;
            if (haveLauncher)
                return UsageError("--launcher given twice");
            if (!TakeValue(args, i, "--launcher", text, error))
                return error;
            if (text.empty())
                return UsageError("--launcher needs a folder");
            // An empty folder name was refused just above because Publish takes an empty
            // launcherDir to mean that the live release's launcher is carried on.
            out.launcherDir = PathFromUtf8(text);
            haveLauncher = true;
        } else if (Is(arg, "--launcher-version")) {
            std::string text;
            if (haveLauncherVersion)
                return UsageError("--launcher-version given twice");
            if (!TakeValue(args, i, "--launcher-version", text, error))
                return error;
            // Parses straight into out, which is harmless because a failed parse ends the whole
            // call. The second test narrows ParseCount's range to nine digits.
            if (!ParseCount(text, out.launcherVersion) || out.launcherVersion > 999999999)
                return UsageError("--launcher-version takes a whole number from 1 to 999999999");
            haveLauncherVersion = true;
        } else if (Is(arg, "--cdn")) {
            if (haveCdn)
                return UsageError("--cdn given twice");
            if (!TakeValue(args, i, "--cdn", out.cdn, error))
                return error;
            haveCdn = true;
        } else if (Is(arg, "--cdn-mirror")) {
            std::string mirror;
            if (!TakeValue(args, i, "--cdn-mirror", mirror, error))
                return error;
            // Repeatable, so there is no flag for "given twice"; the checks below ask whether the
            // list is empty instead. The order is kept because it is the order in which mirrors
            // are tried.
            out.cdnMirrors.push_back(mirror);
        } else if (Is(arg, "--version-file")) {
            if (haveVersionFile)
                return UsageError("--version-file given twice");
            if (!TakeValue(args, i, "--version-file", out.versionFile, error))
                return error;
            haveVersionFile = true;
        } else if (Is(arg, "--level")) {
            std::string text;
            if (haveLevel)
                return UsageError("--level given twice");
            if (!TakeValue(args, i, "--level", text, error))
                return error;
            // One character exactly, so "10" and "05" are refused. ParseCount would not do here,
            // as it refuses 0, which is a valid level.
            if (text.size() != 1 || text[0] < '0' || text[0] > '9')
                return UsageError("--level takes a number from 0 (store) to 9 (smallest)");
            out.level = text[0] - '0';
            haveLevel = true;
        } else if (Is(arg, "--new-key") || Is(arg, "--sign") || Is(arg, "--refresh")) {
            // The three options that take a key file share this branch. The chosen member is
            // assigned through a conditional expression further down, whose last arm, like those
            // here, stands for --new-key.
            const std::string name = Is(arg, "--sign")      ? "--sign"
                                     : Is(arg, "--refresh") ? "--refresh"
                                                            : "--new-key";
            bool& seen = name == "--sign"      ? haveSign
                         : name == "--refresh" ? haveRefresh
                                               : haveNewKey;
            std::string text;
            if (seen)
                return UsageError(name + " given twice");
            if (!TakeValue(args, i, name, text, error))
                return error;
            if (text.empty())
                return UsageError(name + " needs a key file");
            (name == "--sign"      ? out.signKeyFile
             : name == "--refresh" ? out.refreshKeyFile
                                   : out.newKeyFile) = PathFromUtf8(text);
            seen = true;
        } else {
            // Also reached by a switch written with a value and by a name in other letter case,
            // since all names are compared exactly.
            return UsageError("unknown option " + arg);
        }
    }
    // Tested before the other modes, so their checks need not mention haveNewKey. Every other
    // option has to be listed in the condition; one left out would be accepted and silently
    // ignored.
    if (haveNewKey) {
        if (!positional.empty() || haveCdn || !out.cdnMirrors.empty() || haveVersionFile ||
            haveLevel || haveSign || out.full || out.dryRun || haveRelease || haveRollback ||
            havePrune || out.allowUnsigned || out.allowNewKey || haveExpiry || haveRefresh ||
            haveLauncher || haveLauncherVersion)
            return UsageError("--new-key KEYFILE is used alone");
        return Outcome::Success();
    }
    // The three options missing from this list, --expiry-days, --version-file and --dry-run, are
    // the ones a refresh accepts. A new option has to be added here unless a refresh is to take
    // it.
    if (haveRefresh) {
        if (positional.size() != 1 || haveCdn || !out.cdnMirrors.empty() || haveLevel || haveSign ||
            out.full || haveRelease || haveRollback || havePrune || out.allowUnsigned ||
            out.allowNewKey || haveLauncher || haveLauncherVersion)
            return UsageError("--refresh KEYFILE works on SITE_DIR alone (and takes only "
                              "--expiry-days, --version-file, --dry-run): it renews the live "
                              "release's expiry and changes nothing else");
        if (positional[0].empty())
            return UsageError("SITE_DIR must not be empty");
        out.siteDir = PathFromUtf8(positional[0]);
        // Repeated here because this branch returns before the same check at the end of the
        // function. It runs on the default name as well as on a given one.
        if (std::string problem = VersionFileProblem(out.versionFile); !problem.empty())
            return Outcome::Refused("varnoq-publish: " + problem);
        return Outcome::Success();
    }
    // A refresh has returned already, so --sign is the only signing left to ask for. This also
    // spares the prune check below from naming --expiry-days: with --sign it is refused there for
    // --sign, and without it here.
    if (haveExpiry && !haveSign)
        return UsageError("--expiry-days is for signed releases (--sign KEYFILE or --refresh "
                          "KEYFILE): launchers judge the expiry of signed releases only");
    // Typically an unset shell variable in quotes. An empty GAME_DIR must not get through, because
    // CheckSiteFolder takes an empty gameDir to mean that there is no game folder and skips its
    // overlap check.
    for (const std::string& path : positional)
        if (path.empty())
            return UsageError("GAME_DIR and SITE_DIR must not be empty");
    // True when exactly one of the two was given.
    if (haveLauncher != haveLauncherVersion)
        return UsageError("--launcher DIR and --launcher-version N go together");
    // A launcher installs only a launcher whose digests a verified manifest pins.
    if (haveLauncher && !haveSign)
        return UsageError("--launcher needs --sign KEYFILE: launchers install only a signed "
                          "launcher");
    // --prune has two meanings, told apart by the number of folders. "SITE --prune 3" only prunes
    // and comes here; "GAME SITE --prune 3" is a publish that prunes afterwards and goes to the
    // other branch. --rollback always comes here, with or without --prune, and is named first in
    // the message when both are given.
    if (haveRollback || (havePrune && positional.size() == 1)) {
        // The site alone: its own releases are the content.
        if (positional.size() != 1)
            return UsageError(std::string(haveRollback ? "--rollback" : "--prune") +
                              " works on SITE_DIR alone (the content comes from the site)");
        if (haveRelease)
            return UsageError("--release is for publishing a game folder");
        if (haveLauncher)
            return UsageError("--launcher is for publishing a game folder");
        // A rollback writes a release, so it may take the URL, signing, level and package options;
        // a prune on its own writes none and would ignore them.
        if (!haveRollback && (haveCdn || !out.cdnMirrors.empty() || haveSign || haveLevel ||
                              out.full || out.allowUnsigned || out.allowNewKey || haveLauncher))
            return UsageError("--prune N alone takes only SITE_DIR (and --version-file, "
                              "--dry-run)");
        // gameDir is not set in this branch, since the content comes from the site.
        out.siteDir = PathFromUtf8(positional[0]);
    } else {
        if (positional.size() != 2)
            return UsageError(positional.size() < 2 ? "GAME_DIR and SITE_DIR are needed"
                                                    : "too many arguments");
        // Only a publish from a game folder insists on --cdn. A rollback may leave it out, and
        // ChooseSiteBases then takes the base URL from the live manifest.
        if (!haveCdn)
            return UsageError("--cdn URL is needed (the base URL the launcher downloads from)");
        out.gameDir = PathFromUtf8(positional[0]);
        out.siteDir = PathFromUtf8(positional[1]);
    }
    // Guarded by the flag because a rollback or a prune may have no --cdn, and then there is no
    // URL to judge.
    if (haveCdn)
        if (std::string problem = CdnProblem(out.cdn); !problem.empty())
            return Outcome::Refused("varnoq-publish: " + problem);
    for (const std::string& mirror : out.cdnMirrors) {
        // The launcher splits the line at ';'.
        std::string problem = mirror.find(';') != std::string::npos
                                  ? "it holds ';', which separates the mirrors"
                                  : CdnProblem(mirror);
        if (!problem.empty())
            return Outcome::Refused("varnoq-publish: --cdn-mirror " + mirror + ": " + problem);
    }
    // Reached by publishes, rollbacks and prunes alike, as all of them look up the site's manifest
    // under this name.
    if (std::string problem = VersionFileProblem(out.versionFile); !problem.empty())
        return Outcome::Refused("varnoq-publish: " + problem);
    return Outcome::Success();
}

// The raw string is printed exactly as laid out here, indentation and backslashes included, and a
// closing parenthesis directly followed by a double quote would end it early. Its numbers are
// plain text: the 3660 days, the default level and the other defaults do not follow the constants
// and members they describe, so a change there has to be repeated here.
std::string PublishHelpText() {
    return std::string(kUsage) + R"(

Turns a game build folder into the tree a launcher updates from, ready for any static
HTTP server (the server's URL for SITE_DIR is the --cdn URL).

  GAME_DIR            the game as players should have it (stepora.exe at its top)
  SITE_DIR            the resource host's folder; created when missing
  --cdn URL           the URL at which the server serves SITE_DIR, ending with '/'; the
                      manifest's cdn line is this URL and the release's folder
  --cdn-mirror URL    another URL that serves the same SITE_DIR (repeatable; tried in
                      the order given when the --cdn host fails or is busy); written,
                      with the release's folder, as the manifest's cdnmirrors line,
                      covered by its signature. Launchers that know no mirrors ignore it.
  --version-file NAME the manifest's file name (default version.txt); the launcher's
                      VersionFileName setting must match it
  --full              start a new package number: every launcher reinstalls the whole
                      game from the new package on its next start
  --level N           deflate level of the package, 0 (store) to 9; default 1, which is
                      several times faster than 6 for a few per cent more bytes. Files
                      that do not shrink (already compressed data) are stored either way.
  --sign KEYFILE      sign the release with the private key in KEYFILE (see --new-key):
                      the manifest gets SHA-256 and size lines and a detached signature
                      <manifest>.sig; launchers configured with the public key
                      (ReleaseKey=) install nothing that does not match them. The key
                      must not lie inside GAME_DIR or SITE_DIR.
  --expiry-days N     a signed release expires N days after it is signed (default 7,
                      at most 3660): launchers with a ReleaseKey refuse it once their
                      clock passes that, so a host that holds the operator's releases
                      back (stale or hijacked) is found out. Renew it with --refresh.
  --refresh KEYFILE   renew the live release's expiry without publishing anything:
                      varnoq-publish SITE_DIR --refresh KEYFILE [--expiry-days N] rewrites
                      the manifest and its signature with a new expires line and changes
                      nothing else (meant for a daily cron job). KEYFILE is the key the
                      release is signed with.
  --new-key KEYFILE   write a new Ed25519 release key to KEYFILE (mode 0600; an existing
                      file is never replaced) and print its public key as one base64
                      line, the value of the launchers' ReleaseKey= setting
  --release N         this release's number (above every release of the site): carries
                      the number on into a new site folder, such as after a server move
  --launcher DIR      publish the launcher itself with the release: DIR holds a folder
                      per platform, windows/ (varnoq-downloader.exe and what it needs
                      beside it) and linux/ (varnoq-downloader and the same); needs
                      --sign. Launchers with the release key whose own version is below
                      --launcher-version install it at their next start and start it
                      again with the same items. A publish without --launcher carries
                      the live release's launcher on.
  --launcher-version N
                      the version number the published launcher was built with
                      (cmake -DVARNOQ_LAUNCHER_VERSION=N; its --version shows it)
  --prune N           keep the last N releases (the live one among them), remove older
                      ones; with a publish, or alone: varnoq-publish SITE_DIR --prune N
  --rollback N        publish release N's content again under a new release number:
                      varnoq-publish SITE_DIR --rollback N [--sign KEYFILE]
  --dry-run           print what would change (files added, changed, removed, bytes to
                      upload, the new release number) and write nothing
  --allow-unsigned    publish unsigned over a signed site (launchers with a ReleaseKey
                      then refuse every release until a signed one comes)
  --allow-new-key     sign with another key than the site's (launchers with the old
                      key's ReleaseKey then refuse the release)

What it writes into SITE_DIR:
  version.txt         the manifest: mainmini, mainclient, launchmd5, filesize, cdn
                      (cdnmirrors with --cdn-mirror) and release lines (signed: also
                      the lists' and package's SHA-256s)
  version.txt.sig     (signed) base64 of the manifest's Ed25519 signature
  varnoq-releases/<release>/
                      each release, written whole before the manifest names it and never
                      changed afterwards: every game file, launchmd5.txt ("relative\path:
                      md5" per file, sorted by path bytes), vornet_N.zip (the whole game;
                      N is mainmini), launchsha256.txt (signed), and copies of the
                      manifest and its signature
  varnoq-publish.lock the lock that makes a second publish to the site wait
  store/, index/      the chunk store in casync's formats: every file of 256 KiB or more
                      cut into chunks (store/<4 hex>/<sha256>.cacnk, zstd, each once)
                      and its blob index (index/<sha256>.caibx), listed per release in
                      launchindex.txt and named by the manifest's launchindex lines;
                      never changed once written, pruned with the releases

Every address a launcher fetches below cdn names bytes that never change, so a CDN or
proxy may cache them for as long as it likes; only version.txt and version.txt.sig
must not be cached. A new release links the files it shares with the live one (hard
links, no second copy) and copies the rest. The manifest is written last, in one
rename: until then launchers get the old release, whatever stops the publish (a full
disk, Ctrl-C, a kill, a power cut). The next publish removes what an interrupted one
left. Earlier releases stay for launchers that are in the middle of an update until
--prune removes them. Publishing an unchanged game changes nothing.

File names are UTF-8: any character is published (the launcher reads every list and
the package's names as UTF-8) except control characters, a byte order mark, a colon, a
backslash, # ? % (they would change the download address) and < > " | *.
Refused with exit code 2 (nothing is written): a missing game folder, a --cdn without
a trailing slash, a file name that is not valid UTF-8 or holds a character above, a
relative path of 256 bytes or more, two paths that differ only in letter case, a
top-level file named like the site's own files (launchmd5.txt, the manifest,
vornet_N.zip) or like the launcher's records beside the game (launcher_package.txt,
checkdirexist.text, any name starting with varnoq-), a symbolic link that points
outside the game folder, a key inside the game folder or the site, an unsigned publish
over a signed site, another key than the site's, a --release that would go back, a
--refresh of a site whose live release is not signed with KEYFILE, and usage errors.
Names Windows cannot hold are refused on every system, each with "Windows cannot hold
this name": the device names CON, PRN, AUX, NUL, CONIN$, CONOUT$, COM0 to COM9 and LPT0
to LPT9 with or without an extension (aux.txt, nul.tar.gz), names ending in a dot or a
blank, and names holding < > " | ? * or a control character.
Exit code 1: the site could not be written (disk full, no permission); the site then
serves the release it served before.
)";
}

} // namespace publish
