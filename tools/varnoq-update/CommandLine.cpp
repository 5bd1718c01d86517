#include "CommandLine.h"

#include <string_view>

UpdateToolOptions ParseUpdateToolCommandLine(int argc, char** argv) {
    UpdateToolOptions options;
    bool configGiven = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            options.action = UpdateToolOptions::Action::Help;
            return options;
        }
        if (arg == "--version") {
            options.action = UpdateToolOptions::Action::Version;
            return options;
        }
        if (arg == "--repair") {
            options.repair = true;
            continue;
        }
        std::string value;
        if (arg == "--config") {
            if (i + 1 >= argc) {
                options.action = UpdateToolOptions::Action::UsageError;
                options.error = "--config needs a file name";
                return options;
            }
            value = argv[++i];
        } else if (arg.starts_with("--config=")) {
            value = std::string(arg.substr(9));
        } else {
            options.action = UpdateToolOptions::Action::UsageError;
            options.error = arg.starts_with("-") ? "unknown option " + std::string(arg)
                                                 : "unexpected argument " + std::string(arg);
            return options;
        }
        if (value.empty() || configGiven) {
            options.action = UpdateToolOptions::Action::UsageError;
            options.error = value.empty() ? "--config needs a file name" : "--config given twice";
            return options;
        }
        configGiven = true;
        options.configHostPath = value;
    }
    return options;
}

const char* UpdateToolUsage() {
    return "Usage: varnoq-update [--config FILE] [--repair]\n"
           "       varnoq-update --help | --version\n"
           "\n"
           "Brings the game installation up to date from the resource host, exactly as the\n"
           "launcher does at each start, without a window: it reads the version manifest,\n"
           "cleans outdated folders, fetches the client package or the changed files and\n"
           "commits the launch list and the manifest. Then it checks every file of the\n"
           "installed launch list against its MD5.\n"
           "\n"
           "Afterwards the installation holds exactly the files of the launch list: a file\n"
           "the previous list named and the new one does not is deleted (and folders left\n"
           "empty), a name renamed only in letter case takes the new spelling, a file no\n"
           "list named is never touched. Each file is written under a temporary name and\n"
           "renamed into place; what is to be written is checked against the drive's free\n"
           "space before anything is fetched. Names in the lists and the package are\n"
           "UTF-8; a list line or package entry named like the launcher's records\n"
           "(launchmd5.txt, the manifest, launcher_package.txt, checkdirexist.text, any\n"
           "name starting with varnoq-) is never written, and the run fails naming it.\n"
           "\n"
           "With a release key (ReleaseKey= in the configuration, or built in), the\n"
           "manifest is used only when its signature verifies and its release is not older\n"
           "than one this installation accepted, nor below MinimumRelease, nor 2^53 or\n"
           "more, and its expiry has not passed by this computer's clock; lists, package\n"
           "and files must match their\n"
           "signed sizes and SHA-256, and every installed file is checked against the\n"
           "signed list instead of the MD5 list. Anything else fails the run and changes\n"
           "nothing. Without a key it says once that the release is not authenticated.\n"
           "\n"
           "Each run compares every installed file's size, times and identity with the\n"
           "record of what the last run wrote (varnoq-files.txt beside the game): a file\n"
           "that changed is hashed, and fetched again in the same run when it is damaged.\n"
           "Only one run at a time updates an installation (varnoq-update.lock beside the\n"
           "game); a second one waits up to 30 seconds, then fails with \"another update\n"
           "of this game is running\" and changes nothing.\n"
           "\n"
           "Options:\n"
           "  --config FILE  the launcher configuration to use (default: config_plok.ini\n"
           "                 beside this program); it must name a ResourceHost\n"
           "  --repair       check every installed file's digest (not only the record\n"
           "                 varnoq-files.txt of what the last run wrote) and fetch the\n"
           "                 missing and damaged ones again in the same run; says which\n"
           "  -h, --help     show this text\n"
           "  --version      show the version\n"
           "\n"
           "The installation folder is chosen as the launcher chooses it: the folder\n"
           "recorded in the registry store, else a new one on the first fixed drive with\n"
           "room (VARNOQ_DRIVES, VARNOQ_REGISTRY), or the program's folder with AllClient.\n"
           "On a terminal a progress bar shows the whole run's bytes, rate, time left and\n"
           "the file being fetched (the figures the launcher gives its page); otherwise one\n"
           "line per file and a status line with those figures about once a second while\n"
           "a file arrives. MaxDownloadRate= in the configuration limits the run's speed\n"
           "(bytes per second, optionally with K or M for 1024 or 1024 * 1024). Message\n"
           "boxes are printed on standard error as \"messagebox: <text>\" and answered at\n"
           "once.\n"
           "\n"
           "Exit status:\n"
           "  0  the run succeeded and every file of the installed launch list is present\n"
           "     with its MD5 (with a release key: with its signed size and SHA-256)\n"
           "  1  the run failed (the reason is printed on standard error), some files are\n"
           "     missing or damaged (each path is printed), or there is no installed\n"
           "     launch list\n"
           "  2  usage or configuration error (unknown option, configuration file missing,\n"
           "     no ResourceHost)\n";
}
