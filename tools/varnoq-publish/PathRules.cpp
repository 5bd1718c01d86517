#include "PathRules.h"

#include <cctype>

namespace publish {

namespace {

// Why one character cannot appear in a published name; nullptr when it can.
const char* CharacterProblem(unsigned char c) {
    if (c < 0x20 || c >= 0x7F)
        return "holds a control or non-ASCII byte (the launcher reads its lists one byte per "
               "character, so such a name would not survive the trip)";
    switch (c) {
    case ':':
        return "holds a colon, which separates path and MD5 in the launch list";
    case '\\':
        return "holds a backslash, which the launcher reads as a folder separator";
    case '#':
    case '?':
    case '%':
        return "holds '#', '?' or '%', which would change its download address";
    case '<':
    case '>':
    case '"':
    case '|':
    case '*':
        return "holds one of < > \" | *, which Windows does not allow in file names";
    default:
        return nullptr;
    }
}

std::string FirstCharacterProblem(const std::string& text) {
    for (unsigned char c : text)
        if (const char* problem = CharacterProblem(c))
            return problem;
    return {};
}

} // namespace

std::string RelativePathProblem(const std::string& relativePath) {
    if (std::string problem = FirstCharacterProblem(relativePath); !problem.empty())
        return problem;
    if (relativePath.size() > kMaxRelativePathBytes)
        return "is " + std::to_string(relativePath.size()) +
               " bytes long; the launcher takes relative paths of at most " +
               std::to_string(kMaxRelativePathBytes) + " bytes";
    return {};
}

std::string CdnProblem(const std::string& url) {
    if (url.empty())
        return "--cdn is empty";
    for (unsigned char c : url)
        if (c <= 0x20 || c >= 0x7F)
            return "--cdn holds a blank, control or non-ASCII character";
    if (url.find('#') != std::string::npos)
        return "--cdn holds '#', which would cut every download address";
    if (url.back() != '/')
        return "--cdn must end with a slash: the launcher appends file names to it directly "
               "(try --cdn " +
               url + "/)";
    return {};
}

std::string VersionFileProblem(const std::string& name) {
    if (name.empty())
        return "--version-file is empty";
    if (name.find('/') != std::string::npos || name.find('\\') != std::string::npos)
        return "--version-file must be a plain file name, not a path";
    if (name == "." || name == "..")
        return "--version-file must name a file";
    if (std::string problem = FirstCharacterProblem(name); !problem.empty())
        return "--version-file " + problem;
    const std::string lower = AsciiLower(name);
    if (lower == "launchmd5.txt" || IsPackageName(lower))
        return "--version-file must not be the name of the launch list or of a package";
    return {};
}

std::string AsciiLower(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return text;
}

bool IsPackageName(const std::string& name, long long* number) {
    const std::string lower = AsciiLower(name);
    const std::string prefix = "vornet_", suffix = ".zip";
    if (lower.size() <= prefix.size() + suffix.size() || lower.rfind(prefix, 0) != 0 ||
        lower.compare(lower.size() - suffix.size(), suffix.size(), suffix) != 0)
        return false;
    const std::string digits =
        lower.substr(prefix.size(), lower.size() - prefix.size() - suffix.size());
    long long value = 0;
    for (char c : digits) {
        if (!std::isdigit(static_cast<unsigned char>(c)))
            return false;
        if (value < 1'000'000'000'000LL)
            value = value * 10 + (c - '0');
    }
    if (number)
        *number = value;
    return true;
}

} // namespace publish
