#include "PublishOptions.h"

#include "PathRules.h"

namespace publish {

namespace {

// Arguments are UTF-8 text; a path made from a plain std::string would be read in the
// system's narrow encoding instead (the ANSI code page on Windows).
std::filesystem::path PathFromUtf8(const std::string& text) {
    return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

constexpr const char* kUsage =
    "usage: varnoq-publish GAME_DIR SITE_DIR --cdn URL [--cdn-mirror URL]... "
    "[--version-file NAME] [--full] [--level N] [--sign KEYFILE]\n"
    "       varnoq-publish --new-key KEYFILE\n"
    "       varnoq-publish --help";

Outcome UsageError(const std::string& text) {
    return Outcome::Refused("varnoq-publish: " + text + "\n" + kUsage);
}

// "--name=value" or "--name value"; false with an error when the value is missing.
bool TakeValue(const std::vector<std::string>& args, std::size_t& i, const std::string& name,
               std::string& value, Outcome& error) {
    const std::string& arg = args[i];
    if (arg.size() > name.size() && arg[name.size()] == '=') {
        value = arg.substr(name.size() + 1);
        return true;
    }
    if (i + 1 >= args.size()) {
        error = UsageError(name + " needs a value");
        return false;
    }
    value = args[++i];
    return true;
}

bool Is(const std::string& arg, const std::string& name) {
    return arg == name || arg.rfind(name + "=", 0) == 0;
}

} // namespace

Outcome ParsePublishOptions(const std::vector<std::string>& args, PublishOptions& out) {
    std::vector<std::string> positional;
    bool haveCdn = false, haveVersionFile = false, haveLevel = false, optionsEnded = false;
    bool haveNewKey = false, haveSign = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        Outcome error;
        if (optionsEnded || arg.empty() || arg[0] != '-' || arg == "-") {
            positional.push_back(arg);
        } else if (arg == "--") {
            optionsEnded = true;
        } else if (arg == "--help" || arg == "-h") {
            out.help = true;
            return Outcome::Success();
        } else if (arg == "--full") {
            out.full = true;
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
            if (text.size() != 1 || text[0] < '0' || text[0] > '9')
                return UsageError("--level takes a number from 0 (store) to 9 (smallest)");
            out.level = text[0] - '0';
            haveLevel = true;
        } else if (Is(arg, "--new-key") || Is(arg, "--sign")) {
            const std::string name = Is(arg, "--sign") ? "--sign" : "--new-key";
            bool& seen = name == "--sign" ? haveSign : haveNewKey;
            std::string text;
            if (seen)
                return UsageError(name + " given twice");
            if (!TakeValue(args, i, name, text, error))
                return error;
            if (text.empty())
                return UsageError(name + " needs a key file");
            (name == "--sign" ? out.signKeyFile : out.newKeyFile) = PathFromUtf8(text);
            seen = true;
        } else {
            return UsageError("unknown option " + arg);
        }
    }
    if (haveNewKey) {
        if (!positional.empty() || haveCdn || !out.cdnMirrors.empty() || haveVersionFile ||
            haveLevel || haveSign || out.full)
            return UsageError("--new-key KEYFILE is used alone");
        return Outcome::Success();
    }
    if (positional.size() != 2)
        return UsageError(positional.size() < 2 ? "GAME_DIR and SITE_DIR are needed"
                                                : "too many arguments");
    if (!haveCdn)
        return UsageError("--cdn URL is needed (the base URL the launcher downloads from)");
    if (positional[0].empty() || positional[1].empty())
        return UsageError("GAME_DIR and SITE_DIR must not be empty");
    out.gameDir = PathFromUtf8(positional[0]);
    out.siteDir = PathFromUtf8(positional[1]);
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
    if (std::string problem = VersionFileProblem(out.versionFile); !problem.empty())
        return Outcome::Refused("varnoq-publish: " + problem);
    return Outcome::Success();
}

std::string PublishHelpText() {
    return std::string(kUsage) + R"(

Turns a game build folder into the tree a launcher updates from, ready for any static
HTTP server (the server's URL for SITE_DIR is the --cdn URL).

  GAME_DIR            the game as players should have it (stepora.exe at its top)
  SITE_DIR            the resource host's folder; created when missing, updated in place
  --cdn URL           base URL of every download, ending with '/'; written as the
                      manifest's cdn line
  --cdn-mirror URL    another base URL that serves the same tree (repeatable; tried in
                      the order given when the --cdn host fails or is busy); written
                      as the manifest's cdnmirrors line, covered by its signature.
                      Launchers that know no mirrors ignore it.
  --version-file NAME the manifest's file name (default version.txt); the launcher's
                      VersionFileName setting must match it
  --full              start a new package number: every launcher reinstalls the whole
                      game from the new package on its next start
  --level N           deflate level of the package, 0 (store) to 9; default 1, which is
                      several times faster than 6 for a few per cent more bytes. Files
                      that do not shrink (already compressed data) are stored either way.
  --sign KEYFILE      sign the release with the private key in KEYFILE (see --new-key):
                      the manifest gets release, SHA-256 and size lines and a detached
                      signature <manifest>.sig; launchers configured with the public key
                      (ReleaseKey=) install nothing that does not match them
  --new-key KEYFILE   write a new Ed25519 release key to KEYFILE (mode 0600; an existing
                      file is never replaced) and print its public key as one base64
                      line, the value of the launchers' ReleaseKey= setting

What it writes into SITE_DIR:
  <relative/path>     every game file, mirroring GAME_DIR
  vornet_N.zip        the whole game; N is the manifest's mainmini
  launchmd5.txt       one "relative\path:md5" line per file, sorted by path bytes
  version.txt         mainmini, mainclient, launchmd5, filesize (KiB) and cdn lines
                      (and cdnmirrors with --cdn-mirror)
With --sign also:
  launchsha256.txt    one "relative\path:sha256:size" line per file, same order
  version.txt         and release, launchsize, launchsha256, sha256list, sha256listsize,
                      sha256listsha256, packagesize, packagesha256 lines
  version.txt.sig     base64 of the manifest's Ed25519 signature, written before the
                      manifest itself

Publishing again into the same SITE_DIR is incremental: only changed files are
copied, launchmd5 changes when any file changed (and with each new package number,
so every list has a download URL of its own), mainclient when anything under
stepora_Data\StreamingAssets changed, and mainmini only on the first publish and with
--full. The package of the current mainmini is rebuilt whenever the game changed, so a
launcher that installs it in full always gets the current game; older packages stay,
and so do site files the game no longer has (a launcher still holding an older list
may fetch them); remove those by hand once no launcher needs them.
Every file is written under a temporary name and renamed into place: first the single
files, then the package, then the launch list, last the manifest, so a launcher that
updates meanwhile never sees a list naming files that are not there yet.

Refused with exit code 2 (nothing is written): a missing game folder, a --cdn without
a trailing slash, a file name with a colon or another character the launcher cannot
use, a relative path of 256 bytes or more, two paths that differ only in letter case,
a symbolic link that points outside the game folder, and usage errors.
Names Windows cannot hold are refused on every system, each with "Windows cannot hold
this name": the device names CON, PRN, AUX, NUL, CONIN$, CONOUT$, COM0 to COM9 and LPT0
to LPT9 with or without an extension (aux.txt, nul.tar.gz), names ending in a dot or a
blank, and names holding < > " | ? * or a control character.
Exit code 1: the site could not be written (disk full, no permission).
)";
}

} // namespace publish
