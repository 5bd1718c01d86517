#pragma once
// The command line of varnoq-publish.
#include "Outcome.h"

#include <filesystem>
#include <string>
#include <vector>

namespace publish {

struct PublishOptions {
    std::filesystem::path gameDir;
    std::filesystem::path siteDir;
    std::string cdn;                         // base URL, ends with '/'
    std::vector<std::string> cdnMirrors;     // further bases of the same tree, in order
    std::string versionFile = "version.txt"; // the manifest's file name
    bool full = false;                       // start a new package number
    int level = 1;                           // deflate level of the package, 0 = store
    bool help = false;
    std::filesystem::path newKeyFile;  // --new-key: make a release key, publish nothing
    std::filesystem::path signKeyFile; // --sign: sign the manifest with this key
};

// Parses argv (without argv[0]). A refusal carries the reason; --help sets help.
Outcome ParsePublishOptions(const std::vector<std::string>& args, PublishOptions& out);

// The text --help prints.
std::string PublishHelpText();

} // namespace publish
