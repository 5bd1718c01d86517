#pragma once
// The launcher a verified manifest offers: "launcherversion:N" and, for this platform,
// "launcher<platform>:name:size:sha256;..." with the program first and the files it
// needs beside it after it.
#include "update/KeyValueMap.h"
#include "update/signed/SignedDigest.h"

#include <cstdint>
#include <string>
#include <vector>

struct LauncherOfferFile {
    std::wstring name; // a plain file name beside the program
    SignedDigest digest;
};

struct LauncherOffer {
    int64_t version = 0;
    std::vector<LauncherOfferFile> files; // the program first
};

enum class LauncherOfferRead { None, Offered, Malformed };

// None when the manifest offers no launcher for platform; Malformed with the line's
// key in problem.
LauncherOfferRead ReadLauncherOffer(const KeyValueMap& manifest, const std::wstring& platform,
                                    LauncherOffer& out, std::wstring& problem);

// The launcher version a --version line names ("... (launcher 7)"); 0 when none.
int64_t LauncherVersionOfLine(const std::string& text);
