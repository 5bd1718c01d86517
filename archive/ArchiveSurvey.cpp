#include "archive/ArchiveSurvey.h"

#include "archive/EntryMethod.h"
#include "archive/EntryName.h"
#include "platform/Files.h"
#include "platform/Text.h"

#include <algorithm>
#include <vector>

namespace {

// The size of the file an entry will replace; 0 when there is none.
uint64_t ReplacedSize(const std::string& name) {
    const platform::ReadOnlyFile existing = platform::ReadOnlyFile::Open(platform::FromUtf8(name));
    if (!existing || existing.SizeAtOpen() == UINT64_MAX)
        return 0;
    return existing.SizeAtOpen();
}

int SurveyEntry(unzFile archive, const ArchiveSource& source, ArchiveSurvey& survey) {
    unz_file_info64 info{};
    std::string name;
    if (const int err = ReadEntryInfo(archive, info, name); err != UNZ_OK)
        return err;
    CurrentZip64Entry(archive, source, info);
    if (IsSkippedEntry(source, name) || IsFolderEntryName(name))
        return UNZ_OK;
    if (survey.unreadableEntry.empty()) {
        const std::string reason = UnreadableEntryReason(info);
        if (!reason.empty()) {
            survey.unreadableEntry = name;
            survey.unreadableReason = reason;
        }
    }
    survey.declaredBytes += info.uncompressed_size;
    const uint64_t replaced = ReplacedSize(name);
    if (info.uncompressed_size > replaced)
        survey.bytesToAdd += info.uncompressed_size - replaced;
    // The new file is written beside the old one, which goes only when the new is whole.
    const uint64_t besideOld = std::min<uint64_t>(info.uncompressed_size, replaced);
    survey.largestBesideOld = std::max(survey.largestBesideOld, besideOld);
    return UNZ_OK;
}

} // namespace

int SurveyArchive(unzFile archive, const ArchiveSource& source, ArchiveSurvey& survey) {
    int err = unzGoToFirstFile(archive);
    while (err == UNZ_OK) {
        err = SurveyEntry(archive, source, survey);
        if (err == UNZ_OK)
            err = unzGoToNextFile(archive);
    }
    // An archive without entries has no first one to go back to.
    const int rewound = unzGoToFirstFile(archive);
    // Reaching the end of the list is the normal way out of the loop; another code takes
    // precedence over the rewind's result.
    if (err != UNZ_END_OF_LIST_OF_FILE)
        return err;
    return rewound == UNZ_END_OF_LIST_OF_FILE ? UNZ_OK : rewound;
}
