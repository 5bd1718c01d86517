#include "app/LauncherOptions.h"

#include "BuildSettings.h"
#include "sys/ProgramVersion.h"

LauncherInfo LauncherInfoRequest(const std::vector<std::string>& arguments) {
    for (const std::string& argument : arguments) {
        if (argument == "--help" || argument == "-h" || argument == "/?")
            return LauncherInfo::Help;
        if (argument == "--version")
            return LauncherInfo::Version;
    }
    return LauncherInfo::None;
}

std::string LauncherVersionLine() {
    return std::string("varnoq-downloader ") + kProgramVersion + " (launcher " +
           std::to_string(VARNOQ_LAUNCHER_VERSION) + ")\n";
}

std::string LauncherUsage() {
    return "Usage: varnoq-downloader \"ID=<id>,Key=<key>,PID=<pid>,\"\n"
           "       varnoq-downloader --help | --version\n"
           "\n"
           "The game launcher. The game hall starts it with its items, each followed by a\n"
           "comma. It shows the operator's page (ServerListPage) in a window shaped by\n"
           "bg.png, brings the game installation up to date from the resource host while\n"
           "the player logs in, and starts the game when the page asks for it.\n"
           "\n"
           "It reads config_plok.ini beside the program; without a ResourceHost there it\n"
           "says that it belongs in the game hall and ends. MaxDownloadRate= limits the\n"
           "update's speed (bytes per second, optionally with K or M); the page can pause,\n"
           "resume and change the limit (see the README's section on the operator's page).\n"
           "varnoq-update runs the same update without a window.\n"
           "\n"
           "Options:\n"
           "  -h, --help  show this text and end\n"
           "  --version   show the version and the launcher's own version number and end\n"
           "\n"
           "With a release key, a start first installs a newer signed launcher that the\n"
           "resource host offers, and starts it with the same items.\n";
}
