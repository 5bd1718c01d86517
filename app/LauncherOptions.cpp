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

long long LauncherVersionOfLine(const std::string& text) {
    const std::string mark = " (launcher ";
    const size_t at = text.find(mark);
    if (at == std::string::npos)
        return 0;
    long long number = 0;
    size_t i = at + mark.size();
    const size_t first = i;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9' && i - first < 10; ++i)
        number = number * 10 + (text[i] - '0');
    if (i == first || i >= text.size() || text[i] != ')' || text[first] == '0')
        return 0;
    return number;
}
