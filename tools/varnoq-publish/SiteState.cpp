#include "SiteState.h"

#include "FileIo.h"
#include "PathRules.h"

#include <vector>

namespace fs = std::filesystem;

namespace publish {

namespace {

constexpr std::size_t kMaxManifestLine = 4096;

void ReadManifest(const fs::path& path, SiteState& state) {
    if (platform::GetHostEntry(path, true).kind != platform::HostEntryKind::File)
        return;
    FileHandle file = FileHandle::OpenRead(path);
    if (!file.IsOpen())
        return;
    state.haveManifest = true;
    std::vector<char> buffer(64 * 1024);
    std::string line;
    bool overlong = false;
    auto finishLine = [&] {
        if (!overlong) {
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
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
    finishLine();
}

} // namespace

long long ParseManifestNumber(const std::string& text) {
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r')))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    long long value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
        if (value <= 0x7fffffffLL)
            value = value * 10 + (text[i] - '0');
    if (value > 0x7fffffffLL)
        value = negative ? 0x80000000LL : 0x7fffffffLL;
    return negative ? -value : value;
}

SiteState ReadSiteState(const fs::path& siteDir, const std::string& versionFile) {
    SiteState state;
    ReadManifest(siteDir / versionFile, state);
    if (auto it = state.manifest.find("mainmini"); it != state.manifest.end())
        state.mainMini = std::max(0LL, ParseManifestNumber(it->second));
    std::error_code ec;
    for (fs::directory_iterator it(siteDir, ec), end; !ec && it != end; it.increment(ec)) {
        long long number = 0;
        if (IsPackageName(it->path().filename().string(), &number))
            state.highestPackage = std::max(state.highestPackage, number);
    }
    return state;
}

} // namespace publish
