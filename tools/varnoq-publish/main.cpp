// varnoq-publish: publishes a game build as the resource host's tree (files, launch
// list, package, manifest). See --help.
#include "Publish.h"
#include "PublishOptions.h"
#include "ReleaseExpiry.h"
#include "ReleaseKey.h"
#include "StopRequest.h"

#include "platform/Console.h"
#include "platform/ProgramArguments.h"

#include <iostream>

int main(int argc, char** argv) {
    // Names beyond ASCII shown as they are on a Windows console too.
    platform::PrepareConsole();
    // UTF-8 text (on Windows from the system's wide command line).
    const std::vector<std::string> args = platform::ProgramArguments(argc, argv);
    publish::PublishOptions options;
    publish::Outcome outcome = publish::ParsePublishOptions(args, options);
    if (outcome.Ok() && options.help) {
        std::cout << publish::PublishHelpText();
        return publish::kExitOk;
    }
    if (outcome.Ok() && !options.newKeyFile.empty()) {
        std::string publicKey;
        outcome = publish::CreateReleaseKey(options.newKeyFile, publicKey);
        if (outcome.Ok()) {
            std::cout << publicKey << "\n";
            std::cerr << "varnoq-publish: private key written to " << options.newKeyFile.string()
                      << "; keep it secret. Launchers take the line above as ReleaseKey=\n";
        }
    } else if (outcome.Ok() && options.Refresh()) {
        publish::InstallStopHandlers();
        outcome = publish::RefreshRelease(options, std::cout, std::cerr);
    } else if (outcome.Ok()) {
        publish::InstallStopHandlers();
        outcome = publish::Publish(options, std::cout, std::cerr);
    }
    if (!outcome.Ok())
        std::cerr << outcome.message << "\n";
    return outcome.code;
}
