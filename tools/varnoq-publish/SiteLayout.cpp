/*
 * Turns release numbers into folder names and cdn values, and reads them back. Reading back is
 * strict: a name or cdn that the forward functions could not have built gives 0 or an empty
 * string.
 */
#include "SiteLayout.h"

#include "platform/Process.h"

namespace fs = std::filesystem;

namespace publish {

namespace {
constexpr const char* kStagingPrefix = ".staging-";
}

fs::path ReleaseFolder(const fs::path& siteDir, long long release) {
    return siteDir / kReleasesFolder / std::to_string(release);
}

fs::path StagingFolder(const fs::path& siteDir, long long release) {
    return siteDir / kReleasesFolder /
           (kStagingPrefix + std::to_string(release) + "-" +
            std::to_string(platform::GetCurrentProcessId()));
}

bool IsStagingName(const std::string& name) {
    return name.rfind(kStagingPrefix, 0) == 0;
}

std::string ReleaseCdn(const std::string& siteBaseUrl, long long release) {
    return siteBaseUrl + kReleasesFolder + "/" + std::to_string(release) + "/";
}

std::string SiteBaseOfCdn(const std::string& cdn) {
    const std::string marker = std::string(kReleasesFolder) + "/";
    const std::size_t at = cdn.rfind(marker);
    if (at == std::string::npos || cdn.empty() || cdn.back() != '/')
        return {};
    // For "base/varnoq-releases/12/" the marker is at 5, so the two characters from 21 give "12".
    // With nothing after the marker the length wraps round, and the empty result is refused below.
    const std::string number = cdn.substr(at + marker.size(), cdn.size() - 1 - at - marker.size());
    if (ReleaseNumberOfName(number) <= 0)
        return {};
    return cdn.substr(0, at);
}

long long ReleaseNumberOfName(const std::string& name) {
    // Ten digits cannot overflow the sum, and refusing a leading zero leaves each number one
    // spelling.
    if (name.empty() || name.size() > 10 || name[0] == '0')
        return 0;
    long long value = 0;
    for (char c : name) {
        if (c < '0' || c > '9')
            return 0;
        value = value * 10 + (c - '0');
    }
    return value <= 0x7fffffffLL ? value : 0;
}

} // namespace publish
