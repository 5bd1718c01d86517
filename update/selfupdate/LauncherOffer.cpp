/*
 * Reads the launcher offer out of a manifest already split into keys and values, and reads a
 * launcher version back out of a program's printed line. ReadLauncherOffer looks for the
 * platform's file list first, so a manifest without one is None whatever its launcherversion says.
 * A caller may use the offer only after Offered, because a malformed list can leave it partly
 * filled.
 */
#include "update/selfupdate/LauncherOffer.h"

#include "update/signed/SignedManifest.h"

#include <algorithm>

namespace {

// "name:size:sha256"
bool ReadEntry(const std::wstring& text, LauncherOfferFile& file) {
    const size_t first = text.find(L':');
    // For "a.exe:12:ab" first is 5 and second is 8, so the size text is the two characters from 6
    // and the digest text starts at 9.
    const size_t second = first == std::wstring::npos ? first : text.find(L':', first + 1);
    if (second == std::wstring::npos)
        return false;
    file.name = text.substr(0, first);
    return IsPlainFileName(file.name) &&
           ParseByteCount(text.substr(first + 1, second - first - 1), file.digest.size) &&
           ParseSha256Text(text.substr(second + 1), file.digest.sha256);
}

} // namespace

LauncherOfferRead ReadLauncherOffer(const KeyValueMap& manifest, const std::wstring& platform,
                                    LauncherOffer& out, std::wstring& problem) {
    out = LauncherOffer{};
    const std::wstring filesKey = L"launcher" + platform;
    const auto files = manifest.find(filesKey);
    if (files == manifest.end())
        return LauncherOfferRead::None;
    const auto version = manifest.find(L"launcherversion");
    uint64_t number = 0;
    if (version == manifest.end() || !ParseByteCount(version->second, number) || number == 0 ||
        number > 999999999) {
        problem = L"launcherversion";
        return LauncherOfferRead::Malformed;
    }
    out.version = static_cast<int64_t>(number);
    const std::wstring& line = files->second;
    for (size_t start = 0; start <= line.size();) {
        const size_t end = std::min(line.find(L';', start), line.size());
        LauncherOfferFile file;
        const bool read = ReadEntry(line.substr(start, end - start), file);
        const bool repeated =
            std::any_of(out.files.begin(), out.files.end(), [&](const LauncherOfferFile& earlier) {
                return earlier.name == file.name;
            });
        // The limit is tested before the entry is added, so 64 files pass and a 65th refuses the
        // whole list. A trailing ';' leaves an empty last entry, which is refused too.
        if (!read || repeated || out.files.size() >= 64) {
            problem = filesKey;
            return LauncherOfferRead::Malformed;
        }
        out.files.push_back(file);
        start = end + 1;
    }
    return LauncherOfferRead::Offered;
}

int64_t LauncherVersionOfLine(const std::string& text) {
    const std::string mark = " (launcher ";
    const size_t at = text.find(mark);
    if (at == std::string::npos)
        return 0;
    int64_t number = 0;
    size_t i = at + mark.size();
    const size_t first = i;
    // At most ten digits are read, which cannot overflow int64_t; an eleventh then stands where
    // ')' must be and gives 0. So does a leading zero: "(launcher 07)" names no version.
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9' && i - first < 10; ++i)
        number = number * 10 + (text[i] - '0');
    if (i == first || i >= text.size() || text[i] != ')' || text[first] == '0')
        return 0;
    return number;
}
