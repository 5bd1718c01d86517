/*
 * Decides which names and addresses can be published. The functions ending in Problem return an
 * empty string when all is well, and otherwise a phrase about the first broken rule that a caller
 * can put after the name. Paths and the manifest's name share one character scan, which accepts
 * UTF-8 for paths and only ASCII for the manifest. Letter case is folded for ASCII alone, so
 * results do not depend on the locale.
 */
#include "PathRules.h"

#include <cctype>

namespace publish {

namespace {

// Why one ASCII character cannot appear in a published name; nullptr when it can.
const char* CharacterProblem(unsigned char c) {
    if (c < 0x20 || c == 0x7F)
        return "holds a control character";
    // Reached only in ASCII mode; with utf8 set, such bytes go to DecodeUtf8 instead.
    if (c >= 0x80)
        return "holds a non-ASCII byte";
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

// The code point of the UTF-8 sequence at text[i] and its length; length 0 when the
// bytes there are no well-formed UTF-8 (overlong forms and surrogates included).
char32_t DecodeUtf8(const std::string& text, size_t i, size_t& length) {
    const auto byte = [&](size_t k) { return static_cast<unsigned char>(text[i + k]); };
    const unsigned char lead = byte(0);
    length = 0;
    size_t needed = 0;
    char32_t c = 0;
    // 0x80 to 0xBF only continue a sequence, 0xC0 and 0xC1 could only start overlong forms, and
    // leads above 0xF4 would pass U+10FFFF. All of them end in the last branch.
    if (lead >= 0xC2 && lead <= 0xDF) {
        needed = 2;
        c = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        needed = 3;
        c = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        needed = 4;
        c = lead & 0x07;
    } else {
        return 0;
    }
    // Checked before any following byte is read, so a sequence cut off at the end of the text is
    // refused. i must lie inside the text.
    if (text.size() - i < needed)
        return 0;
    for (size_t k = 1; k < needed; ++k) {
        if ((byte(k) & 0xC0) != 0x80)
            return 0;
        // Each following byte adds six bits. E2 82 AC starts as 0x2, becomes 0x82 and ends as
        // 0x20AC.
        c = (c << 6) | (byte(k) & 0x3F);
    }
    // Indexed by the sequence length, so the first two places are never used. E0 80 AF would
    // decode to 0x2F, a slash in disguise, but three bytes must give at least 0x800.
    const char32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (c < smallest[needed] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
        return 0;
    // Set only on success; the earlier returns leave it 0, which the caller tests.
    length = needed;
    return c;
}

// With utf8, names may hold any character the launcher reads back from its UTF-8 lists
// and zip names as the same text; otherwise ASCII only.
std::string FirstCharacterProblem(const std::string& text, bool utf8) {
    for (size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x80 || !utf8) {
            if (const char* problem = CharacterProblem(c))
                return problem;
            ++i;
            continue;
        }
        size_t length = 0;
        const char32_t point = DecodeUtf8(text, i, length);
        if (length == 0)
            return "is not valid UTF-8 (the launcher reads its lists and the package's names as "
                   "UTF-8, so such a name would not survive the trip)";
        // Single bytes were handled above, so this catches U+0080 to U+009F, the second range of
        // control characters.
        if (point <= 0x9F)
            return "holds a control character";
        if (point == 0xFEFF)
            return "holds a byte order mark (U+FEFF), which a list may drop";
        i += length;
    }
    return {};
}

} // namespace

std::string RelativePathProblem(const std::string& relativePath) {
    if (std::string problem = FirstCharacterProblem(relativePath, true); !problem.empty())
        return problem;
    // Counts bytes, not characters: an accented letter stored as two bytes uses up two of the
    // limit.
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
    // back() needs a non-empty string, which the first check ensures.
    if (url.back() != '/')
        return "--cdn must end with a slash: the launcher appends file names to it directly "
               "(try --cdn " +
               url + "/)";
    return {};
}

std::string VersionFileProblem(const std::string& name) {
    if (name.empty())
        return "--version-file is empty";
    // Tested before the character scan, which would also refuse a backslash but with a less
    // fitting message.
    if (name.find('/') != std::string::npos || name.find('\\') != std::string::npos)
        return "--version-file must be a plain file name, not a path";
    if (name == "." || name == "..")
        return "--version-file must name a file";
    // The launcher reads the manifest's name from its configuration one byte per
    // character: only ASCII names reach the host unchanged.
    if (std::string problem = FirstCharacterProblem(name, false); !problem.empty())
        return "--version-file " + problem;
    // Folded first, so "LaunchMD5.TXT" is refused as well.
    const std::string lower = AsciiLower(name);
    if (lower == "launchmd5.txt" || IsPackageName(lower))
        return "--version-file must not be the name of the launch list or of a package";
    return {};
}

std::string AsciiLower(std::string text) {
    // Bytes of UTF-8 sequences lie outside A to Z and stay intact. Accented capitals are therefore
    // not folded, and names differing only in those count as different.
    for (char& c : text)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return text;
}

bool IsPackageName(const std::string& name, long long* number) {
    const std::string lower = AsciiLower(name);
    const std::string prefix = "vornet_", suffix = ".zip";
    // The prefix and suffix take 11 characters, so "vornet_.zip" fails and at least one character
    // is left between them. rfind from position 0 tests only the start.
    if (lower.size() <= prefix.size() + suffix.size() || lower.rfind(prefix, 0) != 0 ||
        lower.compare(lower.size() - suffix.size(), suffix.size(), suffix) != 0)
        return false;
    const std::string digits =
        lower.substr(prefix.size(), lower.size() - prefix.size() - suffix.size());
    long long value = 0;
    for (char c : digits) {
        if (!std::isdigit(static_cast<unsigned char>(c)))
            return false;
        // Keeps a long number from overflowing. Once value reaches 1'000'000'000'000, further
        // digits are still checked but no longer added, so it never exceeds 9'999'999'999'999.
        // Leading zeros vanish: "vornet_007.zip" gives 7.
        if (value < 1'000'000'000'000LL)
            value = value * 10 + (c - '0');
    }
    // Written only for a valid name; after false the caller's number is unchanged.
    if (number)
        *number = value;
    return true;
}

} // namespace publish
